// Test seam: a menu presenter that goes through a showing as the platform does (tracking
// notifications, update and delegate calls, did-close before the action), records what the
// menu showed, and answers as the test told it: choose an item by the titles of its path, or
// dismiss. Nothing blocks; the main queue runs only when the test pumps it (a block queued by
// menuWillOpen runs while the menu shows when `whileOpen` pumps).
#pragma once

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Menu.h"

namespace appkit {

// A menu as shown: the items' titles and states as the user sees them.
struct RenderedItem {
    std::string title;
    bool separator = false;
    bool enabled = false;  // as shown: with the menu's automatic enabling applied
    bool hidden = false;
    ControlStateValue state = ControlStateValue::off;
    std::int64_t tag = 0;
    std::string toolTip;
    std::string action;  // the selector
    std::string keyEquivalent;
    QWidget* view = nullptr;
    bool hasSubmenu = false;
    std::vector<RenderedItem> submenu;
    bool operator==(const RenderedItem&) const = default;
};

struct RenderedMenu {
    std::string title;
    double minimumWidth = 0;
    std::vector<RenderedItem> items;
    bool operator==(const RenderedMenu&) const = default;

    // The titles of the items shown (hidden ones left out; separators as "-").
    std::vector<std::string> titles() const;
};

// The item shown at a path of titles (separators never match); null when a title is missing.
const RenderedItem* findRenderedItem(const std::vector<RenderedItem>& items, const std::vector<std::string>& path);

// One showing of a menu.
struct MenuShowing {
    std::shared_ptr<Menu> menu;
    RenderedMenu rendered;  // after update and will-open, submenus included
    std::shared_ptr<MenuItem> positioningItem;
    QPointF location;
    QWidget* view = nullptr;
    std::vector<std::string> chosen;  // the path of the item whose action was sent; empty: none
};

class ScriptedMenuPresenter final : public MenuPresenter {
public:
    // Runs while the menu shows, after it opened: to type, pump, highlight, cancel tracking.
    using WhileOpen = std::function<void(const std::shared_ptr<Menu>& menu)>;

    // The answer to the next showing not yet answered. A path that leads to no enabled, visible
    // item that can be chosen (one without a submenu, or with an action of its own) dismisses
    // the menu. With no answer left, the menu is dismissed.
    void choose(std::vector<std::string> titlePath, WhileOpen whileOpen = {});
    void dismiss(WhileOpen whileOpen = {});

    bool popUp(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuItem>& item, QPointF location,
               QWidget* view) override;
    // A computed size: every title at 7 points a character plus 40, 22 points an item, 12 a
    // separator, at least the minimum width. Views count with no size.
    QSizeF sizeOfMenu(const Menu& menu) override;
    // As many as the test says; none by default.
    int itemsOnScreen() override { return itemsOnScreenLimit; }
    int itemsOnScreenLimit = 0;

    const std::vector<MenuShowing>& shown() const { return shown_; }
    // The menu as it would show now.
    static RenderedMenu render(const Menu& menu);

private:
    struct Answer {
        std::vector<std::string> path;
        WhileOpen whileOpen;
    };
    std::deque<Answer> answers_;
    std::vector<MenuShowing> shown_;
};

}  // namespace appkit
