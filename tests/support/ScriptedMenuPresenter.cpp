/*
 * Plays a menu showing from start to end inside one popUp() call, with a queued answer in place of
 * the user. popUp() opens the menu and its submenus, records a snapshot, puts a display on each
 * opened menu, runs the test's callback, resolves the scripted path, closes the menus and then
 * sends the chosen item's action. The displays share one cancel flag, so cancelling any of the
 * opened menus ends the whole showing. The snapshot is plain data apart from the view pointer, and
 * so outlasts later changes to the menu's items.
 */
#include "tests/support/ScriptedMenuPresenter.h"

#include <algorithm>
#include <set>
#include <utility>

namespace appkit {

namespace {

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" is 0xC3 0xA9,
// of which only 0xC3 counts, so it gives 1.
std::size_t characterCount(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// What an open menu answers while the script runs.
class ScriptedDisplay final : public MenuDisplay {
public:
    // The menu's current display is read before this one replaces it, so the destructor can put it
    // back. Displays on the same menu must therefore end in the reverse order of their making.
    ScriptedDisplay(Menu& menu, ScriptedMenuPresenter& presenter, bool& cancelled)
        : menu_(menu), presenter_(presenter), cancelled_(cancelled), previous_(menu.display()) {
        menu_.setDisplay(this);
    }
    ~ScriptedDisplay() override { menu_.setDisplay(previous_); }
    ScriptedDisplay(const ScriptedDisplay&) = delete;
    ScriptedDisplay& operator=(const ScriptedDisplay&) = delete;

    void menuChanged() override {}
    std::shared_ptr<MenuItem> highlightedItem() override {
        auto item = highlighted_.lock();
        // An item that was destroyed, or moved out of this menu since it was highlighted, no
        // longer counts as highlighted.
        return item && item->menu().get() == &menu_ ? item : nullptr;
    }
    void highlightItem(const std::shared_ptr<MenuItem>& item) override { highlighted_ = item; }
    void cancelTracking() override { cancelled_ = true; }
    QSizeF size() override { return presenter_.sizeOfMenu(menu_); }

private:
    Menu& menu_;
    ScriptedMenuPresenter& presenter_;
    bool& cancelled_;
    MenuDisplay* previous_;
    std::weak_ptr<MenuItem> highlighted_;
};

// The menu and, depth first, every submenu, each brought up to date and told it opens.
void openAll(const std::shared_ptr<Menu>& menu, std::vector<std::shared_ptr<Menu>>& opened) {
    // A menu reachable by two paths opens once, and a submenu cycle ends here.
    if (std::find(opened.begin(), opened.end(), menu) != opened.end()) return;
    // Comes before the items are read, so submenus added by the update are opened as well.
    menuWillDisplay(*menu);
    opened.push_back(menu);
    const auto items = menu->items();  // update may change them while we walk
    for (const auto& item : items) {
        if (item->submenu()) openAll(item->submenu(), opened);
    }
}

// Walks one title per level. Hidden items and separators never match, the first match at a level
// wins, and a disabled item anywhere on the path ends the search with null, as does an empty path.
std::shared_ptr<MenuItem> itemAtPath(const std::shared_ptr<Menu>& menu, const std::vector<std::string>& path) {
    std::shared_ptr<Menu> current = menu;
    for (std::size_t i = 0; i < path.size() && current; ++i) {
        const auto& items = current->items();
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) {
            return !item->isSeparatorItem() && !item->isHidden() && item->title() == path[i];
        });
        if (it == items.end() || !(*it)->isEnabled()) return nullptr;
        // An item that opens a submenu is chosen only when it has an action of its own.
        if (i + 1 == path.size()) return (*it)->hasSubmenu() && (*it)->action().empty() ? nullptr : *it;
        current = (*it)->submenu();
    }
    return nullptr;
}

RenderedItem renderItem(const MenuItem& item, std::set<const Menu*>& visiting);

// The set holds only the menus on the way down to this one, not all those rendered. A submenu
// shared by two items is thus rendered under both, while one that contains itself is cut off with
// an empty item list.
RenderedMenu renderMenu(const Menu& menu, std::set<const Menu*>& visiting) {
    RenderedMenu rendered{menu.title(), menu.minimumWidth(), {}};
    visiting.insert(&menu);
    for (const auto& item : menu.items()) rendered.items.push_back(renderItem(*item, visiting));
    visiting.erase(&menu);
    return rendered;
}

RenderedItem renderItem(const MenuItem& item, std::set<const Menu*>& visiting) {
    RenderedItem r;
    r.title = item.title();
    r.separator = item.isSeparatorItem();
    r.enabled = item.isEnabled();
    r.hidden = item.isHidden();
    r.state = item.state();
    r.tag = item.tag();
    r.toolTip = item.toolTip();
    r.action = item.action();
    r.keyEquivalent = item.keyEquivalent();
    r.view = item.view().get();
    r.hasSubmenu = item.hasSubmenu();
    if (item.submenu() && !visiting.count(item.submenu().get())) r.submenu = renderMenu(*item.submenu(), visiting).items;
    return r;
}

}  // namespace

