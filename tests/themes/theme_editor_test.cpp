// The theme editor offscreen: its rows and their geometry, the three kinds of edit and what
// they ask of the main window, the keys that reach the window, and its resize observation.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "platform/appkit/Events.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"
#include "themes/Globals.h"
#include "themes/ThemeCommands.h"
#include "themes/ThemeEditorTestSupport.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/ThemeRowControls.h"

namespace fs = std::filesystem;

namespace {

// These eight names come from two dictionaries, sizes and options, yet they stand in one
// alphabetical run. With forty colour keys before them they make the 48 rows the first table test
// expects.
const std::vector<std::string> kElementRows = {"Button Height Percentage", "Container Width Percentage",
                                               "Corner Radius Percentage", "Font Scale Percentage",
                                               "Glyph Scale",              "Padding Percentage",
                                               "Show Header",              "Show Presets"};

// The log a switch change must leave, compared entry by entry. The window grows by 1 and then
// shrinks by 1, so its size ends where it began; each step has its own live resize pair and its
// own menu reload.
const std::vector<std::string> kRelayout = {"live resize on",  "grow 1",         "resized", "live resize off",
                                            "reloadMainMenu",  "live resize on", "grow -1", "resized",
                                            "live resize off", "reloadMainMenu"};

// The well's colour, as the theme stores it.
fnd::Value storedEntry(const QColor& colour) { return fnd::Value(themeEntryForColour(colour)); }

// Sends a press or release of one Ctrl key as X reports it (the key's own keysym).
void sendControlKey(QWidget& target, QEvent::Type type, bool right) {
    // The modifiers give the state after the event: a press already counts Control as held, a
    // release no longer does.
    const Qt::KeyboardModifiers modifiers = type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier;
    // Qt::Key_Control is the same for both keys, so only the native values tell the sides apart:
    // scan code 37 with keysym 0xffe3 on the left, 105 with 0xffe4 on the right.
    QKeyEvent event(type, Qt::Key_Control, modifiers, right ? 105 : 37, right ? 0xffe4 : 0xffe3, 0);
    QApplication::sendEvent(&target, &event);
}

}  // namespace

TEST(ThemeEditorText, NumbersShowInTheirShortestFormAndOnlySizesParse) {
    // Whole numbers keep one decimal, so 90 reads "90.0". The last pair is a float widened to
    // double: 90.1f is not exactly 90.1, and the digits it really holds show up.
    for (const auto& [number, text] : std::vector<std::pair<double, std::string>>{
             {90, "90.0"}, {100, "100.0"}, {90.5, "90.5"}, {0.25, "0.25"}, {static_cast<double>(90.1f), "90.0999984741211"}}) {
        EXPECT_EQ(themeNumberText(number), text) << number;
    }
    // The whole text has to be a number above 0 and at most 1000, so trailing letters, surrounding
    // spaces and a decimal comma all fail. The last string is given its length of 2 because the
    // bare literal would end at the NUL and read as a plain "9".
    for (const std::string& refused : std::vector<std::string>{"", "abc", "90abc", " 90", "90 ", "0", "-3", "inf", "nan", "1e40", "1000.5", "9,5", std::string("9\0", 2)}) {
        EXPECT_EQ(themeNumberFromText(refused), std::nullopt) << refused;
    }
    // The parsed value is a float, so the expectation is 90.1f and not the double 90.1. The next
    // line shows that the upper limit of 1000 is itself accepted.
    EXPECT_EQ(themeNumberFromText("90.1"), 90.1f);
    EXPECT_EQ(themeNumberFromText("1000"), 1000.0f);
    EXPECT_EQ(themeNumberFromText("1e2"), 100.0f);
}

