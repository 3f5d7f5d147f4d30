// The shared monitor's contract on its in-process form: one action per combination, actions on
// the main queue, presses that reach our own windows, and suspension while a recorder records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/shortcuts/InProcessShortcutMonitor.h"
#include "tests/support/ModifierFlags.h"

using namespace shortcuts;

namespace {

using vxtest::kCommand;
using vxtest::kOption;
const KeyCombination kCommandS{1, kCommand};
const KeyCombination kCommandOptionD{2, kCommand | kOption};

class KeyTaker final : public QWidget {
public:
    KeyTaker() { setFocusPolicy(Qt::StrongFocus); }
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

class InProcessMonitor : public ::testing::Test {
protected:
    void SetUp() override { appkit::installQtEventBridge(); }

    GlobalShortcutMonitor::Action record(std::string name) {
        return [this, name = std::move(name)] { fired.push_back(name); };
    }
    void sendKey(QWidget& target, Qt::Key key, Qt::KeyboardModifiers modifiers, bool repeat = false) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(&target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), repeat);
        QApplication::sendEvent(&target, &release);
    }

    appkit::ScopedQtTestMainQueue mainQueue;
    InProcessShortcutMonitor monitor;
    std::vector<std::string> fired;
};

}  // namespace

TEST_F(InProcessMonitor, OneActionPerCombinationRunOnTheMainQueue) {
    EXPECT_TRUE(monitor.registerShortcut(kCommandS, record("first")));
    EXPECT_TRUE(monitor.registerShortcut(kCommandS, record("second")));  // replaces the first
    EXPECT_TRUE(monitor.registerShortcut(kCommandOptionD, record("d")));
    EXPECT_FALSE(monitor.registerShortcut({1, 0}, record("bare")));
    EXPECT_FALSE(monitor.registerShortcut({10, kCommand}, record("unknown key")));

    monitor.press(kCommandS);
    monitor.press({1, kCommand | 0x10000});  // Caps Lock does not count
    monitor.press({3, kCommand});            // not registered
    EXPECT_TRUE(fired.empty());              // not before the main queue runs
    mainQueue.pump();
    EXPECT_EQ(fired, (std::vector<std::string>{"second", "second"}));

    fired.clear();
    monitor.unregisterShortcut(kCommandS);
    monitor.press(kCommandS);
    monitor.press(kCommandOptionD);
    mainQueue.pump();
    EXPECT_EQ(fired, std::vector<std::string>{"d"});

    fired.clear();
    monitor.unregisterAllShortcuts();
    monitor.press(kCommandOptionD);
    mainQueue.pump();
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(monitor.isShortcutRegistered(kCommandOptionD));
}

TEST_F(InProcessMonitor, APressReachingOurWindowFiresOnceAndGoesNoFurther) {
    KeyTaker window;
    window.show();
    monitor.registerShortcut(kCommandS, record("s"));

    sendKey(window, Qt::Key_S, Qt::ControlModifier);
    sendKey(window, Qt::Key_S, Qt::ControlModifier, /*repeat=*/true);  // held down: no second firing
    sendKey(window, Qt::Key_D, Qt::ControlModifier);                   // not registered: the window's
    mainQueue.pump();
    EXPECT_EQ(fired, std::vector<std::string>{"s"});
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_D});

    // Suspended (a recorder records): the window gets the keys, nothing fires.
    fired.clear();
    monitor.suspend();
    monitor.suspend();
    monitor.resume();
    sendKey(window, Qt::Key_S, Qt::ControlModifier);
    monitor.press(kCommandS);
    mainQueue.pump();
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_D, Qt::Key_S}));

    // Registrations made while suspended hold once it ends.
    monitor.registerShortcut(kCommandOptionD, record("d"));
    monitor.resume();
    EXPECT_FALSE(monitor.isSuspended());
    monitor.press(kCommandOptionD);
    sendKey(window, Qt::Key_S, Qt::ControlModifier);
    mainQueue.pump();
    EXPECT_EQ(fired, (std::vector<std::string>{"d", "s"}));
}
