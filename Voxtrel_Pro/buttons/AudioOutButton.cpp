/*
 * Ties an output row to a stage inside a chain by passing menu requests, bypass clicks and drawing
 * to helpers shared with other rows, with the device side fixed to output. The stage is looked up
 * afresh for each edit and each draw. Without one, an edit is still accepted but stores nothing.
 */
#include "buttons/AudioOutButton.h"

#include "buttons/StageBypass.h"
#include "model/PluginSettings.h"
#include "platform/foundation/Localized.h"

AudioOutButton::AudioOutButton() {
    canDrag = true;
    pluginBypassNotification = registerBypassListener(*this);
}

void AudioOutButton::openMenu(appkit::Button* sender) {
    openDeviceOrStageMenu(*this, sender, AudioMenuType::audioOutput);
}

void AudioOutButton::secondaryButtonAction(appkit::Button* sender) { toggleStageBypass(*this, sender); }

std::optional<std::string> AudioOutButton::textEditCommitted(const std::string& text) {
    if (const auto stage = stageOfRow(*this)) stage->associatedAudioDeviceName = text;
    return std::nullopt;
}

QtCustomButton::SpokenName AudioOutButton::spokenRowName() const {
    return {fnd::localized("Audio Output:", "Audio Output: Accesscibility Label")};
}

QtCustomButton::SpokenName AudioOutButton::spokenBypassName() const {
    return {fnd::localized("Bypass Audio Output", "Bypass Audio Output: Accesscibility Label")};
}

void AudioOutButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    // The enabled state is refreshed before the stage check, so it is current even when a missing
    // stage ends the drawing early.
    set_enabled(enabledStateFromPreset(*this));
    const auto stage = stageOfRow(*this);
    if (!stage) return;
    const std::string uid = stage->associatedAudioDeviceUID;
    showDeviceTitle(*this, stage->associatedAudioDeviceName, uid, [&] { return presentDeviceName(uid, DeviceSide::output); },
                    DeviceSide::output);
    OutputButton::drawRect(painter, dirtyRect);
}
