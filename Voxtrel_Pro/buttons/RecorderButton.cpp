#include "buttons/RecorderButton.h"

#include <QPointer>

#include <optional>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/RowListener.h"
#include "buttons/StageBypass.h"
#include "buttons/StageMenus.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/Defaults.h"
#include "model/SettingsVocabulary.h"
#include "platform/foundation/Localized.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

constexpr const char* kSpokenComment = "Recorder Plugin: Acessibility label";

// The folder the recorder menu stored, when the setting is the text of a file URL.
std::optional<fnd::FileURL> recordingFolder() {
    const auto stored = sharedDefaults().value(std::string(kCustomRecordLocationKey));
    const std::string* text = stored ? stored->string() : nullptr;
    return text ? fnd::fileURLFromString(*text) : std::nullopt;
}

}  // namespace

RecorderButton::RecorderButton() : signalMeter(new appkit::ImageView()) {
    signalMeter->setParent(this);
    signalMeter->setHidden(true);
    recordStopNotification = registerRowListener(
        *this, EngineWritesTypes::pluginRecorderStopResponse, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>&) {
            if (auto* recorder = dynamic_cast<RecorderButton*>(&row)) recorder->recordingReported(false);
        });
    recordStartNotification = registerRowListener(*this, EngineWritesTypes::pluginRecorderStartResponse);
    signalLevelNotification = registerRowListener(
        *this, EngineWritesTypes::pluginSignalLevel, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (message) showSignalLevel(*message, row);
        });
    // Always shown as active, from the start: a row out of sight is never drawn.
    set_enabled(true);
    showDottedBorder = false;
    canDrag = true;
}

void RecorderButton::setupButton() {
    QtCustomButton::setupButton();
    // Shown from the start; the spinner draws nothing while it is stopped, and nothing ever
    // writes into the timer label.
    addSubview(spinner());
    addSubview(timer());
    // The platform's initialiser shows these after its set-up; here set-up runs once the row is
    // made, so they are shown at its end. The mini-button stays hidden.
    signalView()->setHidden(false);
    bigTitle()->setHidden(false);
    shortcutTextRepresentation()->setHidden(false);
}

// MARK: recording

void RecorderButton::primaryAction() {
    if (stageOfRow(*this)) {
        if (isRecording) {
            auto stop = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::pluginRecorderStop)));
            stop->associatedPluginID = associatedPluginID;
            sharedEngineConnection()->sendMessage(stop);
        } else {
            QPointer<RecorderButton> row(this);
            auto start = makeRecorderStartMessage(associatedPluginID, recordingFolder(),
                                                  [row](const std::shared_ptr<MessageDataClass>& reply) {
                                                      // An answer without a result leaves the state as it is.
                                                      if (row && reply && reply->result) row->recordingReported(*reply->result);
                                                  });
            if (start) sharedEngineConnection()->sendToEngine(std::move(*start));
        }
    }
    QtCustomButton::primaryAction();
    setNeedsDisplay();
}

void RecorderButton::recordingReported(bool recording) {
    isRecording = recording;
    sendRecordingFeedback();
    // Named for the new state at once, whether or not the row is drawn now.
    showTitle(_title);
    setNeedsDisplay();
}

// MARK: menu and name

void RecorderButton::openMenu(appkit::Button* sender) {
    openRowMenu(*this, sender, customButtonNeighbours().makeRecorderMenu(associatedPluginID, associatedPluginStorageID));
}

QtCustomButton::SpokenName RecorderButton::spokenRowName() const {
    const std::string state = fnd::localized(isRecording ? "Recording" : "Stopped", kSpokenComment);
    return {.words = fnd::localized("Recorder Button:", kSpokenComment) + " " + state, .titleFollows = false};
}

// MARK: layout and drawing

void RecorderButton::setFrameSize(const appkit::Size& size) {
    QtCustomButton::setFrameSize(size);
    if (!contentsSetUp()) return;
    const double padding = elementSize(ElementSize::padding);
    const double band = elementSize(ElementSize::buttonHeight);
    const double side = size.height - padding;
    spinner()->setFrame({size.width - padding - side, padding * 0.5, side, side});
    const double meter = rounded(band / 1.4);
    signalView()->setFrame(
        {rounded(padding * 0.9), rounded(band * 0.5 - bypassButton()->frame().height * 0.5), meter, meter});
}

void RecorderButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    appkit::ProgressIndicator* turning = spinner();
    if (isRecording) {
        showBigTitle(fnd::localized("STOP", "Recorder Plugin: Stop"), colourForKey("Recorder Button Font Colour: Recording"));
        if (!turning->isAnimating()) turning->startAnimation();
        shortcutTextRepresentation()->setAlphaValue(0);
        buttonColour = colourForKey("Recorder Button Colour: Recording");
    } else {
        showBigTitle(fnd::localized("RECORD", "Recorder Plugin: Record"), colourForKey("Recorder Button Font Colour: Stopped"));
        if (turning->isAnimating()) turning->stopAnimation();
        shortcutTextRepresentation()->setAlphaValue(1);
        buttonColour = colourForKey("Recorder Button Colour: Stopped");
    }
    set_enabled(true);
    QtCustomButton::drawRect(painter, dirtyRect);
    // A view shown or hidden makes the row draw again: change it only when it changes.
    if (!bypassButton()->isHidden()) bypassButton()->setHidden(true);
    if (signalView()->isHidden()) signalView()->setHidden(false);
}
