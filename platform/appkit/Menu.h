// Menus as the application builds them: a plain model of ordered items that a presenter shows
// (a Qt menu in the application, a script in tests). The model holds every state the callers
// read and write; a presenter mirrors it, follows its changes while the menu is shown and
// reports back what the user did, calling the menu as the platform does:
//
//   pop up: did-begin-tracking; update() then the delegate's menuWillOpen (also for each
//   submenu before it shows); … the user chooses; menuDidClose (every open menu, deepest
//   first); will-send-action; the chosen item's action; did-end-tracking; pop-up returns.
//
// An item that opens a submenu is chosen like any other when it has an action of its own (a
// click or Return on it); without one, it only opens its submenu.
//
// So a menu's did-close comes before the action of the chosen item: a delegate that empties its
// menu on closing defers that to the main queue, so that the action still finds its sender in
// the menu. Menus and items live in std::shared_ptr; presenters hold the menu, the items they
// show and an action's target strongly while they act, so the sender outlives its removal and
// an action may drop its own menu. Main thread only.
#pragma once

#include <QPointF>
#include <QSizeF>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ScopedPresenter.h"

class QWidget;

namespace appkit {

class Menu;
class MenuItem;

enum class ControlStateValue { off = 0, on = 1 };

// An item's action; the sender is the item.
using MenuAction = std::function<void(const std::shared_ptr<MenuItem>& sender)>;

// MARK: items

// One entry of a menu; subclasses carry fields of their own.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
public:
    explicit MenuItem(std::string title = {}, std::string keyEquivalent = {});
    virtual ~MenuItem() = default;
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    static std::shared_ptr<MenuItem> separatorItem();
    bool isSeparatorItem() const { return separator_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    // The action's selector name ("addPlugin:"); empty without an action.
    const std::string& action() const { return selector_; }
    // An action with its target bound into the callable.
    void setAction(std::string selector, MenuAction perform);
    // An action sent to a target held weakly, as the platform holds targets; a target gone by
    // then gets nothing.
    template <class T>
    void setAction(std::string selector, const std::shared_ptr<T>& target,
                   void (T::*method)(const std::shared_ptr<MenuItem>&)) {
        setAction(std::move(selector), [weak = std::weak_ptr<T>(target), method](const std::shared_ptr<MenuItem>& sender) {
            if (auto t = weak.lock()) ((*t).*method)(sender);  // the target lives while it acts
        });
    }
    // An action without a target: it goes to the application's action of that selector.
    void setAction(std::string selector);
    void removeAction();
    bool hasTarget() const { return static_cast<bool>(perform_); }

    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string keyEquivalent);
    ControlStateValue state() const { return state_; }
    void setState(ControlStateValue state);
    // With its menu enabling items automatically (the default), what the menu shows: enabled
    // when the item opens a submenu or has an action someone answers; otherwise the flag set.
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag);
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip);
    const std::any& representedObject() const { return representedObject_; }
    void setRepresentedObject(std::any object) { representedObject_ = std::move(object); }

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    bool hasSubmenu() const { return submenu_ != nullptr; }
    // The submenu belongs to this item only: one that was another item's is taken from it.
    void setSubmenu(std::shared_ptr<Menu> submenu);
    // A view shown in place of the title; its size is its size in the menu. The item keeps the
    // view alive; a presenter only shows it.
    const std::shared_ptr<QWidget>& view() const { return view_; }
    void setView(std::shared_ptr<QWidget> view);

    // The menu that holds the item, if any.
    std::shared_ptr<Menu> menu() const { return menu_.lock(); }

    // Runs the action with the item as sender (no notification); false when nothing ran.
    bool performAction();

private:
    friend class Menu;
    void changed();

    std::string title_;
    std::string selector_;
    MenuAction perform_;
    std::string keyEquivalent_;
    ControlStateValue state_ = ControlStateValue::off;
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    std::int64_t tag_ = 0;
    std::string toolTip_;
    std::any representedObject_;
    std::shared_ptr<Menu> submenu_;
    std::shared_ptr<QWidget> view_;
    std::weak_ptr<Menu> menu_;
};

// MARK: the application's actions

// The actions that reach the application delegate when an item has no target ("quitApp:").
// An empty action removes the selector.
void setApplicationAction(const std::string& selector, MenuAction action);
bool applicationRespondsTo(const std::string& selector);
// Runs the application's action of the selector; false when it has none.
bool sendApplicationAction(const std::string& selector, const std::shared_ptr<MenuItem>& sender);

// MARK: delegate

// Told when its menu opens and closes. The menu does not keep its delegate: one destroyed
// first is simply no longer told.
class MenuDelegate {
public:
    MenuDelegate();
    virtual ~MenuDelegate();
    MenuDelegate(const MenuDelegate&) = delete;
    MenuDelegate& operator=(const MenuDelegate&) = delete;
    virtual void menuWillOpen(Menu& /*menu*/) {}
    virtual void menuDidClose(Menu& /*menu*/) {}

private:
    friend class Menu;
    std::shared_ptr<MenuDelegate*> self_;  // expires with the delegate
};

// What a presenter gives the menu it shows.
class MenuDisplay {
public:
    virtual ~MenuDisplay() = default;
    // The menu's items or an item's state changed.
    virtual void menuChanged() = 0;
    virtual std::shared_ptr<MenuItem> highlightedItem() = 0;
    virtual void highlightItem(const std::shared_ptr<MenuItem>& item) = 0;
    // Closes every menu of the showing, sending no action.
    virtual void cancelTracking() = 0;
    virtual QSizeF size() = 0;
};

