// The stage menu: what every chain stage, every "+" inside a splitter or mid/side stage and the
// effects container's add button open. Its flags say which entries it shows, in order: the
// commands on the stage (remove, rename, Touch Bar, shortcut, MIDI), the eight built-in utility
// stages, the search row and the installed units, by maker or, while searching, as a flat list of
// matches. It is rebuilt from its flags each time it opens and emptied after it closes; while it
// is open the shared key monitor hands it every key first. Its items carry the chain's storage
// id and the stage's id for the actions. Main queue only.
#pragma once

#include <QPointer>

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menus/PluginPopUpMenuProtocol.h"
#include "model/PluginMenuFlags.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/SearchField.h"
#include "plugins/CustomAVComponent.h"

class CustomSearchField;
class QWidget;
namespace appkit {
class Button;
struct Event;
}

class PluginPopupMenu final : public appkit::Menu,
                              public appkit::MenuDelegate,
                              public appkit::SearchFieldDelegate,
                              public PluginPopUpMenuProtocol {
    struct Passkey {};

public:
    // The one way to make it: for the chain with the storage id, no flags, no stage. The units
    // to display are taken from the catalogue when the list is built, not copied into every
    // stage's menu beforehand.
    static std::shared_ptr<PluginPopupMenu> initWithStorageID(const std::string& associatedPluginStorageID);
    PluginPopupMenu(Passkey, const std::string& associatedPluginStorageID);

    // MARK: fields, in declaration order (the two ids are the role's)

    std::optional<PluginMenuFlagList> menuFlags;  // none: an empty menu
    QPointer<appkit::Button> senderButton;  // kept: the button that opened the menu; no opener gives one yet
    // Copied into every item by buildMenu, so an item carries the place of the stage its menu
    // acts on; no opener gives one yet, so it stays absent.
    std::optional<std::int64_t> indexOfPlugin;
    std::vector<CustomAVComponent> unitsToDisplay;
    std::any keyboardEvents;  // kept: keys come through the shared key monitor, so nothing sets it
    std::string searchValue;
    std::optional<std::int64_t> currentSelectedRow;
    std::vector<std::shared_ptr<appkit::MenuItem>> filteredItems;
    std::shared_ptr<appkit::MenuItem> searchItem;
    QPointer<CustomSearchField> searchField;  // a child of the container
    std::shared_ptr<QWidget> searchConatinerView;
    // kept: starts empty; each unit's description comes with its catalogue entry, so nothing fills it
    std::map<std::string, atb::AudioComponentDescription> descriptionDictionary;
    std::vector<CustomAVComponent> manuFacturerList;  // kept: starts empty; the list groups unitsToDisplay by maker itself

    // Makes all items anew from the flags.
    void buildMenu();

    // MARK: the unit list and its search

    // Appends the units of the catalogue: one entry per maker, A to Z, each with a submenu of
    // its units; while searching, the matching units instead, flat, Z to A, as many as the
    // screen shows, then a disabled row saying how many more matched.
    void buildPluginList();
    // Sizes the search row to the menu's width.
    void layoutSearchField();
    // Shows the placeholder and gives the field the keyboard; run once after opening.
    void focusSearchField();
    // The field changed (the delegate's controlTextDidChange:): the list below the search row is
    // made again for its text.
    void controlTextDidChange(QObject* object) override;
    // Every key-down and key repeat while the menu is open: Return performs the highlighted
    // item (performActionForItemAtIndex:) and closes the menu, Escape clears the search, the
    // arrows move the highlight (highlightItem:) through the results.
    void handleMenuKey(const appkit::Event* event);

    // MARK: life cycle

    // Rebuilt on every opening, a search starting empty.
    void menuWillOpen(appkit::Menu& menu) override;
    // Emptied on the next turn of the main queue: the chosen item's action runs after the close.
    void menuDidClose(appkit::Menu& menu) override;
    // Shows the menu; reports a showing whatever the user did.
    bool popUpMenuPositioningItem(const std::shared_ptr<appkit::MenuItem>& item, QPointF location, QWidget* view) override;

    // MARK: actions (the sender is the chosen item)

    // Puts a new stage for the chosen entry in place of this menu's stage, or at the end of the
    // menu's chain when the stage is not in it; then the table, the engine and the new plug-in's
    // window. Refused while a recording runs; an entry that describes nothing does nothing.
    void addPlugin(const std::shared_ptr<appkit::MenuItem>& sender);
    // Takes the stage out of the current preset, and its shortcut binding out of the registry.
    void removePlugin(const std::shared_ptr<appkit::MenuItem>& sender);
    // Starts the in-place rename of the stage's row.
    void renamePlugin(const std::shared_ptr<appkit::MenuItem>& sender);
    // Marks this menu's stereo/mono stage for the Touch Bar, or unmarks it when ticked.
    void addToTouchBar(const std::shared_ptr<appkit::MenuItem>& sender);

    // All chain buttons of the tables, table after table, each in its own row order.
    static std::vector<std::shared_ptr<CustomButton>> chainButtonsOfTables(
        const std::vector<std::shared_ptr<CustomTableView>>& tables);

protected:
    std::shared_ptr<PluginPopUpMenuProtocol> roleTarget() override;

private:
    using Action = void (PluginPopupMenu::*)(const std::shared_ptr<appkit::MenuItem>&);
    std::shared_ptr<PluginPopUpMenuItem> makeItem(const std::string& title, const std::string& selector, Action action);
    std::shared_ptr<PluginPopUpMenuItem> makeAddItem(const std::string& title);
    std::shared_ptr<PluginPopUpMenuItem> makeUnitItem(const CustomAVComponent& unit);
    // How many of the results show below `rowsAbove` rows, leaving a row for the rest's count.
    static std::size_t searchResultsShown(std::size_t results, int rowsAbove);
    void setAddPluginAction(const std::shared_ptr<appkit::MenuItem>& item);
    void addEntries(pluginMenuFlags flag);
    void addSearchRow();
    void highlightResult();
    void addTouchBarItem();

    bool open_ = false;  // between menuWillOpen and menuDidClose
};

// The last row of a search with more results than the screen shows: "…and 12 more".
std::string moreResultsTitle(std::size_t more);

// The machine's model identifier names a machine with a Touch Bar.
bool isTouchBarModel(std::string_view modelIdentifier);
// The same for this machine, whose model identifier is empty here: never.
bool isTouchBarModel();