TEST_F(ThemeEditorTest, FortyColourKeysGiveFortyEightRowsColoursFirstThenTheElementKeys) {
    std::vector<std::string> colourKeys;
    // Counting down inserts the keys from 139 to 100, the reverse of the expected order, so the
    // table cannot pass by keeping insertion order. All the numbers have three digits, which makes
    // text order and number order agree.
    for (int i = 39; i >= 0; --i) {
        // One key the application never reads still gets its well.
        const std::string key = i == 7 ? "Unread Extra: Colour" : "Key " + std::to_string(100 + i) + ": Colour";
        // Each key gets its own first component, 0.975 for i = 39 and 0.5 for i = 20, so a well
        // that shows another row's colour is noticed.
        currentTheme()[key] = entry(i / 40.0, 0.5, 1.0, 1.0);
        colourKeys.push_back(key);
    }
    currentTheme()["Element Sizes"] = shippedSizes();
    currentTheme()["Element Options"] = shippedOptions();
    // Plain string order puts "Unread Extra: Colour" after every "Key ..." name, so it is expected
    // as the fortieth row.
    std::sort(colourKeys.begin(), colourKeys.end());

    ThemeModificationTable table;
    table.reloadData();
    EXPECT_EQ(table.numberOfRows(), 48);
    std::vector<std::string> expected = colourKeys;
    expected.insert(expected.end(), kElementRows.begin(), kElementRows.end());
    EXPECT_EQ(table.themeKeys, expected);
    ASSERT_EQ(table.containerViews.size(), 48u);
    for (const auto& key : colourKeys) {
        auto* well = control<myColorWell>(table, key);
        ASSERT_NE(well, nullptr) << key;
        EXPECT_EQ(well->elementName, key);
        EXPECT_EQ(well->color(), colourFromThemeEntry(*currentTheme()[key].dictionary())) << key;
    }
    // Reloading starts the row list afresh.
    table.reloadData();
    // Still 48 and not 96: the containers of the earlier load have to leave the list before new
    // ones are added.
    EXPECT_EQ(table.containerViews.size(), 48u);
    EXPECT_EQ(table.cells().size(), 48u);
}

TEST_F(ThemeEditorTest, EachRowHoldsItsLabelAndTheControlForItsEntry) {
    currentTheme() = smallTheme();
    currentTheme()["Theme Author"] = "Ann";                  // text: a label, no well
    currentTheme()["Empty Thing: Colour"] = fnd::Dictionary();  // transparent well
    auto sizes = shippedSizes();
    sizes.erase("Glyph Scale");  // a missing size: a label only
    // 87.5 differs from the shipped value and has an exact binary form, so the field must show
    // exactly "87.5".
    sizes["Font Scale Percentage"] = 87.5;
    currentTheme()["Element Sizes"] = sizes;
    currentTheme()["Element Options"] = fnd::Dictionary{{"Show Header", false}, {"Show Presets", true}};

    ThemeModificationTable table;
    table.reloadData();
    // The width of the single column. Controls end flush with its right edge, so a 20 wide well or
    // switch starts at 465 - 20 = 445.
    const int w = 465;
    for (QWidget* container : table.containerViews) {
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->geometry(), QRect(0, 0, w, 20));
        auto* label = container->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->x(), 5);
    }
    auto* well = control<myColorWell>(table, "Main Menu Backing: Colour");
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->geometry(), QRect(w - 20, 0, 20, 20));
    EXPECT_EQ(control<myColorWell>(table, "Empty Thing: Colour")->color().alpha(), 0);
    EXPECT_EQ(control<myColorWell>(table, "Theme Author"), nullptr);
    EXPECT_EQ(control<QLabel>(table, "Theme Author")->text(), "Theme Author");

    auto* font = control<myEditableValue>(table, "Font Scale Percentage");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->text(), "87.5");
    EXPECT_EQ(font->elementName, "Font Scale Percentage");
    EXPECT_EQ(font->asociatedTable, &table);
    // QRect::right() is x + width - 1, so one is added to get the true right edge. Only that edge
    // is fixed, because the field's width depends on its text and font.
    EXPECT_EQ(font->geometry().right() + 1, w);
    EXPECT_GT(font->width(), QFontMetrics(font->font()).horizontalAdvance("87.5") + 5);
    EXPECT_EQ(control<myEditableValue>(table, "Container Width Percentage")->text(), "90.0");
    EXPECT_EQ(control<myEditableValue>(table, "Glyph Scale"), nullptr);
    EXPECT_NE(control<QLabel>(table, "Glyph Scale"), nullptr);

    auto* header = control<mySwitch>(table, "Show Header");
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->isChecked());
    // The switch has no text of its own, since the row's label already names it.
    EXPECT_TRUE(header->text().isEmpty());
    EXPECT_EQ(header->geometry(), QRect(w - 20, 0, 20, 20));
    EXPECT_TRUE(control<mySwitch>(table, "Show Presets")->isChecked());

    // Asking for a column by any other identifier must give no view, even for a row that exists.
    EXPECT_EQ(table.viewFor({"columnTwo", 465, false}, 0), nullptr);
    EXPECT_EQ(table.columnOne.identifier, "columnOne");
    EXPECT_FALSE(table.columnOne.headerCellEnabled);
}

