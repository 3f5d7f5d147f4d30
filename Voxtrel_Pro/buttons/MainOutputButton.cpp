#include "buttons/MainOutputButton.h"

#include "buttons/RowListener.h"
#include "devices/DeviceLookups.h"
#include "devices/PresetQueries.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/RecordCoding.h"
#include "platform/appkit/Events.h"
#include "platform/foundation/Localized.h"
#include "shell/vxModelController.h"

namespace {

// The preset whose mute flag the row shows and sets: the listed preset with the current id. Just
// after the current preset was deleted, until the engine answers the switch to its successor, no
// listed preset has that id; the look-up would then make a new fallback preset and write its
// file, bringing back the preset just deleted. The row keeps to the current preset meanwhile.
std::shared_ptr<PresetStruct> mutedPreset() {
    auto listed = presetManager().listedPresetForID(currentPresetID());
    return listed ? listed : currentPreset();
}

}  // namespace

MainOutputButton::MainOutputButton() {
    setLockPosition(true);
    // The engine names no stage in this message, while the chain rebuild gives the row an id of
    // its own: the registration matches the message, not the row's id.
    outputChangeNotification = registerRowListener(
        *this, EngineWritesTypes::outputDeviceChange,
        [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (auto* output = dynamic_cast<MainOutputButton*>(&row); output && message) output->outputDeviceChanged(*message);
        },
        RowListener::Match::noStage);
}

void MainOutputButton::outputDeviceChanged(const MessageDataClass& message) {
    if (!message.param1) return;
    const auto uid = unarchivedString(*message.param1);
    if (!uid) return;
    warningImage()->setHidden(*uid == currentPreset()->associatedOutputUID);
    setNeedsDisplay();
}

void MainOutputButton::openMenu(appkit::Button* sender) { openDeviceMenu(*this, sender, AudioMenuType::mainOutput); }

void MainOutputButton::secondaryButtonAction(appkit::Button* sender) {
    if (appkit::currentModifierFlags() == appkit::kEventModifierFlagOption) {
        QtCustomButton::secondaryButtonAction(sender);
        return;
    }
    // A click on an unmuted output mutes it; the next drawing shows it.
    mutedPreset()->outputMuted = _enabled();
    setAlphaValue(1.0);
    setNeedsDisplay();

    sharedEngineConnection()->presetLoaded = false;
    presetManager().reloadPresetButtons();
    const std::string name = currentPreset()->name;
    for (const auto& row : mainWindowPresetsButtons()) {
        if (row && row->_title == name) {
            row->startLoadingSpinner();
            break;
        }
    }
    modelController().refresh(true);
    // The engine loads the preset again; its answer marks it loaded.
    if (auto data = makePresetResetMessage(currentPreset())) sharedEngineConnection()->sendToEngine(std::move(*data));
}

std::optional<std::string> MainOutputButton::textEditCommitted(const std::string& text) {
    currentPreset()->customOutputName = text;
    currentPreset()->associatedOutputName = text;
    return std::nullopt;
}

QtCustomButton::SpokenName MainOutputButton::spokenRowName() const {
    return {fnd::localized("Main Output:", "Main Output: Accesscibility Label")};
}

QtCustomButton::SpokenName MainOutputButton::spokenBypassName() const {
    return {fnd::localized("Bypass Main Output", "Bypass Main Output: Accesscibility Label")};
}

void MainOutputButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    const auto& preset = *currentPreset();
    warningImage()->setHidden(deviceIDForUID(preset.associatedOutputUID) != 0);
    // The main output names the device its preset plays to, which may be the fallback output.
    showDeviceTitle(*this, preset.associatedOutputName, preset.associatedOutputUID,
                    [&] { return outputDevice(preset).deviceName(); }, DeviceSide::output);
    set_enabled(!mutedPreset()->outputMuted);
    bypassButton()->setHidden(!warningImage()->isHidden());
    OutputButton::drawRect(painter, dirtyRect);
}
