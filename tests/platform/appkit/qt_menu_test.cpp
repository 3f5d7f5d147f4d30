#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/KeyEventHandlers.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/appkit/QtMenu.h"

using namespace appkit;

namespace {

std::shared_ptr<MenuItem> item(const std::string& title, std::function<void(const std::shared_ptr<MenuItem>&)> act = {}) {
    auto i = std::make_shared<MenuItem>(title);
    if (act) i->setAction("act:", std::move(act));
    return i;
}

// Runs `step` once the menu that is about to pop up shows (inside its event loop).
void whenShown(std::function<void(QtMenu&)> step) {
    QMetaObject::invokeMethod(
        qApp,
        [step = std::move(step)] {
            auto* shown = dynamic_cast<QtMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(shown, nullptr);
            step(*shown);
        },
        Qt::QueuedConnection);
}

class QtMenus : public ::testing::Test {
protected:
    void SetUp() override { installQtEventBridge(); }
    ScopedQtTestMainQueue mainQueue_;
    ScopedMenuPresenter presenter_{std::make_shared<QtMenuPresenter>()};
};

struct Logging final : MenuDelegate {
    std::vector<std::string>& log;
    bool emptyAtOnce;
    Logging(std::vector<std::string>& l, bool atOnce) : log(l), emptyAtOnce(atOnce) {}
    void menuWillOpen(Menu&) override { log.push_back("willOpen"); }
    void menuDidClose(Menu& m) override {
        log.push_back("didClose");
        if (emptyAtOnce) {
            m.removeAllItems();
        } else {  // as the stage menu does it
            fnd::DispatchQueue::main().async([menu = m.shared_from_this()] { menu->removeAllItems(); });
        }
    }
};

// A menu item whose view is a search field, as the stage menu's top item is.
struct SearchItem {
    std::shared_ptr<QWidget> container = std::make_shared<QWidget>();
    QPointer<QLineEdit> field = new QLineEdit(container.get());
    std::shared_ptr<MenuItem> item = std::make_shared<MenuItem>();
    SearchItem() {
        container->resize(180, 24);
        field->setGeometry(15, 0, 150, 24);
        item->setView(container);
    }
};

}  // namespace

TEST_F(QtMenus, MirrorsTheModelAndFollowsItsChanges) {
    auto menu = std::make_shared<Menu>();
    auto on = item("Rock & Roll", [](const auto&) {});
    on->setState(ControlStateValue::on);
    on->setToolTip("en");
    auto off = item("No action");
    auto hidden = item("Hidden", [](const auto&) {});
    hidden->setHidden(true);
    auto sub = std::make_shared<Menu>();
    sub->addItem(item("Inner", [](const auto&) {}));
    auto parent = item("Parent");
    parent->setSubmenu(sub);
    for (const auto& i : {on, MenuItem::separatorItem(), off, hidden, parent}) menu->addItem(i);

    QtMenu shown(menu);
    shown.sync();
    ASSERT_EQ(shown.actions().size(), 5);
    QAction* a = shown.actionForItem(*on);
    EXPECT_EQ(a->text(), "Rock && Roll");  // an ampersand is shown, not a mnemonic
    EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(a->toolTip(), "en");
    EXPECT_TRUE(shown.actions()[1]->isSeparator());
    EXPECT_FALSE(shown.actionForItem(*off)->isEnabled());
    EXPECT_FALSE(shown.actionForItem(*hidden)->isVisible());
    ASSERT_NE(shown.actionForItem(*parent)->menu(), nullptr);
    EXPECT_TRUE(shown.actionForItem(*parent)->isEnabled());
    EXPECT_EQ(shown.submenuForItem(*parent)->model(), sub);
    EXPECT_EQ(shown.itemForAction(a), on);
    // The untitled submenu, once it has shown, leaves its item's text alone.
    shown.submenuForItem(*parent)->sync();
    EXPECT_EQ(shown.actionForItem(*parent)->text(), "Parent");

    // While it shows, the model's changes reach the menu on the next turn of the event loop.
    whenShown([&](QtMenu& m) {
        menu->removeItem(hidden);
        off->setAction("act:", [](const auto&) {});
        menu->insertItem(item("First"), 0);
        QCoreApplication::processEvents();
        QStringList texts;
        for (QAction* x : m.actions()) texts << x->text();
        EXPECT_EQ(texts, (QStringList{"First", "Rock && Roll", "", "No action", "Parent"}));
        EXPECT_TRUE(m.actionForItem(*off)->isEnabled());
        EXPECT_EQ(m.actionForItem(*hidden), nullptr);
        menu->cancelTracking();
    });
    EXPECT_FALSE(menu->popUpMenuPositioningItem(on, {5, 5}, nullptr));
}