TEST_F(ThemeEditorTest, ATypedSizeIsStoredOnlyWhenItIsOneAndTheRowsShowTheStoredValue) {
    currentTheme() = smallTheme();
    ThemeModificationTable table;
    // Each pair is the typed text and the size stored afterwards. 100 is the shipped padding, so
    // it marks a refused entry; "90.1" comes back as the widened float because the parser returns
    // a float.
    const std::vector<std::pair<std::string, double>> cases = {
        {"", 100},    {"abc", 100},  {"90abc", 100}, {" 90", 100},  {"0", 100},   {"-3", 100},
        {"inf", 100}, {"nan", 100},  {"1e40", 100},  {"90.1", static_cast<double>(90.1f)}, {"1000", 1000},
        {"0.5", 0.5}};
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        // Every case starts from the shipped sizes again, or a refused text would be compared with
        // whatever the previous case had stored.
        currentTheme()["Element Sizes"] = shippedSizes();
        table.reloadData();
        auto* field = control<myEditableValue>(table, "Padding Percentage");
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromStdString(typed));
        // Ends the edit directly, with no focus change or Return key, so only the field's own
        // handling is tested here.
        field->textDidEndEditing();
        EXPECT_TRUE(take().empty());  // the rebuild waits for the main queue
        mainQueue.pump();
        EXPECT_EQ(currentTheme()["Element Sizes"].find("Padding Percentage")->asDouble(), stored);
        // The field is looked up again because the pumped reload rebuilds the rows. After a
        // refused "abc" the new field shows "100.0", not the typed text.
        EXPECT_EQ(control<myEditableValue>(table, "Padding Percentage")->text().toStdString(), themeNumberText(stored));
        // The menu is reloaded once in every case, including those where the typed text was
        // refused.
        EXPECT_EQ(take(), std::vector<std::string>{"reloadMainMenu"});
    }
}

TEST_F(ThemeEditorTest, ASwitchClickStoresItsStateThenReloadsAndRelaysTheMainWindowOut) {
    currentTheme() = smallTheme();
    ThemeModificationTable table;
    table.resize(465, 300);
    table.reloadData();
    table.show();
    auto* header = control<mySwitch>(table, "Show Header");
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton);
    // The new state is in the theme as soon as the click returns; only the reload and the relayout
    // wait for the main queue.
    EXPECT_EQ(*currentTheme()["Element Options"].find("Show Header"), fnd::Value(false));
    EXPECT_TRUE(take().empty());
    mainQueue.pump();
    EXPECT_EQ(take(), kRelayout);
    // The earlier pointer belongs to the rows from before the reload, so the switch is fetched
    // afresh before it is read.
    auto* reloaded = control<mySwitch>(table, "Show Header");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->isChecked());
}

// Puts a full ThemeCommands, with its table and panel, on the small theme. The theme is set before
// the commands are made, and the commands are destroyed before the base fixture tears down, so the
// widgets never outlive the state they work on.
class ThemeEditorWindowTest : public ThemeEditorTest {
protected:
    void SetUp() override {
        ThemeEditorTest::SetUp();
        currentTheme() = smallTheme();
        commands = std::make_unique<ThemeCommands>();
        editor = commands->ThemeModificationPanel;
    }
    void TearDown() override {
        commands.reset();
        ThemeEditorTest::TearDown();
    }

    ThemeModificationTable& table() { return *commands->ThemeModificationTable; }
    // Reads the theme back from disk on each call, which is how the tests tell a saved edit from
    // one that is only in memory. If the file is missing, operator[] yields an empty dictionary
    // and the comparison fails without throwing.
    fnd::Dictionary themeFile() { return loadThemes()["Modern"]; }