// MARK: menus

class Menu : public std::enable_shared_from_this<Menu> {
public:
    explicit Menu(std::string title = {});
    virtual ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    int numberOfItems() const { return static_cast<int>(items_.size()); }
    // None outside 0 ..< numberOfItems.
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;
    // The first item with the tag or title; none when no item has it.
    std::shared_ptr<MenuItem> itemWithTag(std::int64_t tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    // −1 when the menu does not hold the item.
    int indexOfItem(const std::shared_ptr<MenuItem>& item) const;
    int indexOfItemWithTitle(const std::string& title) const;
    int indexOfItemWithTag(std::int64_t tag) const;

    // An item belongs to one menu: one held by another menu is taken from it first. An index
    // outside 0 … numberOfItems is brought inside.
    void addItem(std::shared_ptr<MenuItem> item);
    void insertItem(std::shared_ptr<MenuItem> item, int index);
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeItemAtIndex(int index);
    void removeAllItems();

    MenuDelegate* delegate() const;
    void setDelegate(MenuDelegate* delegate);

    // Brings the items up to date; runs before the menu shows, also for submenus. The base does
    // nothing.
    virtual void update() {}

    // On (the default): an item without an action shows disabled, one with a submenu enabled.
    bool autoenablesItems() const { return autoenablesItems_; }
    void setAutoenablesItems(bool on);
    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double width);
    // The menu's size as shown (or as it would be shown).
    QSizeF size() const;

    // The menu of the item this menu is the submenu of.
    std::shared_ptr<Menu> supermenu() const;

    // Shows the menu with `item` (none: the menu's top left) at `location` and waits until it
    // closes. The location is in `view`'s own coordinates, y down as Qt's; without a view it is
    // a point of the virtual desktop, y down. True when an item's action was sent.
    virtual bool popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, QPointF location, QWidget* view);
    // Closes the showing this menu belongs to, sending no action; nothing when not shown.
    void cancelTracking();
    // The item under the highlight while the menu shows; none otherwise.
    std::shared_ptr<MenuItem> highlightedItem() const;
    // Moves the highlight to an item of this menu while it shows.
    void highlightItem(const std::shared_ptr<MenuItem>& item);
    // Sends the action of the item at the index as if it was chosen (with will-send-action),
    // when it is enabled.
    void performActionForItemAtIndex(int index);

    // For presenters: the display showing the menu (none when not shown).
    MenuDisplay* display() const { return display_; }
    void setDisplay(MenuDisplay* display) { display_ = display; }

private:
    friend class MenuItem;
    void changed();
    void attach(const std::shared_ptr<MenuItem>& item);

    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::weak_ptr<MenuDelegate*> delegate_;
    bool autoenablesItems_ = true;
    double minimumWidth_ = 0;
    std::weak_ptr<MenuItem> parentItem_;
    MenuDisplay* display_ = nullptr;
};

// MARK: tracking notifications

enum class MenuTrackingNotification { didBeginTracking, willSendAction, didEndTracking };

struct MenuTrackingEvent {
    MenuTrackingNotification name;
    std::shared_ptr<Menu> menu;      // the menu shown; for will-send-action the chosen item's menu
    std::shared_ptr<MenuItem> item;  // will-send-action only
};

using MenuTrackingObserver = std::function<void(const MenuTrackingEvent&)>;

// Names one observation; removing it twice is harmless.
struct MenuObserverToken {
    std::uint64_t id = 0;
    bool operator==(const MenuObserverToken&) const = default;
};

// Observes one notification of one menu (held weakly), or of every menu when `menu` is none.
// Observers run in the order they were added; one added or removed by an observer takes
// effect from the next notification on.
MenuObserverToken addMenuTrackingObserver(MenuTrackingNotification name, const std::shared_ptr<Menu>& menu,
                                          MenuTrackingObserver observer);
void removeMenuTrackingObserver(MenuObserverToken token);
void postMenuTrackingNotification(const MenuTrackingEvent& event);

// MARK: presenters

// For presenters, the platform's steps: the menu is brought up to date and its delegate told
// it opens; its delegate told it closed; the will-send-action of the menu an item was chosen in
// (it may have left the menu since) and the item's action.
void menuWillDisplay(Menu& menu);
void menuDidEndDisplay(Menu& menu);
bool sendActionOfChosenItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& menu);

// The menu as a shared pointer: its owner's, or one borrowing it when nobody shares it.
std::shared_ptr<Menu> sharedMenu(const Menu& menu);

// Shows menus. The application installs the Qt presenter, tests a scripted one.
class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;
    // Menu::popUpMenuPositioningItem, from did-begin-tracking to did-end-tracking.
    virtual bool popUp(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuItem>& item, QPointF location,
                       QWidget* view) = 0;
    // The size of a menu that no presenter shows now.
    virtual QSizeF sizeOfMenu(const Menu& menu) = 0;
    // How many plain items a menu shows on the screen without scrolling; 0: no bound known.
    virtual int itemsOnScreen() { return 0; }
};

// The process's presenter; until one is installed, one that dismisses every menu with a log line.
std::shared_ptr<MenuPresenter> menuPresenter();
// The process's presenter's itemsOnScreen.
int menuItemsOnScreen();
// Installs a presenter (none: the fallback again) and returns the one installed before.
std::shared_ptr<MenuPresenter> setMenuPresenter(std::shared_ptr<MenuPresenter> presenter);

// Test seam: installs a presenter for a scope.
using ScopedMenuPresenter = ScopedPresenter<MenuPresenter, &setMenuPresenter>;

}  // namespace appkit
