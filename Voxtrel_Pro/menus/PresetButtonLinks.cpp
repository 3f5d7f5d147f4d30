/*
 * Fills two tables of callbacks through which preset rows and their menus reach each other without
 * either including the other's class. The first assignment lets a row obtain a newly built menu as
 * a plain appkit::Menu. The others take a CustomButton and, apart from the label update, narrow it
 * to a row type before touching it. When that yields no row, readers return an empty value and the
 * rest do nothing, so a caller need not know which kind of button it holds.
 */
#include "menus/PresetButtonLinks.h"

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/QtCustomButton.h"
#include "menus/MenusNeighbours.h"
#include "menus/PresetPopup.h"

void installPresetButtonLinks() {
    customButtonNeighbours().makePresetPopup = [](const std::string& name, const std::shared_ptr<CustomButton>& row) {
        return std::shared_ptr<appkit::Menu>(PresetPopup::initWithPresetName(name, row));
    };

    auto& n = menusNeighbours();
    n.shortcutId = [](const CustomButton& button) {
        const auto* row = dynamic_cast<const ShortCutButton*>(&button);
        return row ? row->shortcutId() : std::string();
    };
    n.shortcutListener = [](CustomButton& button) {
        auto* row = dynamic_cast<ShortCutButton*>(&button);
        return row ? row->shortcutListener() : std::shared_ptr<ShortcutListener>();
    };
    n.shortcutNotification = [](const CustomButton& button) {
        const auto* row = dynamic_cast<const ShortCutButton*>(&button);
        return row ? row->shortcutNotification : std::shared_ptr<ShortcutNotification>();
    };
    n.setShortcutNotification = [](CustomButton& button, std::shared_ptr<ShortcutNotification> binding) {
        // The binding is taken by value and moved in only when the button is a ShortCutButton;
        // otherwise this reference to it is dropped on return. Passing null to a ShortCutButton
        // clears its link.
        if (auto* row = dynamic_cast<ShortCutButton*>(&button)) row->shortcutNotification = std::move(binding);
    };
    n.setMyMidiPacket = [](CustomButton& button, std::shared_ptr<MyMidiPacket> packet) {
        if (auto* row = dynamic_cast<ShortCutButton*>(&button)) row->myMidiPacket = std::move(packet);
    };
    n.startPulse = [](CustomButton& button) {
        if (auto* row = chainRow(&button)) row->startPulse();
    };
    n.stopPulse = [](CustomButton& button) {
        if (auto* row = chainRow(&button)) row->canPulse = false;
    };
    n.updateShortcutLabel = [](CustomButton& button) { button.updateShortcutLabel(); };
    n.menu = [](const CustomButton& button) {
        const auto* row = dynamic_cast<const QtCustomButton*>(&button);
        return row ? row->viewMenu() : std::shared_ptr<appkit::Menu>();
    };
    n.setMenu = [](CustomButton& button, std::shared_ptr<appkit::Menu> menu) {
        if (auto* row = chainRow(&button)) row->setViewMenu(std::move(menu));
    };
    n.openMenu = [](CustomButton& button) {
        if (auto* row = chainRow(&button)) row->openMenu(row);
    };
    n.removeMenuTrackingObservers = [](CustomButton& button) {
        if (auto* row = chainRow(&button)) row->removeMenuTrackingObservers();
    };
}
