/*
 * Holds the menu model and carries its changes to whatever shows it. An item's changed() calls the
 * one of the menu holding it, which tells the display, if one is set; the call names no item.
 * Strong references run downward, from menu to items and from item to submenu, and the links back
 * up are weak. A chosen item goes through sendActionOfChosenItem(), which notifies observers
 * before the item runs its own callable or the application's action for its selector. Those
 * application actions, the observers and the presenter slot are process-wide, made on first use
 * and never freed.
 */
#include "platform/appkit/Menu.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/appkit/PresenterSlot.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ObserverList.h"

namespace appkit {

// MARK: items

MenuItem::MenuItem(std::string title, std::string keyEquivalent)
    : title_(std::move(title)), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

void MenuItem::changed() {
    if (auto menu = menu_.lock()) menu->changed();
}

void MenuItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

void MenuItem::setAction(std::string selector, MenuAction perform) {
    selector_ = std::move(selector);
    perform_ = std::move(perform);
    changed();
}

// The empty callable replaces an earlier one, so hasTarget() turns false and performAction() goes
// by the selector.
void MenuItem::setAction(std::string selector) { setAction(std::move(selector), nullptr); }

void MenuItem::removeAction() { setAction(std::string{}, nullptr); }

void MenuItem::setKeyEquivalent(std::string keyEquivalent) {
    keyEquivalent_ = std::move(keyEquivalent);
    changed();
}

void MenuItem::setState(ControlStateValue state) {
    if (state == state_) return;
    state_ = state;
    changed();
}

bool MenuItem::isEnabled() const {
    const auto menu = menu_.lock();
    // The flag decides for an item in no menu or in one that does not autoenable. Past this line
    // enabled_ is not read: in an autoenabling menu, an item with a callable shows enabled even
    // after setEnabled(false).
    if (separator_ || !menu || !menu->autoenablesItems()) return enabled_ && !separator_;
    if (submenu_) return true;
    if (perform_) return true;
    return !selector_.empty() && applicationRespondsTo(selector_);
}

void MenuItem::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    changed();
}

void MenuItem::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    changed();
}

void MenuItem::setTag(std::int64_t tag) {
    tag_ = tag;
    changed();
}

void MenuItem::setToolTip(std::string toolTip) {
    toolTip_ = std::move(toolTip);
    changed();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    if (submenu == submenu_) return;
    if (submenu) {
        // The former owner lets go before parentItem_ is redirected; otherwise two items would
        // hold the same submenu while it named only one of them as parent.
        if (auto previous = submenu->parentItem_.lock(); previous && previous->submenu_ == submenu) {
            previous->submenu_.reset();
            previous->changed();
        }
        submenu->parentItem_ = weak_from_this();
    }
    // The outgoing submenu must forget this item while submenu_ still points to it. A null
    // argument comes straight here and only detaches.
    if (submenu_) submenu_->parentItem_.reset();
    submenu_ = std::move(submenu);
    changed();
}

void MenuItem::setView(std::shared_ptr<QWidget> view) {
    view_ = std::move(view);
    changed();
}

bool MenuItem::performAction() {
    // The sender lives while it acts (an item nobody shares is only borrowed for the call).
    std::shared_ptr<MenuItem> self = weak_from_this().lock();
    // This pointer has an address but no owner: it tests as non-null, yet keeps nothing alive, so
    // an action must not store it beyond the call.
    if (!self) self = std::shared_ptr<MenuItem>(std::shared_ptr<MenuItem>(), this);
    // A bound callable wins over the application's action of the same selector. It counts as run
    // even when the weakly held target inside it is gone, so the result is true then too.
    if (perform_) {
        const MenuAction perform = perform_;  // the action may replace itself
        perform(self);
        return true;
    }
    if (selector_.empty()) return false;
    return sendApplicationAction(selector_, self);
}

// MARK: the application's actions

namespace {

std::map<std::string, MenuAction>& applicationActions() {
    static auto* actions = new std::map<std::string, MenuAction>;  // main thread only; kept for exit
    return *actions;
}

}  // namespace

void setApplicationAction(const std::string& selector, MenuAction action) {
    // Empty callables are not stored, so applicationRespondsTo() can go by the key alone and
    // sendApplicationAction() can call what it finds.
    if (action) {
        applicationActions()[selector] = std::move(action);
    } else {
        applicationActions().erase(selector);
    }
}

bool applicationRespondsTo(const std::string& selector) { return applicationActions().count(selector) != 0; }

