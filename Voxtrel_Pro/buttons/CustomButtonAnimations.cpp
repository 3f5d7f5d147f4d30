// The row's loading spinner, its blink before a drop and its pulse while it learns a MIDI
// message, the MIDI feedback of its highlight and recording state, and the signal meter.
//
// The blink and pulse loops wait on the row's own serial queue "Blink Animation", so the main
// thread stays free; every step that reads or changes the row (its flags, the mouse, the view)
// runs on the main queue, where the row is looked up weakly.
#include <QString>

#include <utility>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/QtCustomButton.h"
#include "buttons/StageBypass.h"
#include "engine/EngineNeighbours.h"
#include "engine/MessageHelperFunctions.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "model/ShortcutManager.h"
#include "themes/ElementSizes.h"

namespace {

// The row the floating drag window carries; none without a window.
std::shared_ptr<CustomButton> floatingWindowButton() {
    const auto* window = mainWindowPort();
    return window ? window->floatingWindowButton() : nullptr;
}

constexpr double kSpinnerDelay = 0.2;
constexpr double kAnimationStartDelay = 0.5;
constexpr double kAnimationStep = 0.1;
constexpr double kBlinkCompletionDelay = 0.3;
constexpr double kRecentMouseCrossing = 0.1;
constexpr int kBlinks = 3;
constexpr int kSpinnerTitleLength = 19;

// A wait of the loop on the row's queue, then the step on the main queue, unless the row or
// its queue is gone by then.
void afterOnQueue(const std::shared_ptr<fnd::DispatchQueue>& queue, double seconds, QPointer<QtCustomButton> row,
                  std::function<void(QtCustomButton&)> step) {
    if (!queue) return;
    queue->asyncAfter(seconds, [row, step = std::move(step)] {
        fnd::DispatchQueue::main().async([row, step] {
            if (appkit::isLive(row)) step(*row);
        });
    });
}

std::string spinnerTitle(const std::string& title) {
    const QString text = QString::fromStdString(title);
    if (text.size() <= kSpinnerTitleLength) return title;
    QString cut = text.left(kSpinnerTitleLength);
    if (cut.back().isHighSurrogate()) cut.chop(1);
    return cut.toStdString() + "\u2026";
}

}  // namespace

// MARK: loading spinner

void QtCustomButton::startLoadingSpinner() {
    if (!takesLoadingSpinner()) return;
    if (!_title.empty()) preSpinnerTitle = _title;
    spinnerStopped = false;
    if (!contentsSetUp()) {
        spinnerWhenSetUp_ = true;  // started when the row is set up
        return;
    }

    appkit::ProgressIndicator* spinner = loadingSpinner();
    if (spinner->parentWidget() != this || spinner->isHidden()) {
        addSubview(spinner);
        spinner->setHidden(false);
    }
    const double padding = elementSize(ElementSize::padding);
    const double side = height() - padding;
    spinner->setFrame({width() - padding - side, padding / 2, side, side});
    spinner->usesThreadedAnimation = false;

    QPointer<QtCustomButton> row(this);
    fnd::DispatchQueue::main().asyncAfter(kSpinnerDelay, [row] {
        if (!appkit::isLive(row) || row->spinnerStopped) return;
        row->loadingSpinner()->startAnimation();
        row->shortcutTextRepresentation()->setHidden(true);
        row->_title = spinnerTitle(row->preSpinnerTitle);
        row->updateTitle(row->_title, row->titleTextField(), true);
    });
}

void QtCustomButton::stopLoadingSpinner() {
    const bool setUp = contentsSetUp();
    if (setUp) {
        shortcutTextRepresentation()->setHidden(false);
        if (loadingSpinner()->isHidden()) return;
    } else {
        // The caption shows when the row is set up; a spinner it was owed is no longer.
        shortcutShownWhenSetUp_ = true;
        if (!std::exchange(spinnerWhenSetUp_, false)) return;
    }

    // A load result may arrive while no preset is current: then no stage names the row.
    const auto stage = stageOfRow(*this);
    bool titleSet = false;
    if (preSpinnerTitle.empty()) {
        if (stage) {
            _title = customButtonNeighbours().audioUnitDisplayName(*stage);
            titleSet = true;
        }
    } else if (!(stage && stage->pluginName.empty())) {
        _title = preSpinnerTitle;
        titleSet = true;
    }
    if (titleSet) updateTitle(_title, titleTextField(), true);

    spinnerStopped = true;
    if (!setUp) return;
    // Taken off the row: hidden until the next start.
    appkit::ProgressIndicator* spinner = loadingSpinner();
    spinner->stopAnimation();
    spinner->setHidden(true);
    setNeedsDisplay();
}

void QtCustomButton::showProblem(const std::optional<std::string>& reason) {
    // A row not yet in sight gets its glyph hidden when it is set up: no problem to show need
    // not make its views (a list of thousands is told this for every row).
    if (reason || contentsSetUp()) {
        warningImage()->setHidden(!reason);
    } else {
        warningWhenSetUp_ = false;
    }
    const QString text = reason ? QString::fromStdString(*reason) : QString();
    setToolTip(text);
    setAccessibilityText(QAccessible::Description, text);
    setNeedsDisplay();
}

