/*
 * Checks how Qt keys become the characters of a key event, and how installed handlers share such
 * events. The mapping needs no application object, but installing and dispatching do, so the last
 * test builds its own QCoreApplication on the stack. A handler returns true to take the key, which
 * ends the dispatch and becomes its result.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "platform/appkit/KeyEventHandlers.h"

using namespace appkit;

// Qt::Key_A is 0x41, the capital letter, so the mapping lowers it unless Shift is held; 0x0416
// becomes 0x0436 in the same way. Keys that type nothing give an empty string.
TEST(KeyEventHandlers, GiveWhatAKeyTypesWithoutModifiersButShift) {
    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::u16string characters;
    };
    const std::vector<Row> rows{
        {Qt::Key_Up, Qt::NoModifier, u"\uF700"},
        {Qt::Key_Down, Qt::ControlModifier, u"\uF701"},
        {Qt::Key_Left, Qt::NoModifier, u"\uF702"},
        {Qt::Key_Right, Qt::AltModifier, u"\uF703"},
        {Qt::Key_F3, Qt::NoModifier, u"\uF706"},
        {Qt::Key_Delete, Qt::NoModifier, u"\uF728"},
        {Qt::Key_Return, Qt::NoModifier, u"\r"},
        {Qt::Key_Escape, Qt::NoModifier, u"\x1b"},
        {Qt::Key_Backspace, Qt::NoModifier, u"\x7f"},
        {Qt::Key_A, Qt::ControlModifier, u"a"},  // not the control character Qt's text gives
        {Qt::Key_A, Qt::ShiftModifier, u"A"},
        {Qt::Key_Exclam, Qt::ShiftModifier, u"!"},
        {Qt::Key_Space, Qt::NoModifier, u" "},
        {static_cast<Qt::Key>(0x0416), Qt::NoModifier, u"\u0436"},  // Cyrillic, another layout
        {static_cast<Qt::Key>(0x1F600), Qt::NoModifier, u"\U0001F600"},
        {Qt::Key_Shift, Qt::ShiftModifier, u""},
        {Qt::Key_unknown, Qt::NoModifier, u""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(charactersIgnoringModifiersForQtKey(row.key, row.modifiers), row.characters) << row.key;
    }
}

TEST(KeyEventHandlers, NeedTheApplicationObject) {
    // The refusals below depend on there being no application, so a test that leaves one alive
    // must not run earlier in the same process.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(hasEventDispatcherTarget());
    EXPECT_FALSE(installKeyEventHandler([](const Event&) { return true; }));
    EXPECT_FALSE(dispatchKeyEventToHandlers({}));
}

TEST(KeyEventHandlers, RunNewestFirstUntilOneTakesTheKey) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    std::vector<std::string> calls;
    KeyEventHandlerRef second{};
    const auto first = installKeyEventHandler([&](const Event& e) {
        calls.push_back("first");
        return e.keyCode == KeyCode::downArrow;
    });
    second = *installKeyEventHandler([&](const Event& e) {
        calls.push_back("second");
        if (e.keyCode == KeyCode::escape) removeKeyEventHandler(*first);  // takes effect at once
        return false;
    });
    ASSERT_TRUE(first);

    Event down;
    down.keyCode = KeyCode::downArrow;
    EXPECT_TRUE(dispatchKeyEventToHandlers(down));
    Event escape;
    escape.keyCode = KeyCode::escape;
    // The second handler runs first and removes the first one during this dispatch, so the first
    // must not be called even though the dispatch had already begun.
    EXPECT_FALSE(dispatchKeyEventToHandlers(escape));
    EXPECT_FALSE(dispatchKeyEventToHandlers(down));
    removeKeyEventHandler(second);
    removeKeyEventHandler(second);
    EXPECT_FALSE(dispatchKeyEventToHandlers(down));
    // The first down arrow reaches both handlers, escape and the next down arrow only the second,
    // and the last down arrow none.
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first", "second", "second"}));
}