bool sendApplicationAction(const std::string& selector, const std::shared_ptr<MenuItem>& sender) {
    const auto it = applicationActions().find(selector);
    if (it == applicationActions().end()) return false;
    const MenuAction action = it->second;  // the action may replace the table's entry
    action(sender);
    return true;
}

// MARK: delegate

MenuDelegate::MenuDelegate() : self_(std::make_shared<MenuDelegate*>(this)) {}

MenuDelegate::~MenuDelegate() = default;

// MARK: menus

Menu::Menu(std::string title) : title_(std::move(title)) {}

Menu::~Menu() {
    // Items that others still hold outlive the menu and must not keep a link to it.
    for (const auto& item : items_) item->menu_.reset();
}

void Menu::changed() {
    // The display is not owned: whoever set it has to call setDisplay(nullptr) before it is
    // destroyed.
    if (display_) display_->menuChanged();
}

void Menu::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

// A failed search gives -1, which itemAtIndex() turns into null.
std::shared_ptr<MenuItem> Menu::itemWithTag(std::int64_t tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    return itemAtIndex(indexOfItemWithTitle(title));
}

namespace {

template <class Predicate>
int indexWhere(const std::vector<std::shared_ptr<MenuItem>>& items, Predicate predicate) {
    const auto it = std::find_if(items.begin(), items.end(), predicate);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

int Menu::indexOfItem(const std::shared_ptr<MenuItem>& item) const {
    return indexWhere(items_, [&](const auto& i) { return i == item; });
}

int Menu::indexOfItemWithTitle(const std::string& title) const {
    // Separators are passed over because their title is empty: searching for "" in a separator
    // followed by an untitled item gives 1, not 0.
    return indexWhere(items_, [&](const auto& i) { return !i->isSeparatorItem() && i->title() == title; });
}

int Menu::indexOfItemWithTag(std::int64_t tag) const {
    // Separators count here, and a tag starts as 0, so searching for 0 finds the first item that
    // was given no other tag.
    return indexWhere(items_, [&](const auto& i) { return i->tag() == tag; });
}

void Menu::attach(const std::shared_ptr<MenuItem>& item) {
    // The previous menu may be this one, in which case items_ is one shorter afterwards.
    if (auto previous = item->menu_.lock()) previous->removeItem(item);
    item->menu_ = weak_from_this();
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), numberOfItems()); }

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index) {
    if (!item) return;
    attach(item);
    // Clamped only after attach(), which may have shortened the list. With A, B, C, inserting A at
    // 3 first leaves B, C; 3 becomes 2 and the result is B, C, A. Clamped earlier, 3 would point
    // past the end.
    index = std::clamp(index, 0, numberOfItems());
    items_.insert(items_.begin() + index, std::move(item));
    changed();
}

// An item not held here gives index -1, which removeItemAtIndex() ignores without reporting a
// change.
void Menu::removeItem(const std::shared_ptr<MenuItem>& item) { removeItemAtIndex(indexOfItem(item)); }

void Menu::removeItemAtIndex(int index) {
    if (index < 0 || index >= numberOfItems()) return;
    const auto it = items_.begin() + index;
    (*it)->menu_.reset();
    // The vector may hold the last reference, so the item's link is cleared before this, not
    // after.
    items_.erase(it);
    changed();
}

void Menu::removeAllItems() {
    if (items_.empty()) return;
    for (const auto& item : items_) item->menu_.reset();
    items_.clear();
    changed();
}

MenuDelegate* Menu::delegate() const {
    const auto self = delegate_.lock();
    return self ? *self : nullptr;
}

void Menu::setDelegate(MenuDelegate* delegate) {
    // The menu watches a small heap cell that holds the delegate's address and belongs to the
    // delegate. When the delegate is destroyed the cell expires and delegate() gives null, so
    // delegates need not live in a shared_ptr themselves.
    delegate_ = delegate ? std::weak_ptr<MenuDelegate*>(delegate->self_) : std::weak_ptr<MenuDelegate*>();
}

void Menu::setAutoenablesItems(bool on) {
    autoenablesItems_ = on;
    changed();
}

void Menu::setMinimumWidth(double width) {
    minimumWidth_ = width;
    changed();
}

QSizeF Menu::size() const {
    if (display_) return display_->size();
    return menuPresenter()->sizeOfMenu(*this);
}

std::shared_ptr<Menu> Menu::supermenu() const {
    const auto item = parentItem_.lock();
    return item ? item->menu() : nullptr;
}

