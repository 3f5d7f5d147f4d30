// Menus on Qt: QtMenu is a QMenu that shows a model menu and follows its changes while it shows
// (items added, removed or changed take effect once per event-loop turn, or at once where a
// caller needs the rendering: highlight, size); QtMenuPresenter pops model menus up with it.
//
// Each item is a QAction (a QWidgetAction for an item with a view); an action keeps its item
// alive, so a sender outlives its removal from the model while Qt still shows it. The model's
// enabling, check marks, hidden items, tooltips and submenus are mirrored; an item's view is
// lent to the menu while it shows and handed back when the item goes or the menu is destroyed
// (the item owns it). Qt closes a menu (aboutToHide, the model's did-close) before it triggers
// the chosen action, as the platform does. A menu taller than the screen scrolls, as the
// platform's do, rather than growing columns; no menu is wider than a third of the screen, a
// longer title drawn cut short and shown whole in its tooltip. What is typed while a submenu is
// open goes to a text field that has the keyboard in a menu below it (a search row). Main
// thread only.
#pragma once

#include <QMenu>

#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/Menu.h"

namespace appkit {

class QtMenu final : public QMenu {
public:
    // `forSizeOnly`: views are stood in for by empty widgets of their size, so that a menu
    // measured while another shows it keeps its views where they are.
    explicit QtMenu(std::shared_ptr<Menu> menu, QWidget* parent = nullptr, bool forSizeOnly = false);
    ~QtMenu() override;
    QtMenu(const QtMenu&) = delete;
    QtMenu& operator=(const QtMenu&) = delete;

    const std::shared_ptr<Menu>& model() const { return model_; }
    // Brings the actions in line with the model now.
    void sync();
    // The action showing an item of this menu (after a sync); none for other items.
    QAction* actionForItem(const MenuItem& item) const;
    std::shared_ptr<MenuItem> itemForAction(const QAction* action) const;
    // The menu showing an item's submenu; none when the item has none.
    QtMenu* submenuForItem(const MenuItem& item) const;
    // The caller already brought the model up to date and told its delegate for the next showing.
    void skipNextWillOpen() { skipWillOpen_ = true; }
    // True once an action of this menu or of one of its submenus was sent.
    bool actionWasSent() const { return sent_; }
    // A menu made afresh for every showing (a tray icon's menu): just before it shows, the
    // model becomes the one the provider makes (none keeps the model it has).
    void setModelProvider(std::function<std::shared_ptr<Menu>()> provider) { provider_ = std::move(provider); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    // A click or Return on an item that opens a submenu chooses it when it has an action of its
    // own; Qt would only open the submenu.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Display;
    struct Entry {
        std::shared_ptr<MenuItem> item;
        QAction* action = nullptr;
        std::shared_ptr<QWidget> view;  // the view the action shows, if any
        QtMenu* submenu = nullptr;
    };

    Entry makeEntry(const std::shared_ptr<MenuItem>& item);
    bool stillFits(const Entry& entry) const;
    void refresh(Entry& entry);
    void drop(Entry& entry);
    void placeActions();
    void changedLater();
    void aboutToShowMenu();
    void aboutToHideMenu();
    void triggered(const std::shared_ptr<MenuItem>& item);
    // A key that types (Backspace included) pressed in a submenu goes to the text field that has
    // the keyboard in a menu it hangs from, as though typed there; that menu's submenus close.
    // False when no such field is there.
    bool passTypingDown(QKeyEvent& event);
    // Closes the showing and sends the action of the submenu item; false when it has none.
    bool chooseSubmenuItem(QAction* action);
    QtMenu* root();
    void closeShowing();

    std::shared_ptr<Menu> model_;
    std::function<std::shared_ptr<Menu>()> provider_;
    std::unique_ptr<Display> display_;
    std::vector<Entry> entries_;
    bool forSizeOnly_;
    bool dirty_ = true;
    bool syncQueued_ = false;
    bool skipWillOpen_ = false;
    bool sent_ = false;
    bool batching_ = false;
};

class QtMenuPresenter final : public MenuPresenter {
public:
    // Blocks in the menu's own event loop, as the platform's pop-up does; the main queue runs
    // meanwhile.
    bool popUp(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuItem>& item, QPointF location,
               QWidget* view) override;
    QSizeF sizeOfMenu(const Menu& menu) override;
    // The primary screen's available height over the height of a plain item.
    int itemsOnScreen() override;
};

}  // namespace appkit