    std::unique_ptr<ThemeCommands> commands;
    // Borrowed from the commands and not owned here, so it must not be used once they have been
    // reset.
    ThemeModifierWindow* editor = nullptr;
};

TEST_F(ThemeEditorWindowTest, TheEditorFloatsFitsItsColumnAndObservesItsResizeOnceWhileOpen) {
    EXPECT_EQ(editor->level(), 0);
    // Several rounds are needed because an observation left behind by a close, or added twice by
    // an open, would show in the count of the next round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        commands->openThemModificationPanel();
        commands->openThemModificationPanel();  // opened twice: still one observation
        ASSERT_TRUE(editor->isVisible());
        EXPECT_TRUE(themeEditorIsOpen());
        EXPECT_EQ(editor->level(), ThemeModifierWindow::kFloatingWindowLevel);
        EXPECT_TRUE(editor->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(editor->resizeObservationCount(), 1u);
        EXPECT_TRUE(editor->windowResized);
        // The visible part of the table must hold the full 465 wide column, or the controls at its
        // right edge would be cut off.
        EXPECT_GE(table().viewport()->width(), 465);

        // While open, a resize lays the rows out at the new width.
        editor->resize(editor->width() + 40, editor->height());
        // Measured after the resize, so the expected position follows the width the table really
        // got and not an assumed gain of 40.
        const int w = table().viewport()->width();
        EXPECT_EQ(control<myColorWell>(table(), "Main Menu Backing: Colour")->x(), w - 20);

        commands->cancelThemeModification(nullptr);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_FALSE(themeEditorIsOpen());
        EXPECT_EQ(editor->resizeObservationCount(), 0u);
        EXPECT_FALSE(editor->windowResized);
        // Closed, a resize changes nothing.
        editor->resize(editor->width() - 40, editor->height());
        // w is still the width from before the close, so the well must stand where the last open
        // layout put it although the editor is now 40 narrower.
        EXPECT_EQ(control<myColorWell>(table(), "Main Menu Backing: Colour")->x(), w - 20);
    }
}

TEST_F(ThemeEditorWindowTest, LeftCommandWClosesAndWritesTheThemeWithItsEdits) {
    commands->openThemModificationPanel();
    // The edit goes straight into the theme, past the wells, so a matching file later shows that
    // closing saves the current theme as a whole.
    currentTheme()["Main Menu Backing: Colour"] = entry(0.9, 0.8, 0.7, 1.0);
    // Flags exactly 0x100108 with W close; the right Command key, Shift, another key do not.
    for (const auto& [flags, keyCode] : std::vector<std::pair<appkit::EventModifierFlags, std::uint16_t>>{
             {0x100110, 13}, {0x100118, 13}, {0x120108, 13}, {0x100108, 12}, {0x100100, 13}, {0x100, 13}}) {
        editor->keyDown({appkit::EventType::keyDown, keyCode, flags});
        EXPECT_TRUE(editor->isVisible()) << std::hex << flags << " " << keyCode;
    }
    // None of the refused keys may have saved anything; the file appears only with the close
    // below.
    EXPECT_FALSE(fs::exists(themesFolderPath() / "Modern.plist"));
    editor->keyDown({appkit::EventType::keyDown, 13, 0x100108});
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(themeEditorIsOpen());
    EXPECT_EQ(themeFile(), currentTheme());
}

