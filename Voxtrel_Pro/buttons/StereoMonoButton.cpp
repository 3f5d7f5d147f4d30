#include "buttons/StereoMonoButton.h"

#include "buttons/StageBypass.h"
#include "buttons/StageMenus.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/PluginSettings.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Localized.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

namespace {

constexpr const char* kSpokenComment = "Stero Mono Button Accessibility Label";
constexpr const char* kCaptionComment = "Stero Mono Button Label";

}  // namespace

StereoMonoButton::StereoMonoButton() {
    showDottedBorder = false;
    canDrag = true;
}

void StereoMonoButton::setupButton() {
    QtCustomButton::setupButton();
    // The platform's initialiser shows these after its set-up; here set-up runs once the row is
    // made, so they are shown at its end. The mini-button stays hidden.
    bigTitle()->setHidden(false);
    shortcutTextRepresentation()->setHidden(false);
}

// MARK: the state

bool StereoMonoButton::isMono() const {
    const auto stage = stageOfRow(*this);
    return stage && stage->buttonActive;
}

bool StereoMonoButton::monoState() {
    const bool mono = isMono();
    sendStateFeedback(mono);
    return mono;
}

void StereoMonoButton::primaryAction() {
    // A row whose stage left the preset still ends its press: it would stay dimmed otherwise.
    if (const auto stage = stageOfRow(*this)) {
        const bool mono = !stage->buttonActive;
        if (auto data = makeStereoMonoMessage(stage->id, mono)) sharedEngineConnection()->sendToEngine(std::move(*data));
        stage->buttonActive = mono;
    }
    QtCustomButton::primaryAction();
    setNeedsDisplay();
}

// MARK: menu, names and captions

void StereoMonoButton::openMenu(appkit::Button* sender) {
    openStageMenu(*this, sender, withoutFlags(pluginStageFlags(*this), {pluginMenuFlags::rename}));
}

QtCustomButton::SpokenName StereoMonoButton::spokenRowName() const {
    // The word of the state a click switches to, as the row has always been read.
    const std::string state = fnd::localized(isMono() ? "Stereo" : "Mono", kSpokenComment);
    return {.words = fnd::localized("Stereo / Mono Button:", kSpokenComment) + " " + state, .titleFollows = false};
}

void StereoMonoButton::updateTitle(const std::string& title, BlankTextField* label, bool indent) {
    monoState();
    QtCustomButton::updateTitle(title, label, indent);
}

void StereoMonoButton::updateShortcutLabel() {
    const bool mono = monoState();
    if (!contentsSetUp()) return;  // shown when the contents are set up
    showShortcutCaption({{},
                         appkit::Font{"Helvetica Neue", appkit::rounded(0.8 * elementSize(ElementSize::fontSize))},
                         appkit::colorFromQt(colourForKey(mono ? "Stereo/Mono Shortcut Font Colour: Mono"
                                                                  : "Stereo/Mono Shortcut Font Colour: Stereo")),
                         {}});
}

// MARK: drawing

void StereoMonoButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    set_enabled(enabledStateFromPreset(*this));
    const bool mono = isMono();
    showBigTitle(fnd::localized(mono ? "MONO" : "STEREO", kCaptionComment),
                 colourForKey(mono ? "Stereo/Mono Font Colour: Mono" : "Stereo/Mono Font Colour: Stereo"));
    buttonColour = colourForKey(mono ? "Stereo/Mono Button Colour: Mono" : "Stereo/Mono Button Colour: Stereo");
    QtCustomButton::drawRect(painter, dirtyRect);
}
