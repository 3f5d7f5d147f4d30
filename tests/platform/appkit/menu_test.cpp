/*
 * Checks the menu model on its own and then through a scripted presenter that stands in for a
 * user. Menus hold items, an item may hold a submenu, and the links back from item to menu and
 * from submenu to the menu above must follow each move. Showing a menu runs to its end inside
 * popUpMenuPositioningItem, so a test scripts the answer with choose() beforehand and reads the
 * log or the presenter's record afterwards. Application actions and tracking observers are set
 * outside the menus, so the tests take them down again themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/Menu.h"
#include "tests/support/ScriptedMenuPresenter.h"
#include "platform/foundation/Dispatch.h"

using namespace appkit;

namespace {

std::shared_ptr<MenuItem> item(const std::string& title) { return std::make_shared<MenuItem>(title); }

// Hidden items are listed too, and a separator shows as "-", so one comparison checks both order
// and kind.
std::vector<std::string> titles(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& i : menu.items()) out.push_back(i->isSeparatorItem() ? "-" : i->title());
    return out;
}

// A menu subclass that logs the platform's calls, its own delegate as a stage menu is.
class LoggingMenu final : public Menu, public MenuDelegate {
public:
    // The log is held by reference and has to outlive the menu. Being its own delegate lets one
    // object record both the update override and the delegate calls in one sequence.
    LoggingMenu(std::string name, std::vector<std::string>& log) : Menu(name), log_(log) { setDelegate(this); }
    void update() override { log_.push_back("update " + title()); }
    void menuWillOpen(Menu& m) override { log_.push_back("willOpen " + m.title()); }
    void menuDidClose(Menu& m) override { log_.push_back("didClose " + m.title()); }

private:
    std::vector<std::string>& log_;
};

// A target that counts the actions it gets, with the title of their sender.
struct Target {
    // Titles are stored instead of the items, so the record does not keep a sender alive.
    std::vector<std::string> senders;
    void act(const std::shared_ptr<MenuItem>& sender) { senders.push_back(sender->title()); }
};

}  // namespace

TEST(Menu, KeepsItsItemsInOrderAndFindsThem) {
    auto menu = std::make_shared<Menu>("m");
    auto a = item("A"), b = item("B"), c = item("C");
    c->setTag(12345);
    menu->addItem(a);
    menu->addItem(c);
    // The items are A and C at this point, so index 1 puts B between them.
    menu->insertItem(b, 1);
    menu->insertItem(MenuItem::separatorItem(), 99);  // an index past the end appends
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "B", "C", "-"}));
    EXPECT_EQ(menu->numberOfItems(), 4);
    EXPECT_EQ(menu->itemWithTag(12345), c);
    EXPECT_EQ(menu->itemWithTitle("B"), b);
    EXPECT_EQ(menu->indexOfItem(c), 2);
    EXPECT_EQ(menu->indexOfItemWithTitle("missing"), -1);
    EXPECT_EQ(menu->itemAtIndex(7), nullptr);
    EXPECT_EQ(a->menu(), menu);

    // An item belongs to one menu: adding it elsewhere takes it out here.
    auto other = std::make_shared<Menu>();
    // There is no call to remove B from the first menu; adding it here has to do that and also
    // turn its back link to the new menu.
    other->addItem(b);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "C", "-"}));
    EXPECT_EQ(b->menu(), other);

    menu->removeItem(a);
    EXPECT_EQ(a->menu(), nullptr);
    menu->removeItemAtIndex(5);  // nothing there
    menu->removeAllItems();
    EXPECT_EQ(menu->numberOfItems(), 0);
    // An item that outlives its place in a menu must not keep pointing to that menu.
    EXPECT_EQ(c->menu(), nullptr);

    // A submenu belongs to one item, and knows the menu above it.
    auto sub = std::make_shared<Menu>("sub");
    a->setSubmenu(sub);
    other->addItem(a);
    EXPECT_EQ(sub->supermenu(), other);
    // Handing the submenu to C has to clear it from A. C was taken out by removeAllItems, so the
    // submenu then has no menu above it, although A is still in one.
    c->setSubmenu(sub);
    EXPECT_EQ(a->submenu(), nullptr);
    EXPECT_EQ(sub->supermenu(), nullptr);  // c is in no menu
}

TEST(Menu, EnablesItemsByTheirActionsUnlessTold) {
    Target target;
    // The target lives on the stack, but setAction takes a shared pointer. The empty deleter keeps
    // the pointer from freeing it, and the pointer must stay in scope because an item holds its
    // target weakly.
    auto shared = std::shared_ptr<Target>(&target, [](Target*) {});
    // This action belongs to no menu and would outlast the test, so it is cleared at the end.
    setApplicationAction("quitApp:", [](const auto&) {});
    struct Row {
        const char* what;
        std::function<void(MenuItem&)> setUp;
        bool autoEnabled;
        bool manual;
    };
    // The two flags are the expected state with automatic enabling on, then off. In the first mode
    // the action or submenu decides and setEnabled(false) is ignored, as the last row shows; in
    // the second only setEnabled counts, so an item without an action is enabled.
    const std::vector<Row> rows{
        {"no action", [](MenuItem&) {}, false, true},
        {"bound action", [&](MenuItem& i) { i.setAction("act:", shared, &Target::act); }, true, true},
        {"application action", [](MenuItem& i) { i.setAction("quitApp:"); }, true, true},
        {"nobody answers", [](MenuItem& i) { i.setAction("nobody:"); }, false, true},
        {"submenu", [](MenuItem& i) { i.setSubmenu(std::make_shared<Menu>()); }, true, true},
        {"action removed", [&](MenuItem& i) { i.setAction("act:", shared, &Target::act); i.removeAction(); }, false, true},
        {"turned off", [&](MenuItem& i) { i.setAction("act:", shared, &Target::act); i.setEnabled(false); }, true, false},
    };
    for (const auto& row : rows) {
        // Each row gets a new menu because the loop switches automatic enabling off below; the
        // first check relies on it being on by default.
        auto menu = std::make_shared<Menu>();
        auto i = item("x");
        row.setUp(*i);
        menu->addItem(i);
        EXPECT_EQ(i->isEnabled(), row.autoEnabled) << row.what;
        menu->setAutoenablesItems(false);
        EXPECT_EQ(i->isEnabled(), row.manual) << row.what;
    }
    // This separator is in no menu, so its state comes from the item itself.
    EXPECT_FALSE(MenuItem::separatorItem()->isEnabled());
    setApplicationAction("quitApp:", nullptr);
}

TEST(Menu, SendsActionsToLiveTargetsAndTheApplication) {
    auto target = std::make_shared<Target>();
    auto menu = std::make_shared<Menu>();
    auto a = item("A"), q = item("Quit");
    a->setAction("act:", target, &Target::act);
    q->setAction("quitApp:");
    menu->addItem(a);
    menu->addItem(q);
    EXPECT_EQ(a->action(), "act:");
    EXPECT_TRUE(a->hasTarget());
    EXPECT_FALSE(q->hasTarget());

    std::vector<std::string> quits;
    // The item was given "quitApp:" before this handler was set, so the name has to be looked up
    // when the action is sent, not when it is assigned.
    setApplicationAction("quitApp:", [&](const auto& sender) { quits.push_back(sender->title()); });
    menu->performActionForItemAtIndex(0);
    menu->performActionForItemAtIndex(1);
    EXPECT_EQ(target->senders, std::vector<std::string>{"A"});
    EXPECT_EQ(quits, std::vector<std::string>{"Quit"});

    // The target is held weakly, as the platform holds it: once gone, the action does nothing.
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired());
    // The call must simply return: no sender is recorded and the expired target is not touched.
    a->performAction();

    // An action that drops its own menu and item still has its sender for the whole action.
    auto holder = std::make_shared<std::shared_ptr<Menu>>(menu);
    std::string seen;
    // The action drops the menu through the holder and the test's own reference to the item, then
    // reads the title. By then the sender has to be what keeps the item alive, so performAction
    // must hold a strong reference while the action runs.
    a->setAction("drop:", [holder, &seen, &a](const std::shared_ptr<MenuItem>& sender) {
        holder->reset();
        a.reset();
        seen = sender->title();
    });
    // The holder is now the test's last reference to the menu, so the reset inside the action
    // really lets it go.
    menu.reset();
    ASSERT_TRUE(a->performAction());
    EXPECT_EQ(seen, "A");
    setApplicationAction("quitApp:", nullptr);
}

TEST(Menu, TellsItsDelegateOnlyWhileItHasOne) {
    std::vector<std::string> log;
    auto menu = std::make_shared<Menu>("m");
    menuWillDisplay(*menu);  // no delegate: nobody is told
    {
        // The delegate dies at the end of this block while the menu lives on. The menu does not
        // own it, so it has to notice that the delegate is gone instead of calling into it.
        LoggingMenu delegate("d", log);
        menu->setDelegate(&delegate);
        menuWillDisplay(*menu);
        menuDidEndDisplay(*menu);
    }
    menuDidEndDisplay(*menu);  // the delegate is gone
    // The titles are those of the menu that was shown, not "d", because the delegate is handed the
    // menu it is told about.
    EXPECT_EQ(log, (std::vector<std::string>{"willOpen m", "didClose m"}));
}

TEST(Menu, PostsTrackingNotificationsToItsObservers) {
    auto menu = std::make_shared<Menu>("m"), other = std::make_shared<Menu>("o");
    std::vector<std::string> seen;
    MenuObserverToken late;
    // An observer given a menu hears that menu alone, and one given nullptr hears them all. This
    // one adds another while the notification is being posted: the list must stand being changed,
    // and the newcomer must wait for the next posting.
    const auto mine = addMenuTrackingObserver(MenuTrackingNotification::didBeginTracking, menu, [&](const auto& e) {
        seen.push_back("mine " + e.menu->title());
        late = addMenuTrackingObserver(MenuTrackingNotification::didBeginTracking, nullptr,
                                       [&](const auto&) { seen.push_back("late"); });
    });
    const auto any = addMenuTrackingObserver(MenuTrackingNotification::didBeginTracking, nullptr,
                                             [&](const auto& e) { seen.push_back("any " + e.menu->title()); });
    const auto ends = addMenuTrackingObserver(MenuTrackingNotification::didEndTracking, menu,
                                              [&](const auto&) { seen.push_back("end"); });
    postMenuTrackingNotification({MenuTrackingNotification::didBeginTracking, other, nullptr});
    postMenuTrackingNotification({MenuTrackingNotification::didBeginTracking, menu, nullptr});
    removeMenuTrackingObserver(mine);
    // Removing a token a second time must do nothing, and must not take out another observer.
    removeMenuTrackingObserver(mine);
    // The observers hold references to locals of this test, so each has to be removed before the
    // test returns.
    removeMenuTrackingObserver(late);
    postMenuTrackingNotification({MenuTrackingNotification::didEndTracking, menu, nullptr});
    removeMenuTrackingObserver(any);
    removeMenuTrackingObserver(ends);
    postMenuTrackingNotification({MenuTrackingNotification::didEndTracking, menu, nullptr});
    // The first posting is for the other menu, so only "any" hears it. The second reaches "mine"
    // and "any" but not "late", and the last finds no observer left.
    EXPECT_EQ(seen, (std::vector<std::string>{"any o", "mine m", "any m", "end"}));
}

// The platform's order: the menus close before the chosen item's action runs, so a stage menu
// that empties itself on closing defers that to the main queue.
TEST(ScriptedMenuPresenter, GoesThroughAShowingInThePlatformsOrder) {
    // Work sent to the main queue waits here until pump(), which lets the test look at the menu
    // before and after the deferred removal.
    fnd::ScopedTestMainQueue mainQueue;
    auto presenter = std::make_shared<ScriptedMenuPresenter>();
    ScopedMenuPresenter scope(presenter);
    std::vector<std::string> log;

    auto menu = std::make_shared<LoggingMenu>("top", log);
    auto sub = std::make_shared<LoggingMenu>("sub", log);
    auto units = item("Units");
    units->setSubmenu(sub);
    auto chosen = item("EQ");
    // The sender's menu is looked up while the action runs. Had the submenu been emptied straight
    // away on closing, the log would say "gone" instead of "in sub".
    chosen->setAction("addPlugin:", [&](const std::shared_ptr<MenuItem>& sender) {
        log.push_back("action " + sender->title() + (sender->menu() == sub ? " in sub" : " gone"));
    });
    sub->addItem(chosen);
    menu->addItem(units);
    // The stage menu's did-close: remove every item on the next turn of the main queue.
    struct Emptying final : MenuDelegate {
        std::vector<std::string>& log;
        explicit Emptying(std::vector<std::string>& l) : log(l) {}
        void menuDidClose(Menu& m) override {
            log.push_back("didClose " + m.title());
            // The closure holds a shared pointer, so the menu still exists when the queue gets to
            // it, even if it has been released elsewhere by then.
            fnd::DispatchQueue::main().async([menu = m.shared_from_this()] { menu->removeAllItems(); });
        }
    } emptying(log);
    // This replaces the submenu as its own delegate. Its update override still logs, but Emptying
    // does not log an opening, which is why the expected sequence has no "willOpen sub".
    sub->setDelegate(&emptying);

    std::vector<MenuObserverToken> tokens;
    for (auto [name, text] : {std::pair{MenuTrackingNotification::didBeginTracking, "begin"},
                              std::pair{MenuTrackingNotification::willSendAction, "willSend"},
                              std::pair{MenuTrackingNotification::didEndTracking, "end"}}) {
        // The text is captured by value because the loop variable is gone when the notification
        // arrives, while the log outlives the observers.
        tokens.push_back(addMenuTrackingObserver(name, nullptr, [&log, text](const MenuTrackingEvent& e) {
            // Only the notification about sending an action carries an item here, so the begin and
            // end lines show the menu's title alone.
            log.push_back(std::string(text) + " " + e.menu->title() + (e.item ? " " + e.item->title() : ""));
        }));
    }
    // The path has to be set before the menu is shown, since the next call returns only once the
    // showing is over.
    presenter->choose({"Units", "EQ"});
    EXPECT_TRUE(menu->popUpMenuPositioningItem(units, {3, 4}, nullptr));
    for (auto t : tokens) removeMenuTrackingObserver(t);

    // The submenu closes before its parent, and both close before the action is sent. The end of
    // tracking comes after the action.
    EXPECT_EQ(log, (std::vector<std::string>{"begin top", "update top", "willOpen top", "update sub", "didClose sub",
                                             "didClose top", "willSend sub EQ", "action EQ in sub", "end top"}));
    EXPECT_EQ(sub->numberOfItems(), 1);  // the removal waits for the main queue
    mainQueue.pump();
    EXPECT_EQ(sub->numberOfItems(), 0);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].chosen, (std::vector<std::string>{"Units", "EQ"}));
    EXPECT_EQ(presenter->shown()[0].positioningItem, units);
    EXPECT_EQ(presenter->shown()[0].location, QPointF(3, 4));
}

TEST(ScriptedMenuPresenter, RecordsWhatTheMenuShowed) {
    auto presenter = std::make_shared<ScriptedMenuPresenter>();
    ScopedMenuPresenter scope(presenter);
    auto menu = std::make_shared<Menu>("Status Item Menu");
    menu->setMinimumWidth(120);
    auto english = item("English");
    english->setToolTip("en");
    english->setState(ControlStateValue::on);
    english->setAction("setLanguage:", [](const auto&) {});
    auto hidden = item("Bit Rate");
    hidden->setHidden(true);
    // With no title and no action, this item appears as an empty string in the titles and is
    // disabled; the tag is what identifies it.
    auto search = std::make_shared<MenuItem>();
    search->setTag(12345);
    menu->addItem(english);
    menu->addItem(MenuItem::separatorItem());
    menu->addItem(hidden);
    menu->addItem(search);
    auto sub = std::make_shared<Menu>();
    sub->addItem(item("New"));
    auto theme = item("Theme");
    theme->setSubmenu(sub);
    menu->addItem(theme);

    EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, {}, nullptr));  // no answer: dismissed
    // The checks through this reference come before the menu is shown again, which adds to the
    // presenter's record.
    const RenderedMenu& shown = presenter->shown().at(0).rendered;
    EXPECT_EQ(shown.title, "Status Item Menu");
    EXPECT_EQ(shown.minimumWidth, 120);
    // titles() leaves out the hidden item, while items keeps it: "Bit Rate" is still at index 2,
    // so the untitled item is at 3 and "Theme" at 4.
    EXPECT_EQ(shown.titles(), (std::vector<std::string>{"English", "-", "", "Theme"}));
    EXPECT_EQ(shown.items[0].state, ControlStateValue::on);
    EXPECT_EQ(shown.items[0].toolTip, "en");
    EXPECT_EQ(shown.items[0].action, "setLanguage:");
    EXPECT_TRUE(shown.items[0].enabled);
    EXPECT_TRUE(shown.items[2].hidden);
    EXPECT_EQ(shown.items[3].tag, 12345);
    EXPECT_FALSE(shown.items[3].enabled);
    // The submenu alone enables this item, as it has no action of its own.
    EXPECT_TRUE(shown.items[4].enabled);
    ASSERT_EQ(shown.items[4].submenu.size(), 1u);
    EXPECT_FALSE(shown.items[4].submenu[0].enabled);  // "New" has no action
    EXPECT_TRUE(presenter->shown()[0].chosen.empty());

    // Paths that lead nowhere the user could click dismiss the menu: disabled, hidden, a submenu.
    for (const auto& path : std::vector<std::vector<std::string>>{{"Theme", "New"}, {"Bit Rate"}, {"Theme"}, {"Nope"}}) {
        // "Nope" matches no title at all and must end like the others: nothing chosen, and false
        // returned.
        presenter->choose(path);
        EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, {}, nullptr));
        EXPECT_TRUE(presenter->shown().back().chosen.empty());
    }
}

// While it shows, the menu answers its keyboard handling: the highlight, an action performed by
// index, and cancelled tracking (the stage menu's Return).
TEST(ScriptedMenuPresenter, AnswersTheMenuWhileItShows) {
    auto presenter = std::make_shared<ScriptedMenuPresenter>();
    ScopedMenuPresenter scope(presenter);
    auto menu = std::make_shared<Menu>();
    std::vector<std::string> sent;
    for (const char* t : {"Alpha", "Beta"}) {
        auto i = item(t);
        i->setAction("addPlugin:", [&](const auto& sender) { sent.push_back(sender->title()); });
        menu->addItem(i);
    }
    EXPECT_EQ(menu->highlightedItem(), nullptr);  // not shown
    // The callback runs inside popUpMenuPositioningItem, while the menu is on show, and stands for
    // key presses that come before the scripted choice of "Alpha".
    presenter->choose({"Alpha"}, [&](const std::shared_ptr<Menu>& shown) {
        shown->highlightItem(shown->itemAtIndex(1));
        ASSERT_EQ(shown->highlightedItem(), shown->itemAtIndex(1));
        // The action is sent by index, apart from the choice. "Beta" therefore arrives although
        // the showing is cancelled on the next line and returns false.
        shown->performActionForItemAtIndex(shown->indexOfItem(shown->highlightedItem()));
        shown->cancelTracking();
    });
    EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, {}, nullptr));
    EXPECT_EQ(sent, std::vector<std::string>{"Beta"});  // the cancelled menu sends no choice
    // The highlight lasts no longer than the showing and must be cleared even when tracking was
    // cancelled.
    EXPECT_EQ(menu->highlightedItem(), nullptr);

    // Sizes: at least the minimum width, wider for a longer title.
    const QSizeF narrow = menu->size();
    menu->setMinimumWidth(500);
    EXPECT_EQ(menu->size().width(), 500);
    // The minimum is taken away again, so the greater width below can come only from the long
    // title; the greater height comes from the third item.
    menu->setMinimumWidth(0);
    menu->addItem(item("A much longer title than the others"));
    EXPECT_GT(menu->size().width(), narrow.width());
    EXPECT_GT(menu->size().height(), narrow.height());
}