std::vector<std::string> RenderedMenu::titles() const {
    std::vector<std::string> titles;
    for (const auto& item : items) {
        if (!item.hidden) titles.push_back(item.separator ? "-" : item.title);
    }
    return titles;
}

// The result points into the given items, so it is valid only while they stay unchanged. An empty
// path gives null.
const RenderedItem* findRenderedItem(const std::vector<RenderedItem>& items, const std::vector<std::string>& path) {
    const auto* level = &items;
    const RenderedItem* found = nullptr;
    for (const auto& title : path) {
        const auto it = std::find_if(level->begin(), level->end(),
                                     [&](const RenderedItem& item) { return !item.separator && item.title == title; });
        if (it == level->end()) return nullptr;
        found = &*it;
        level = &found->submenu;
    }
    return found;
}

void ScriptedMenuPresenter::choose(std::vector<std::string> titlePath, WhileOpen whileOpen) {
    answers_.push_back({std::move(titlePath), std::move(whileOpen)});
}

void ScriptedMenuPresenter::dismiss(WhileOpen whileOpen) { answers_.push_back({{}, std::move(whileOpen)}); }

bool ScriptedMenuPresenter::popUp(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuItem>& item,
                                  QPointF location, QWidget* view) {
    if (!menu) return false;
    Answer answer;
    if (!answers_.empty()) {
        // Leaves the queue before the callback runs, so a menu popped up from inside the callback
        // takes the next answer, not this one.
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    MenuShowing showing{menu, {}, item, location, view, {}};
    postMenuTrackingNotification({MenuTrackingNotification::didBeginTracking, menu, nullptr});

    std::vector<std::shared_ptr<Menu>> opened;
    openAll(menu, opened);
    // Taken after the updates and before the callback: what the callback changes in the menu does
    // not show in the record.
    showing.rendered = render(*menu);

    bool cancelled = false;
    std::shared_ptr<MenuItem> chosen;
    std::shared_ptr<Menu> chosenIn;
    {
        std::vector<std::unique_ptr<ScriptedDisplay>> displays;
        for (const auto& m : opened) displays.push_back(std::make_unique<ScriptedDisplay>(*m, *this, cancelled));
        if (answer.whileOpen) answer.whileOpen(menu);
        // Resolved after the callback, so items it added or enabled can be chosen. A cancel from
        // the callback overrides the scripted path.
        if (!cancelled && !answer.path.empty()) chosen = itemAtPath(menu, answer.path);
        // Noted while the menus are still open, since the did-close calls below may change which
        // menu holds the item.
        if (chosen) chosenIn = chosen->menu();
        while (!displays.empty()) displays.pop_back();  // in reverse, so a nested showing's display comes back
    }

    // Submenus close before the menus that opened them, the reverse of openAll().
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) menuDidEndDisplay(**it);
    bool sent = false;
    if (chosen) {
        showing.chosen = answer.path;
        sent = sendActionOfChosenItem(chosen, chosenIn);
    }
    // Recorded only now, so an action handler that reads shown() does not find this showing yet,
    // and showings nested in it stand before it.
    shown_.push_back(std::move(showing));
    postMenuTrackingNotification({MenuTrackingNotification::didEndTracking, menu, nullptr});
    return sent;
}

QSizeF ScriptedMenuPresenter::sizeOfMenu(const Menu& menu) {
    double width = menu.minimumWidth(), height = 0;
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        height += item->isSeparatorItem() ? 12 : 22;
        // The widest title sets the width: "Open" needs 7 * 4 + 40 = 68 points, and a minimum
        // width of 100 would win over it.
        if (!item->view()) width = std::max(width, 7.0 * static_cast<double>(characterCount(item->title())) + 40);
    }
    return {width, height};
}

RenderedMenu ScriptedMenuPresenter::render(const Menu& menu) {
    std::set<const Menu*> visiting;
    return renderMenu(menu, visiting);
}

}  // namespace appkit