TEST_F(ThemeEditorWindowTest, KeyPressesTellTheLeftCommandKeyFromTheRightAndNumberFieldsKeepTheirTyping) {
    // The bridge has to be in place before any key is sent, since the steps below send Qt key
    // events where the previous test called keyDown directly.
    appkit::installQtEventBridge();
    commands->openThemModificationPanel();

    // Typing reaches the field; Return ends the edit.
    auto* field = control<myEditableValue>(table(), "Padding Percentage");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // With the old text selected, typing replaces it; otherwise "120" would be added to the
    // "100.0" already there.
    field->selectAll();
    QTest::keyClicks(field, "120");
    QTest::keyClick(field, Qt::Key_Return);
    mainQueue.pump();
    EXPECT_EQ(*currentTheme()["Element Sizes"].find("Padding Percentage"), fnd::Value(120.0));
    EXPECT_TRUE(editor->isVisible());

    // Shift held, or the right Ctrl key: the editor stays.
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(editor->isVisible());
    // The W press that follows carries only ControlModifier, which says nothing about the side.
    // The side has to be remembered from this earlier event.
    sendControlKey(*editor, QEvent::KeyPress, true);
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(editor->isVisible());
    // Without this release the right key would still count as held when the left one is pressed
    // further down, and both together do not close the editor.
    sendControlKey(*editor, QEvent::KeyRelease, true);

    // Any other key that reaches the window stops there.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    // A Qt event starts out accepted. Clearing that first means the later check can only pass if
    // the window itself took the key.
    other.ignore();
    QApplication::sendEvent(editor, &other);
    EXPECT_TRUE(other.isAccepted());
    EXPECT_TRUE(editor->isVisible());

    // The left Ctrl key closes it, also from inside a number field.
    field = control<myEditableValue>(table(), "Padding Percentage");
    // Ctrl goes to the window and W to the field, so the shortcut must work although the two keys
    // reach different widgets.
    sendControlKey(*editor, QEvent::KeyPress, false);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    // Sent even though the editor is closed by now, so that no Ctrl key is left held for whatever
    // runs next in this process.
    sendControlKey(*editor, QEvent::KeyRelease, false);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(themeFile(), currentTheme());
}

TEST_F(ThemeEditorWindowTest, TheTitleBarCloseEndsInTheSameSavedState) {
    commands->openThemModificationPanel();
    // QWidget::close() takes the route of the title bar button, which passes through neither
    // keyDown nor cancelThemeModification in this test.
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(themeEditorIsOpen());
    EXPECT_EQ(editor->resizeObservationCount(), 0u);
    EXPECT_EQ(themeFile(), currentTheme());
}

TEST_F(ThemeEditorWindowTest, TheEditorOpensBesideTheMainWindowWhollyOnTheScreenAsATitledWindow) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Theme Editor"));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto* main = dynamic_cast<FakeMainWindow*>(mainWindowPort());
    ASSERT_NE(main, nullptr);
    // Main windows in Qt's geometry: at the screen's top right, at its top left, low on the left.
    struct Case {
        const char* name;
        QRect window;
        bool shown;
    };
    const int w = 250;
    const std::vector<Case> cases = {
        {"top right", QRect(area.right() + 1 - w, area.top(), w, 300), true},
        {"top left", QRect(area.left(), area.top() + 30, w, 300), true},
        {"low on the left", QRect(area.left(), area.bottom() - 100, w, 80), true},
        {"hidden", QRect(area.left(), area.top(), w, 300), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mainWindowVisible = c.shown;
        // The fake window keeps its frame in AppKit coordinates, where y grows upwards, so the Qt
        // rectangle is converted with the height of the primary screen.
        main->windowFrame = appkit::frameForQtGeometry(c.window, appkit::primaryScreenHeight(), false);
        commands->openThemModificationPanel();
        const QRect frame = editor->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        if (!c.shown) {
            // Centring may miss by one pixel, because the centre of a rectangle with an even side
            // is rounded to a whole number.
            EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
            EXPECT_NEAR(frame.center().y(), area.center().y(), 1);
        } else {
            EXPECT_FALSE(frame.intersects(c.window));
            // A gap of exactly 8 on one side or the other: with the main window's left edge at
            // 100, an editor to its left covers pixels up to 91.
            EXPECT_TRUE(frame.right() + 1 + 8 == c.window.left() || c.window.right() + 1 + 8 == frame.left());
            // Level with the main window's top, unless that would take it off the screen.
            EXPECT_EQ(frame.top(), std::min(c.window.top(), area.bottom() + 1 - frame.height()));
        }
        // A moved editor stays where it was put while it is open.
        editor->move(frame.topLeft() + QPoint(-5, 5));
        commands->openThemModificationPanel();
        EXPECT_EQ(editor->frameGeometry().topLeft(), frame.topLeft() + QPoint(-5, 5));
        // Closing lets the next case place the editor anew; while it stays open, another open call
        // leaves it where it is.
        commands->cancelThemeModification(nullptr);
    }
}