// Qt hides a menu before it triggers the chosen action, as the platform does: a delegate that
// empties its menu at once still leaves the sender alive, and one that defers the emptying to
// the main queue (the stage menu) finds its items in place during the action.
TEST_F(QtMenus, ClosesBeforeTheChosenActionRuns) {
    for (const bool atOnce : {false, true}) {
        std::vector<std::string> log;
        Logging delegate(log, atOnce);
        auto menu = std::make_shared<Menu>();
        menu->setDelegate(&delegate);
        menu->addItem(item("Alpha", [&](const auto&) { log.push_back("Alpha"); }));
        menu->addItem(item("Beta", [&](const std::shared_ptr<MenuItem>& sender) {
            log.push_back("action " + sender->title() + (sender->menu() ? " in menu" : " taken out"));
            menu.reset();  // the action drops its own menu, as a chain rebuild does
        }));
        std::vector<MenuObserverToken> tokens;
        for (auto [name, text] : {std::pair{MenuTrackingNotification::didBeginTracking, "begin"},
                                  std::pair{MenuTrackingNotification::willSendAction, "willSend"},
                                  std::pair{MenuTrackingNotification::didEndTracking, "end"}}) {
            tokens.push_back(addMenuTrackingObserver(name, menu, [&log, text](const auto&) { log.push_back(text); }));
        }
        whenShown([](QtMenu& m) {
            QAction* beta = m.actions().at(1);
            QTest::mouseClick(&m, Qt::LeftButton, {}, m.actionGeometry(beta).center());
        });
        const auto weakMenu = std::weak_ptr<Menu>(menu);
        EXPECT_TRUE(sharedMenu(*menu)->popUpMenuPositioningItem(nullptr, {20, 20}, nullptr));
        for (auto t : tokens) removeMenuTrackingObserver(t);
        const std::string action = atOnce ? "action Beta taken out" : "action Beta in menu";
        EXPECT_EQ(log, (std::vector<std::string>{"begin", "willOpen", "didClose", "willSend", action, "end"}));
        mainQueue_.pump();
        EXPECT_TRUE(weakMenu.expired());
    }
}

// An item that opens a submenu is chosen by a click or Return when it has an action of its own
// (a device whose channels are offered below it); without one it only opens its submenu.
TEST_F(QtMenus, AnItemWithASubmenuAndAnActionCanBeChosen) {
    enum class How { click, returnKey };
    for (const How how : {How::click, How::returnKey}) {
        std::vector<std::string> log;
        auto inner = std::make_shared<Menu>();
        inner->addItem(item("Inner", [&](const auto&) { log.push_back("Inner"); }));
        auto plain = std::make_shared<Menu>();
        plain->addItem(item("Other", [&](const auto&) { log.push_back("Other"); }));
        auto device = item("Device", [&](const std::shared_ptr<MenuItem>& sender) { log.push_back(sender->title()); });
        device->setSubmenu(inner);
        auto folder = item("Folder");
        folder->setSubmenu(plain);
        auto menu = std::make_shared<Menu>();
        menu->addItem(folder);
        menu->addItem(device);
        whenShown([&](QtMenu& m) {
            // The item without an action stays open for its submenu.
            QTest::mouseClick(&m, Qt::LeftButton, {}, m.actionGeometry(m.actions().at(0)).center());
            QCoreApplication::processEvents();
            EXPECT_TRUE(m.isVisible());
            QAction* chosen = m.actions().at(1);
            if (how == How::click) {
                QTest::mouseClick(&m, Qt::LeftButton, {}, m.actionGeometry(chosen).center());
            } else {
                m.setActiveAction(chosen);
                QTest::keyClick(&m, Qt::Key_Return);
            }
            // Whatever went wrong, the pop-up returns.
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        menu->popUpMenuPositioningItem(nullptr, {20, 20}, nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"Device"}));
    }
}