bool Menu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, QPointF location, QWidget* view) {
    // The local reference keeps the presenter alive until popUp() returns, even if another one is
    // installed meanwhile.
    const auto presenter = menuPresenter();
    return presenter->popUp(sharedMenu(*this), item, location, view);
}

void Menu::cancelTracking() {
    if (display_) display_->cancelTracking();
}

std::shared_ptr<MenuItem> Menu::highlightedItem() const { return display_ ? display_->highlightedItem() : nullptr; }

void Menu::highlightItem(const std::shared_ptr<MenuItem>& item) {
    // An item of an open submenu is ignored here, since its menu_ is that submenu.
    if (display_ && item && item->menu_.lock().get() == this) display_->highlightItem(item);
}

void Menu::performActionForItemAtIndex(int index) {
    const auto item = itemAtIndex(index);
    // The null check covers an index out of range; a separator is stopped by isEnabled().
    if (item && item->isEnabled()) sendActionOfChosenItem(item, sharedMenu(*this));
}

std::shared_ptr<Menu> sharedMenu(const Menu& menu) {
    if (auto owned = std::const_pointer_cast<Menu>(menu.weak_from_this().lock())) return owned;
    return {std::shared_ptr<Menu>(), const_cast<Menu*>(&menu)};  // not shared: only borrowed for the call
}

// MARK: tracking notifications

namespace {

struct Observation {
    MenuTrackingNotification name;
    // Kept as a flag because a null from menu.lock() is ambiguous: it could mean every menu, or
    // one menu that has since been destroyed.
    bool anyMenu;
    std::weak_ptr<Menu> menu;
    MenuTrackingObserver observer;
};

fnd::ObserverList<Observation>& observationList() {
    static auto* list = new fnd::ObserverList<Observation>;  // never destroyed: observers may be removed during exit
    return *list;
}

}  // namespace

MenuObserverToken addMenuTrackingObserver(MenuTrackingNotification name, const std::shared_ptr<Menu>& menu,
                                          MenuTrackingObserver observer) {
    return {observationList().add({name, menu == nullptr, menu, std::move(observer)})};
}

void removeMenuTrackingObserver(MenuObserverToken token) { observationList().remove(token.id); }

void postMenuTrackingNotification(const MenuTrackingEvent& event) {
    observationList().notify(
        [&](const Observation& o) { return o.name == event.name && (o.anyMenu || o.menu.lock() == event.menu); },
        [&](const Observation& o) { o.observer(event); });
}

// MARK: presenters

void menuWillDisplay(Menu& menu) {
    menu.update();
    // Looked up after update(), so a delegate that update() sets or removes is already taken into
    // account.
    if (auto* delegate = menu.delegate()) delegate->menuWillOpen(menu);
}

void menuDidEndDisplay(Menu& menu) {
    if (auto* delegate = menu.delegate()) delegate->menuDidClose(menu);
}

bool sendActionOfChosenItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& menu) {
    if (!item) return false;
    // The menu is passed separately because the item may have left it by now, and item->menu()
    // would then be null.
    postMenuTrackingNotification({MenuTrackingNotification::willSendAction, menu, item});
    return item->performAction();
}

namespace {

// Used where no window system is set up: the menu is dismissed at once, and the log says so.
class DismissingMenuPresenter final : public MenuPresenter {
public:
    // No step of a showing runs here: the delegate and the tracking observers hear nothing, and
    // false tells the caller that no action was sent.
    bool popUp(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuItem>&, QPointF, QWidget*) override {
        fnd::systemLog("Menu not shown (no window system): \"" + menu->title() + "\" dismissed");
        return false;
    }
    QSizeF sizeOfMenu(const Menu& menu) override { return {menu.minimumWidth(), 0}; }
};

PresenterSlot<MenuPresenter>& menuSlot() {
    // Never destroyed: a menu may be shown during exit.
    static auto* s = new PresenterSlot<MenuPresenter>(std::make_shared<DismissingMenuPresenter>());
    return *s;
}

}  // namespace

std::shared_ptr<MenuPresenter> menuPresenter() { return menuSlot().get(); }

// The fallback does not override itemsOnScreen(), so this is 0 while it is in use.
int menuItemsOnScreen() { return menuPresenter()->itemsOnScreen(); }

std::shared_ptr<MenuPresenter> setMenuPresenter(std::shared_ptr<MenuPresenter> presenter) {
    return menuSlot().exchange(std::move(presenter));
}

}  // namespace appkit