TEST_F(ThemeEditorWindowTest, PanelColoursApplyOnlyWhileBothWindowsShowTheWellActionsAlways) {
    commands->openThemModificationPanel();
    const std::string key = "Main Menu Backing: Colour";
    auto* well = control<myColorWell>(table(), key);
    ASSERT_NE(well, nullptr);
    // A copy of the entry, kept to show later that the theme did not change while the main window
    // was hidden.
    const fnd::Value before = currentTheme()[key];

    QTest::mouseClick(well, Qt::LeftButton);
    QColorDialog* panel = myColorWell::colorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_FALSE(panel->isModal());
    EXPECT_TRUE(well->isActive());
    EXPECT_TRUE(well->observesColor());
    EXPECT_TRUE(well->ThemeMenuObserver);
    // Compared as 8-bit RGBA, so a difference in how the two colours hold their components does
    // not matter.
    EXPECT_EQ(panel->currentColor().rgba(), well->color().rgba());
    EXPECT_TRUE(take().empty());  // opening the panel changes nothing

    // The main window hidden: the well follows the panel, the theme does not.
    const QColor first = QColor::fromRgbF(0.2, 0.4, 0.6, 1.0);
    panel->setCurrentColor(first);
    EXPECT_EQ(well->color(), first);
    EXPECT_EQ(currentTheme()[key], before);
    EXPECT_TRUE(take().empty());

    // Both visible: each panel colour is stored.
    mainWindowVisible = true;
    const QColor second = QColor::fromRgbF(0.8, 0.6, 0.4, 1.0);
    panel->setCurrentColor(second);
    // The expected colour is read back from the panel, so any rounding done by the dialog is the
    // same on both sides.
    EXPECT_EQ(well->color(), panel->currentColor());
    EXPECT_EQ(currentTheme()[key], storedEntry(panel->currentColor()));
    EXPECT_EQ(take(), std::vector<std::string>{"reloadMainMenu"});

    // The well's actions apply whatever is visible; a colour of another model is stored by its
    // RGB components.
    mainWindowVisible = false;
    // This HSV colour is about red 1.0, green 0 and blue 0.6. Storing its raw components would put
    // the hue, 0.9, where red belongs, and the check on "R" would fail.
    const QColor third = QColor::fromHsvF(0.9, 1.0, 1.0, 0.5);
    well->changeColor(third);
    const fnd::Value rgb = storedEntry(third.toRgb());
    EXPECT_EQ(currentTheme()[key], rgb);
    EXPECT_DOUBLE_EQ(*rgb.find("R")->real(), third.toRgb().redF());
    EXPECT_EQ(take(), std::vector<std::string>{"reloadMainMenu"});
    auto* other = control<myColorWell>(table(), "Preset Button Colour: Open");
    // The second well takes its colour from the first and must store the same entry under its own
    // key, with a menu reload of its own.
    other->takeColorFrom(*well);
    EXPECT_EQ(currentTheme()["Preset Button Colour: Open"], rgb);
    EXPECT_EQ(take(), std::vector<std::string>{"reloadMainMenu"});

    // Closed, the panel goes with the editor and no well follows it into the theme.
    commands->cancelThemeModification(nullptr);
    EXPECT_FALSE(well->ThemeMenuObserver);
    EXPECT_FALSE(well->observesColor());
    EXPECT_FALSE(well->isActive());
    EXPECT_FALSE(panel->isVisible());
    // The main window is made visible again so that the closed editor is the only reason left for
    // the theme to stay unchanged.
    mainWindowVisible = true;
    panel->setCurrentColor(first);
    EXPECT_EQ(currentTheme()[key], rgb);
    EXPECT_TRUE(take().empty());

    // The editor may go while a well still observes it (the sanitizer build checks the order).
    commands->openThemModificationPanel();
    QTest::mouseClick(control<myColorWell>(table(), key), Qt::LeftButton);
    // The editor is destroyed while its panel is open and a well is active; the shared panel must
    // go too. TearDown then resets an empty pointer, which does nothing.
    commands.reset();
    EXPECT_EQ(myColorWell::colorPanel(), nullptr);
}
