// OutputButton: the base of the rows that name a hardware output device and open a device menu
// when clicked (the audio-output stage, a splitter branch's output, the main output). It gives
// them the output glyph as bypass mini-button. This file also holds the device title rule, by
// which these rows and the audio-input row choose their title. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "buttons/QtCustomButton.h"

// The side of the device a row names; it decides the texts shown without a device name.
enum class DeviceSide { input, output };

// The device title rule: the stored name when there is one; else the present device's name (asked
// only then), its first 19 characters when it has 20 or more; "Select Input" / "Select Output" when neither a
// name nor a UID is stored; "Input Missing" / "Output Missing" when the title is still empty
// (the device is gone: the UID stays, and the name returns with the device).
using DeviceNameSource = std::function<std::string()>;
std::string deviceTitle(const std::string& storedName, const std::string& uid, const DeviceNameSource& presentDeviceName,
                        DeviceSide side);
// The name of the present device with the UID, read on that side; empty when no device has it.
std::string presentDeviceName(const std::string& uid, DeviceSide side);

// Sets the row's title by the device title rule and shows it.
void showDeviceTitle(QtCustomButton& row, const std::string& storedName, const std::string& uid,
                     const DeviceNameSource& presentName, DeviceSide side);

// The device menu of the row's place, made the sender's menu (the row's own) and opened.
void openDeviceMenu(QtCustomButton& row, appkit::Button* sender, AudioMenuType type);
// What the audio-in and audio-out rows open: the device menu when the event being handled is a
// left mouse-up (the click), else the stage menu of the row's chain.
void openDeviceOrStageMenu(QtCustomButton& row, appkit::Button* sender, AudioMenuType type);

class OutputButton : public QtCustomButton {
public:
    // The row itself takes no shortcut (its mini-button still can) and draws no dotted border.
    OutputButton();
    explicit OutputButton(const appkit::Rect& frame) = delete;

    // The base set-up, the renaming cancel button, and the bypass mini-button shown.
    void setupButton() override;
    // A click opens the row's menu, then ends the press as the base does.
    void primaryAction() override;
    // The output glyphs on the mini-button, then the base drawing.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
};