void QtCustomButton::showWarningGlyph() {
    if (!contentsSetUp()) {
        warningWhenSetUp_ = true;  // shown when the row is set up
        return;
    }
    warningImage()->setHidden(false);
}

// MARK: blink

void QtCustomButton::makeAnimationLoopQueue() {
    if (!animationLoopQueue) animationLoopQueue = fnd::DispatchQueue::serial("Blink Animation");
}

void QtCustomButton::blinkBeforeAction(std::function<void()> completion) {
    const auto carried = floatingWindowButton();
    if (carried && carried.get() == static_cast<CustomButton*>(this)) return;
    if (appkit::pressedMouseButtons() == 0) return;
    makeAnimationLoopQueue();
    if (isBlinking) return;
    isBlinking = true;
    afterOnQueue(animationLoopQueue, kAnimationStartDelay, this,
                 [completion = std::move(completion)](QtCustomButton& row) { row.blinkWait(completion); });
}

void QtCustomButton::blinkWait(std::function<void()> completion) {
    const appkit::Point start = appkit::mouseLocation();
    const double now = fnd::Date::now().secondsSinceReferenceDate;
    // The mouse only crossed the row: the table ends the blink.
    if (now - mouseEnteredView.secondsSinceReferenceDate < kRecentMouseCrossing &&
        now - mouseExitedView.secondsSinceReferenceDate < kRecentMouseCrossing)
        return;
    blinkCycle(start, 0, std::move(completion));
}

bool QtCustomButton::blinkMayGoOn(const appkit::Point& start) const {
    const appkit::Point mouse = appkit::mouseLocation();
    return isBlinking && mouse.x == start.x && mouse.y == start.y && appkit::pressedMouseButtons() != 0;
}

void QtCustomButton::endBlink() {
    blinkCount = 0;
    isBlinking = false;
}

void QtCustomButton::blinkCycle(const appkit::Point& start, int cycle, std::function<void()> completion) {
    if (cycle == kBlinks) {
        QPointer<QtCustomButton> row(this);
        fnd::DispatchQueue::main().asyncAfter(kBlinkCompletionDelay, [row, completion] {
            if (!appkit::isLive(row)) return;
            if (row->isSplitterButton()) row->openSubGraphTable();
            if (auto* carried = chainRow(floatingWindowButton().get())) carried->setAlphaValue(0);
            row->endBlink();
            if (completion) completion();
        });
        return;
    }
    if (!blinkMayGoOn(start)) return endBlink();
    afterOnQueue(animationLoopQueue, kAnimationStep, this, [start, cycle, completion](QtCustomButton& row) {
        row._isHighlighted = true;
        row.sendHighlightFeedback();
        afterOnQueue(row.animationLoopQueue, kAnimationStep, &row, [start, cycle, completion](QtCustomButton& row) {
            row._isHighlighted = false;
            row.sendHighlightFeedback();
            ++row.blinkCount;
            row.blinkCycle(start, cycle + 1, completion);
        });
    });
}

// MARK: pulse

void QtCustomButton::startPulse() {
    canPulse = true;
    makeAnimationLoopQueue();
    afterOnQueue(animationLoopQueue, kAnimationStartDelay, this, [](QtCustomButton& row) { row.pulseStep(); });
}

void QtCustomButton::pulseStep() {
    if (!canPulse) {
        animator().setAlphaValue(1.0);
        return;
    }
    animator().setAlphaValue(1.0);
    _isHighlighted = true;
    sendHighlightFeedback();
    afterOnQueue(animationLoopQueue, kAnimationStep, this, [](QtCustomButton& row) {
        row.animator().setAlphaValue(0.5);
        row._isHighlighted = false;
        row.sendHighlightFeedback();
        afterOnQueue(row.animationLoopQueue, kAnimationStep, &row, [](QtCustomButton& next) { next.pulseStep(); });
    });
}

// MARK: MIDI feedback

void QtCustomButton::sendHighlightFeedback() {
    setNeedsDisplay();
    const auto binding = shortcutManager().firstBinding(shortcutId());
    if (!binding || !binding->midiPacket) return;
    shortcutManager().monitor().sendMidiFeedback(*binding->midiPacket, _isHighlighted ? 127 : 0);
}

void QtCustomButton::sendRecordingFeedback() { sendStateFeedback(isRecording); }

void QtCustomButton::sendStateFeedback(bool on) {
    if (!myMidiPacket || !shortcutNotification) return;
    // The controller that sent the binding's message, answered with the row's own message.
    const std::string endpoint = shortcutNotification->midiPacket ? shortcutNotification->midiPacket->endpoint : "";
    shortcutManager().monitor().sendMidiFeedback(MyMidiPacket(myMidiPacket->packet, endpoint), on ? 127 : 0);
}

// MARK: signal level

void showSignalLevel(const MessageDataClass& message, QtCustomButton& row) {
    if (!message.param1) return;
    const auto level = unarchivedFloat(*message.param1);
    if (!level) return;
    row.signalView()->setImage(appkit::Image::named(*level >= 1.0f ? "soundMeter Peak" : "soundMeter"));
    row.signalView()->setAlphaValue(static_cast<double>(*level) * 10);
}
