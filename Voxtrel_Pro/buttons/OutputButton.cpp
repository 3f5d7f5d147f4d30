#include "buttons/OutputButton.h"

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/StageMenus.h"
#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "platform/appkit/Events.h"
#include "platform/foundation/Localized.h"
#include "shell/Utilities.h"
#include "themes/ColouredButtons.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"

namespace {

// The longest device name a row shows whole is one character shorter.
constexpr int kDeviceTitleCharacters = 19;

std::string selectText(DeviceSide side) {
    return side == DeviceSide::input ? fnd::localized("Select Input", "Input Plugin Label")
                                     : fnd::localized("Select Output", "Audio Output Selection");
}

std::string missingText(DeviceSide side) {
    return side == DeviceSide::input ? fnd::localized("Input Missing", "Input Plugin Label")
                                     : fnd::localized("Output Missing", "Audio Output: Output Missing Title");
}

}  // namespace

// MARK: the device title rule

std::string deviceTitle(const std::string& storedName, const std::string& uid, const DeviceNameSource& presentDeviceName,
                        DeviceSide side) {
    if (!storedName.empty()) return storedName;
    if (uid.empty()) return selectText(side);
    const std::string title = presentDeviceName ? firstCharacters(presentDeviceName(), kDeviceTitleCharacters) : std::string();
    return title.empty() ? missingText(side) : title;
}

std::string presentDeviceName(const std::string& uid, DeviceSide side) {
    const auto id = deviceIDForUID(uid);
    // The name property alone: a row draws often, and a whole device record reads four more.
    return id == 0 ? std::string() : device_reads::name(id, side == DeviceSide::input);
}

void showDeviceTitle(QtCustomButton& row, const std::string& storedName, const std::string& uid,
                     const DeviceNameSource& presentName, DeviceSide side) {
    row._title = deviceTitle(storedName, uid, presentName, side);
    row.refreshTitle();
}

// MARK: the device rows' menus

void openDeviceMenu(QtCustomButton& row, appkit::Button* sender, AudioMenuType type) {
    auto menu = customButtonNeighbours().makeAudioDeviceMenu(row.weak_from_this().lock(), type);
    if (sender == nullptr || sender == static_cast<appkit::Button*>(&row)) row.setViewMenu(std::move(menu));
    row.QtCustomButton::openMenu(sender);
}

void openDeviceOrStageMenu(QtCustomButton& row, appkit::Button* sender, AudioMenuType type) {
    if (appkit::currentEventType() == appkit::EventType::leftMouseUp) return openDeviceMenu(row, sender, type);
    // The device rows' stage menus carry no Touch Bar, shortcut or MIDI entry.
    const auto& flags = isInSubTable(row) ? subTableMenuFlags() : pluginStageMenuFlags();
    openStageMenu(row, sender, flagsBelow(flags, static_cast<std::uint8_t>(pluginMenuFlags::touchbar)));
}

// MARK: OutputButton

OutputButton::OutputButton() {
    allowsShortcut = false;
    showDottedBorder = false;
}

void OutputButton::setupButton() {
    QtCustomButton::setupButton();
    addSubview(renamingCancelButton());
    // The platform's initialiser shows the mini-button after its set-up; here set-up runs once
    // the row is made, so the mini-button is shown at its end.
    bypassButton()->setHidden(false);
}

void OutputButton::primaryAction() {
    openMenu(this);
    QtCustomButton::primaryAction();
}

void OutputButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    buttonColour = colourForKey("Standard Button Colour: Unhighlighted");
    unbypassedImage = colouredButtons().outputEnabled.refreshedImage();
    bypassedImage = colouredButtons().outputDisabled.refreshedImage();
    QtCustomButton::drawRect(painter, dirtyRect);
}
