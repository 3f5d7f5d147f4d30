// RecorderButton: the row of a recorder stage, which writes the signal at its place in the chain
// to a file. A click asks the engine to start a recording, in the folder the recorder menu
// stored, or to stop the one that runs; the row's state follows only the engine's answers, so a
// click never changes it. It shows "RECORD" or "STOP" as a large caption with a turning spinner
// while it records, and the stage's signal level. Its menu is the recorder's settings menu. It is
// always drawn as active and has no usable bypass mini-button. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;

class RecorderButton : public QtCustomButton {
public:
    // Registers the row for the stop response, the start response (which it only matches: the
    // start's answer comes as the reply) and the signal level, in that order. Draggable, no
    // dotted border.
    RecorderButton();
    explicit RecorderButton(const appkit::Rect& frame) = delete;

    // The registrations; the registry holds them. The bypass one is never set: the recorder
    // follows no bypass report.
    std::weak_ptr<IPCNotification> pluginBypassNotification;
    std::weak_ptr<IPCNotification> signalLevelNotification;
    std::weak_ptr<IPCNotification> recordStopNotification;
    std::weak_ptr<IPCNotification> recordStartNotification;
    // Made with the row and never shown; the level shows in signalView.
    appkit::ImageView* const signalMeter;

    // "Recorder Button:" and "Recording" or "Stopped", standing alone.
    SpokenName spokenRowName() const override;
    // The recorder's settings menu, made anew for the row's stage and chain, then the base.
    void openMenu(appkit::Button* sender) override;
    // While recording: "Plugin.Recorder.Stop". Otherwise "Plugin.Recorder.Start" with the folder
    // of "customRecordLocation" when it is the text of a file URL (else none), whose answer sets
    // the state. Nothing is sent for a row whose stage is not in the current preset. Then the
    // base (the press ends) and a redraw.
    void primaryAction() override;
    // The base set-up, then the spinner, the timer label, the meter, the large caption and the
    // shortcut caption shown.
    void setupButton() override;
    // The base layout, then the spinner at the right edge and the meter at the left.
    void setFrameSize(const appkit::Size& size) override;
    // "STOP" with the spinner turning and the shortcut caption clear while recording, else
    // "RECORD"; the body in the state's colour; always enabled; then the base drawing, the
    // mini-button hidden and the meter shown.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    // The engine's word on the recording: isRecording, sent to a controller bound to the row.
    void recordingReported(bool recording);
};