// The stage menu's keyboard handling: a key handler sees every key before the menu and its
// search field; plain up and down arrows are taken, letters reach the field, Return performs
// the highlighted item once and closes the menu. Local monitors see nothing while it shows.
TEST_F(QtMenus, KeyHandlerSeesKeysBeforeTheMenuAndItsSearchField) {
    auto menu = std::make_shared<Menu>();
    const SearchItem search;
    const auto& container = search.container;
    const auto& field = search.field;
    search.item->setTag(12345);
    std::vector<std::string> sent;
    menu->addItem(search.item);
    menu->addItem(MenuItem::separatorItem());
    for (const char* t : {"Alpha", "Beta"}) menu->addItem(item(t, [&](const auto& s) { sent.push_back(s->title()); }));

    std::vector<Event> seen;
    const auto handler = installKeyEventHandler([&](const Event& e) {
        seen.push_back(e);
        if (e.keyCode == KeyCode::returnKey) {
            if (auto highlighted = menu->highlightedItem()) {
                menu->performActionForItemAtIndex(menu->indexOfItem(highlighted));
                menu->cancelTracking();
            }
            return false;  // Return goes on, as the stage menu lets it
        }
        const bool arrow = e.keyCode == KeyCode::downArrow || e.keyCode == KeyCode::upArrow;
        return e.type == EventType::keyDown && arrow && (e.modifierFlags & 0x1C0000) == 0 &&
               e.charactersIgnoringModifiers.size() == 1;
    });
    ASSERT_TRUE(handler);
    int monitored = 0;
    const auto monitor = addLocalMonitorForEvents(kEventMaskKeyDown | kEventMaskLeftMouseUp, [&](const Event& e) {
        ++monitored;
        return std::optional<Event>(e);
    });

    whenShown([&](QtMenu& m) {
        EXPECT_EQ(container->parentWidget()->parentWidget(), &m);  // the view is lent to the menu
        field->setFocus();
        QWindow* window = m.windowHandle();
        QTest::keyClick(window, Qt::Key_E);
        QTest::keyClick(window, Qt::Key_Q);
        EXPECT_EQ(field->text(), "eq");
        QAction* before = m.activeAction();
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_EQ(m.activeAction(), before);  // taken: the menu's highlight did not move
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(field, &repeat);
        menu->highlightItem(menu->itemWithTitle("Beta"));
        EXPECT_EQ(m.itemForAction(m.activeAction()), menu->itemWithTitle("Beta"));
        QTest::keyClick(window, Qt::Key_Return);
    });
    EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, {30, 30}, nullptr));
    removeKeyEventHandler(*handler);
    removeMonitor(monitor);

    EXPECT_EQ(sent, std::vector<std::string>{"Beta"});  // once: Qt's menu was closed, not triggered again
    EXPECT_EQ(monitored, 0);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0].keyCode, 14);  // E
    EXPECT_EQ(seen[0].charactersIgnoringModifiers, u"e");
    EXPECT_EQ(seen[2].keyCode, KeyCode::downArrow);
    EXPECT_EQ(seen[2].charactersIgnoringModifiers, u"\uF701");
    EXPECT_FALSE(seen[2].isARepeat);
    EXPECT_TRUE(seen[3].isARepeat);
    EXPECT_EQ(seen[4].keyCode, KeyCode::returnKey);
    // The menu gave the view back to its item.
    EXPECT_EQ(container->parentWidget(), nullptr);
    EXPECT_EQ(field->text(), "eq");
}

// Typing with a submenu open (a maker's units) goes on into the search field of the menu it
// hangs from, once, and the submenu closes; Backspace too; chords and arrows stay the submenu's.
TEST_F(QtMenus, TypingInASubmenuReachesTheSearchFieldBelowIt) {
    auto menu = std::make_shared<Menu>();
    const SearchItem search;
    const auto& field = search.field;
    menu->addItem(search.item);
    auto units = std::make_shared<Menu>();
    units->addItem(item("Reverb", [](const auto&) {}));
    auto maker = item("Acme");
    maker->setSubmenu(units);
    menu->addItem(maker);

    int seenQ = 0;
    const auto handler = installKeyEventHandler([&](const Event& e) {
        seenQ += e.keyCode == 12;  // Q
        return false;
    });
    ASSERT_TRUE(handler);

    whenShown([&](QtMenu& m) {
        field->setFocus();
        QTest::keyClick(m.windowHandle(), Qt::Key_E);
        const auto openUnits = [&] {
            m.setActiveAction(m.actionForItem(*maker));
            auto* shown = dynamic_cast<QtMenu*>(QApplication::activePopupWidget());
            EXPECT_TRUE(shown && shown->model() == units);
            return shown;
        };
        QtMenu* sub = openUnits();
        ASSERT_NE(sub, nullptr);
        QTest::keyClick(sub->windowHandle(), Qt::Key_Q);
        EXPECT_EQ(field->text(), "eq");
        EXPECT_EQ(QApplication::activePopupWidget(), &m);
        EXPECT_FALSE(sub->isVisible());

        sub = openUnits();
        ASSERT_NE(sub, nullptr);
        QTest::keyClick(sub->windowHandle(), Qt::Key_Backspace);
        EXPECT_EQ(field->text(), "e");
        EXPECT_EQ(QApplication::activePopupWidget(), &m);

        sub = openUnits();
        ASSERT_NE(sub, nullptr);
        QTest::keyClick(sub->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(sub->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(field->text(), "e");
        EXPECT_EQ(QApplication::activePopupWidget(), sub);
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    menu->popUpMenuPositioningItem(nullptr, {30, 30}, nullptr);
    removeKeyEventHandler(*handler);
    EXPECT_EQ(seenQ, 1);
}

TEST_F(QtMenus, LendsViewsAndSizesThemByTheirSize) {
    auto menu = std::make_shared<Menu>();
    menu->addItem(item("Short", [](const auto&) {}));
    auto view = std::make_shared<QWidget>();
    view->resize(340, 200);
    auto curve = std::make_shared<MenuItem>();
    curve->setView(view);
    menu->addItem(curve);
    menu->setMinimumWidth(100);

    // Measured while nobody shows it: the view stays with its owner.
    const QSizeF measured = menu->size();
    EXPECT_GE(measured.width(), 340);
    EXPECT_GE(measured.height(), 200);
    EXPECT_EQ(view->parentWidget(), nullptr);

    {
        QtMenu shown(menu);
        shown.sync();
        EXPECT_NE(view->parentWidget(), nullptr);
        EXPECT_TRUE(shown.actionForItem(*curve)->isEnabled());  // a view takes its own input
        view->resize(380, 200);  // resized before the menu shows
        shown.popup(QPoint(0, 0));
        EXPECT_GE(shown.width(), 380);
        view->resize(420, 200);  // resized by its owner while the menu shows
        QCoreApplication::processEvents();
        EXPECT_GE(shown.width(), 420);
        // Assistive software finds the view, and so what it holds, under its item.
        QAccessibleInterface* listed = QAccessible::queryAccessibleInterface(shown.actionForItem(*curve));
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->role(), QAccessible::MenuItem);
        EXPECT_EQ(listed->parent()->object(), &shown);
        ASSERT_EQ(listed->childCount(), 1);
        EXPECT_EQ(listed->child(0)->object(), view.get());
        EXPECT_EQ(listed->indexOfChild(listed->child(0)), 0);
        shown.close();
    }
    EXPECT_EQ(view->parentWidget(), nullptr);  // handed back, not deleted with the menu
    EXPECT_FALSE(view->isVisible());
    menu.reset();
    curve.reset();
    EXPECT_EQ(view.use_count(), 1);
}

// A title far wider than the screen keeps the menu (and a submenu holding it) within a third of
// the screen's width; the item reads whole to assistive software and in its tooltip, which a
// title that fits does not get. Long menus scroll rather than growing columns.
TEST_F(QtMenus, LongTitlesAreCutShortAndShownWholeInTheirTooltip) {
    std::string longTitle;
    while (longTitle.size() < 10000) longTitle += "Very Long Unit Name & Co ";
    auto submenu = std::make_shared<Menu>();
    submenu->addItem(item(longTitle, [](const auto&) {}));
    auto model = std::make_shared<Menu>();
    model->addItem(item("Short", [](const auto&) {}));
    model->addItem(item(longTitle, [](const auto&) {}));
    model->addItem(item("Maker"));
    model->itemAtIndex(2)->setSubmenu(submenu);

    const int third = QGuiApplication::primaryScreen()->availableGeometry().width() / 3;
    EXPECT_LE(menuPresenter()->sizeOfMenu(*model).width(), third);
    const int rows = menuPresenter()->itemsOnScreen();
    EXPECT_GT(rows, 10);
    EXPECT_LT(rows, QGuiApplication::primaryScreen()->availableGeometry().height() / 10);

    QtMenu shown(model);
    shown.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_LE(shown.width(), third);
    EXPECT_FALSE(shown.grab().isNull());  // drawn with the title cut short
    QtMenu* inner = shown.submenuForItem(*model->itemAtIndex(2));
    ASSERT_NE(inner, nullptr);
    inner->sync();
    EXPECT_LE(inner->sizeHint().width(), third);
    for (QMenu* m : {static_cast<QMenu*>(&shown), static_cast<QMenu*>(inner)}) {
        EXPECT_EQ(m->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, m), 1);
    }

    QAccessibleInterface* menuAccessible = QAccessible::queryAccessibleInterface(&shown);
    ASSERT_NE(menuAccessible, nullptr);
    ASSERT_EQ(menuAccessible->childCount(), 3);
    EXPECT_EQ(menuAccessible->child(1)->text(QAccessible::Name), QString::fromStdString(longTitle));

    const auto hover = [&shown](int row) {
        const QPoint at = shown.actionGeometry(shown.actions().at(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, shown.mapToGlobal(at));
        QApplication::sendEvent(&shown, &help);
    };
    hover(0);
    EXPECT_FALSE(QToolTip::isVisible());
    hover(1);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(longTitle));
    QToolTip::hideText();
    shown.close();
}

// A shown menu whose items grow past the bottom of the screen ends there and scrolls, as it does
// when it pops up that long; when they shrink it takes the height they need again. Items replaced
// before the event loop turns leave no actions behind.
TEST_F(QtMenus, AShownMenuThatGrowsStaysOnTheScreen) {
    auto model = std::make_shared<Menu>();
    const auto fill = [&model](int count) {
        model->removeAllItems();
        for (int i = 0; i < count; ++i) model->addItem(item("Unit " + std::to_string(i), [](const auto&) {}));
    };
    fill(3);
    QtMenu shown(model);
    shown.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    const QRect screen = shown.screen()->availableGeometry();

    // Taller than the screen: it ends at the bottom and scrolls.
    fill(300);
    shown.sync();
    EXPECT_EQ(shown.actions().size(), 300);
    EXPECT_GT(shown.sizeHint().height(), screen.height());
    EXPECT_GE(shown.geometry().top(), screen.top());
    EXPECT_LE(shown.geometry().bottom(), screen.bottom());
    EXPECT_EQ(shown.width(), shown.sizeHint().width());

    fill(3);
    shown.sync();
    EXPECT_EQ(shown.size(), shown.sizeHint());
    EXPECT_EQ(shown.findChildren<QAction*>(Qt::FindDirectChildrenOnly).size(), 3 + 1);  // and its own
    shown.close();

    // Shown near the bottom, it moves up as it grows rather than shrinking below its top.
    shown.popup(QPoint(10, screen.bottom() - shown.sizeHint().height() - 2));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    fill(12);
    shown.sync();
    ASSERT_LT(shown.sizeHint().height(), screen.height());
    EXPECT_EQ(shown.size(), shown.sizeHint());
    EXPECT_LE(shown.geometry().bottom(), screen.bottom());
    shown.close();
}

// Qt is handed only the start of a title no screen could show, so that showing a menu of such
// titles does not measure every character of them; the item still reads to assistive software
// as a plain item does, with its whole title, and its press chooses it.
TEST_F(QtMenus, AnItemWithATitleCutShortReadsAsAPlainItem) {
    std::string longTitle;
    while (longTitle.size() < 10000) longTitle += "Resonant plate & a very long tail ";
    bool chosen = false;
    auto model = std::make_shared<Menu>();
    model->setAutoenablesItems(false);
    model->addItem(item("Short", [](const auto&) {}));
    model->addItem(item(longTitle, [&chosen](const auto&) { chosen = true; }));
    auto off = item(longTitle + " off", [](const auto&) {});
    off->setEnabled(false);
    model->addItem(off);

    QtMenu shown(model);
    shown.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_LT(shown.actions().at(1)->text().size(), 4000);
    QAccessibleInterface* menuAccessible = QAccessible::queryAccessibleInterface(&shown);
    ASSERT_NE(menuAccessible, nullptr);
    ASSERT_EQ(menuAccessible->childCount(), 3);
    QAccessibleInterface* plain = menuAccessible->child(0);
    QAccessibleInterface* cut = menuAccessible->child(1);
    ASSERT_TRUE(plain && cut && cut->isValid());
    EXPECT_EQ(cut->text(QAccessible::Name), QString::fromStdString(longTitle));
    EXPECT_EQ(menuAccessible->child(2)->text(QAccessible::Name), QString::fromStdString(longTitle + " off"));
    EXPECT_EQ(cut->role(), plain->role());
    EXPECT_EQ(cut->parent(), menuAccessible);
    EXPECT_EQ(menuAccessible->indexOfChild(cut), 1);
    EXPECT_EQ(cut->state().invisible, plain->state().invisible);
    EXPECT_FALSE(cut->state().disabled);
    EXPECT_TRUE(menuAccessible->child(2)->state().disabled);
    EXPECT_TRUE(shown.geometry().contains(cut->rect()));
    EXPECT_EQ(cut->rect().top(), plain->rect().bottom() + 1);
    ASSERT_NE(cut->actionInterface(), nullptr);
    EXPECT_EQ(cut->actionInterface()->actionNames(), plain->actionInterface()->actionNames());
    cut->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosen);
    shown.close();
}

// An item whose title grows past what a screen could show after assistive software has already
// read it still reads with its whole title, not the start Qt was handed.
TEST_F(QtMenus, AnItemRetitledLongAfterBeingReadStillReadsWhole) {
    std::string longTitle;
    while (longTitle.size() < 10000) longTitle += "Resonant plate & a very long tail ";
    auto model = std::make_shared<Menu>();
    auto grown = item("Short", [](const auto&) {});
    model->addItem(grown);

    QtMenu shown(model);
    shown.sync();
    QAccessibleInterface* menuAccessible = QAccessible::queryAccessibleInterface(&shown);
    ASSERT_NE(menuAccessible, nullptr);
    ASSERT_EQ(menuAccessible->childCount(), 1);
    EXPECT_EQ(menuAccessible->child(0)->text(QAccessible::Name), "Short");

    grown->setTitle(longTitle);
    shown.sync();
    ASSERT_LT(shown.actionForItem(*grown)->text().size(), 4000);
    const QString read = menuAccessible->child(0)->text(QAccessible::Name);
    EXPECT_EQ(read.size(), QString::fromStdString(longTitle).size());
    EXPECT_TRUE(read == QString::fromStdString(longTitle));
}
