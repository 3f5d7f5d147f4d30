/*
 * Drives a row's title field through a whole rename: it rests as a label, opens on a double-click
 * or on startEditing(), and ends in a commit, a refusal or a cancel. Keys go to whichever widget
 * holds the keyboard, and the row logs its callbacks in calls. The effects outside the row are
 * judged by the messages sent, the stored preset file and the window rebuilds. Delayed steps are
 * run by moving main forward with advance(), which lets a test stop just before or just after one.
 * Loops that use listedRow() empty the button list after each pass.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "model/PluginSettings.h"
#include "model/PresetManager.h"
#include "platform/appkit/QtAttributedString.h"
#include "shell/vxModelController.h"
#include "themes/BlankTextField.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeWidgetTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

// The helpers differ in what they remember. sent() uses up what it reports, so a second call shows
// only later messages, while rebuilds() keeps counting until windowDrawn() clears the log.
class BlankTextFieldTest : public ThemeWidgetTest {
protected:
    // The path is worked out from the preset's name at the moment of the call, so a check made
    // after a rename looks for the file under the name the preset has by then.
    std::filesystem::path presetFile() const {
        return std::filesystem::path(libraryPath()) / presetsFolderPath() / (preset->name + ".plist");
    }
    // The names of the messages the engine received since the last look.
    std::vector<std::string> sent() {
        std::vector<std::string> names;
        for (const auto& message : link.newlySent()) names.push_back(message->type);
        return names;
    }
    // How often the model controller rebuilt the main window.
    int rebuilds() const {
        return static_cast<int>(std::count(neighbours.calls.begin(), neighbours.calls.end(), "reloadMainMenu"));
    }
    // The model controller has just drawn the main window: from here an unforced refresh
    // rebuilds nothing the rename leaves as it was, a forced one rebuilds it.
    void windowDrawn() {
        // The forced refresh logs a rebuild of its own, so the log is emptied after it and not
        // before; rebuilds() then starts from 0.
        modelController().refresh(true);
        neighbours.calls.clear();
    }
};

}  // namespace

// doubleClickable starts out false, so a double-click edits a title only where that has been
// switched on.
TEST_F(BlankTextFieldTest, RestsAsAPlainLabelThatDrawsItsText) {
    FakeRow row;
    row.field->setStringValue("Old");
    EXPECT_FALSE(row.field->isEditable());
    EXPECT_FALSE(row.field->isSelectable());
    EXPECT_FALSE(row.field->doubleClickable);
    EXPECT_EQ(row.field->focusPolicy(), Qt::NoFocus);
    // A field never edited has made no line edit: thousands of rows make none.
    EXPECT_EQ(row.field->findChild<QLineEdit*>(), nullptr);

    // Sized to fit, it is as wide as the text plus the two-point pads.
    row.field->setAttributedStringValue({"Old", appkit::Font::systemFont(13), appkit::Color{1, 0, 0, 1}, nullptr});
    row.field->sizeToFit();
    // Only the width grows, by 2 + 2 = 4; the height stays that of the measured text.
    EXPECT_EQ(row.field->size(), appkit::fittedSize(row.field->attributedStringValue(), QFont()) + QSize(4, 0));
    EXPECT_EQ(row.field->stringValue(), "Old");
    QImage image(row.field->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    row.field->render(&image);
    // Counts strongly red pixels only, because the smoothed edges of the letters blend into the
    // white. More than 10 of them means that the strokes took the string's own colour and not the
    // palette's.
    int red = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            red += pixel.red() > 200 && pixel.green() < 120 && pixel.blue() < 120;
        }
    }
    EXPECT_GT(red, 10);
}

// The text is red and the placeholder blue, so the colour of the ink tells which of the two was
// drawn.
TEST_F(BlankTextFieldTest, AnEmptyFieldDrawsItsPlaceholderOrNothing) {
    const appkit::AttributedString placeholder{"Name...", appkit::Font::systemFont(13), appkit::Color{0, 0, 1, 1}, nullptr};
    struct Case {
        const char* what;
        std::string text;
        bool withPlaceholder;
        bool inked;
    };
    const Case cases[] = {
        {"a text", "Old", false, true},
        {"a text over its placeholder", "Old", true, true},
        {"no text, a placeholder", "", true, true},
        {"no text and no placeholder", "", false, false},
    };
    for (const auto& c : cases) {
        FakeRow row;
        if (c.withPlaceholder) row.field->setPlaceholderAttributedString(placeholder);
        row.field->setAttributedStringValue({c.text, appkit::Font::systemFont(13), appkit::Color{1, 0, 0, 1}, nullptr});
        row.field->resize(80, 24);
        QImage image(row.field->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the field's background
        // first, so every pixel that is no longer white was painted by the field itself.
        row.field->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // over what lies below
        int ink = 0, blue = 0;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                ink += pixel != QColor(Qt::white);
                blue += pixel.blue() > 200 && pixel.red() < 120;
            }
        }
        // The two ink checks together leave no middle ground: a count from 1 to 10 fails whether
        // ink is expected or not. An empty field must therefore leave the image untouched, not
        // merely almost clear.
        EXPECT_EQ(ink > 10, c.inked) << c.what;
        EXPECT_EQ(ink == 0, !c.inked) << c.what;
        // Blue is expected only for an empty text with a placeholder. In the second case both are
        // set, and the placeholder has to give way completely.
        EXPECT_EQ(blue > 10, c.text.empty() && c.withPlaceholder) << c.what;
    }
}

// Follows one rename from the double-click to the stored file. The field opens empty and keeps the
// old title in preEditText, which is what an empty commit or a cancel can go back to.
TEST_F(BlankTextFieldTest, ADoubleClickOpensAnEmptyFieldAndReturnCommitsThroughTheRow) {
    auto row = listedRow();
    startByDoubleClick(*row);
    EXPECT_TRUE(row->field->doubleClickEditing);
    EXPECT_TRUE(row->field->isEditable());
    EXPECT_EQ(row->field->stringValue(), "");
    EXPECT_EQ(row->field->preEditText, "Old");
    EXPECT_TRUE(row->field->myDelegate.expired());  // a double-click names no delegate
    EXPECT_EQ(row->calls, (Calls{"began", "show cancel"}));
    // An assertion that stops the test, because the key events below are sent to keyboard() and
    // would mean nothing if the field's own line edit did not hold it.
    ASSERT_EQ(keyboard(), row->field->findChild<QLineEdit*>());

    // Any script and length goes to the row as typed.
    const std::string name = "Vocal \u2013 \u540d\u524d " + std::string(300, 'x');
    // One press with the whole text, as an input method commits it.
    QTest::sendKeyEvent(QTest::Click, keyboard(), Qt::Key_unknown, QString::fromStdString(name), Qt::NoModifier);
    QTest::keyClick(keyboard(), Qt::Key_Return);
    // The order matters as much as the entries: editing has ended before the row is asked to
    // commit, and the title is updated before the row hears that the rename is finished.
    EXPECT_EQ(row->calls, (Calls{"began", "show cancel", "hide cancel", "ended", "commit " + name,
                                 "updateTitle " + name + " in field indented", "finished"}));
    EXPECT_EQ(row->_title, name);
    EXPECT_EQ(row->field->stringValue(), name);
    EXPECT_FALSE(row->field->doubleClickEditing);
    EXPECT_FALSE(row->field->isEditable());
    EXPECT_EQ(row->field->geometry(), row->rect());
    EXPECT_EQ(sent(), (std::vector<std::string>{"Preset.GUI.Update"}));
    EXPECT_TRUE(std::filesystem::exists(presetFile()));
    EXPECT_EQ(rebuilds(), 1);  // the window, never drawn, is drawn
}

// Return on an untouched editor commits the empty string it opened with. The old name takes its
// place before the row sees it, and the rest of the commit runs as for any other name.
TEST_F(BlankTextFieldTest, AnEmptyCommitRestoresTheOldNameAndStillSendsAndStores) {
    auto row = listedRow();
    startByDoubleClick(*row);
    QTest::keyClick(keyboard(), Qt::Key_Return);
    EXPECT_EQ(row->field->stringValue(), "Old");
    EXPECT_EQ(row->_title, "Old");
    // Entries 0 to 3 are began, show cancel, hide cancel and ended, so the commit is entry 4. at()
    // throws if the log is shorter, which fails the test instead of reading past the end.
    EXPECT_EQ(row->calls.at(4), "commit Old");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Preset.GUI.Update"}));
    EXPECT_TRUE(std::filesystem::exists(presetFile()));
}

TEST_F(BlankTextFieldTest, TabAndLosingTheFocusCommitEscapeRestores) {
    struct Case {
        const char* name;
        // Ends the editing in the way the case names. It is handed the second line edit, which
        // only the focus case uses.
        std::function<void(QWidget* other)> end;
        std::string shown;
        bool cancelled;
    };
    const Case cases[] = {
        {"Tab", [](QWidget*) { QTest::keyClick(keyboard(), Qt::Key_Tab); }, "Typed", false},
        {"focus elsewhere", [](QWidget* other) { other->setFocus(Qt::MouseFocusReason); }, "Typed", false},
        {"Escape", [](QWidget*) { QTest::keyClick(keyboard(), Qt::Key_Escape); }, "Old", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = listedRow();
        // Has to come before the editing starts: on a window never drawn even an unforced refresh
        // rebuilds, and the 0 expected after a commit could not be told from that.
        windowDrawn();
        auto* other = new QLineEdit(row.get());
        other->move(0, 30);
        other->show();
        startByDoubleClick(*row);
        QTest::keyClicks(keyboard(), "Typed");
        c.end(other);
        EXPECT_EQ(row->field->stringValue(), c.shown);
        EXPECT_EQ(row->_title, c.shown);
        EXPECT_FALSE(row->field->doubleClickEditing);
        EXPECT_FALSE(row->field->isEditable());
        EXPECT_EQ(row->calls.back(), c.cancelled ? "cancelled" : "finished");
        EXPECT_EQ(rebuilds(), c.cancelled ? 1 : 0);  // only a cancelled rename forces its refresh
        // A cancel sends the update just as a commit does, exactly once, so listeners also hear of
        // a rename that changed nothing.
        EXPECT_EQ(sent(), (std::vector<std::string>{"Preset.GUI.Update"}));
        // Empties the list so that this pass's row is not still listed while the next case runs.
        neighbours.presets->buttons.clear();
    }
}

// A hidden editor that kept the keyboard would take every later key from the window: Escape
// would no longer close it.
TEST_F(BlankTextFieldTest, TheEndOfEditingGivesTheKeyboardBackAsItFoundIt) {
    struct Case {
        const char* name;
        bool focusedBefore;  // a line edit beside the field had the keyboard; else nothing had
        std::function<void(FakeRow&)> end;
    };
    // Plays a refusal to its end: the row turns the name down, the warning stands for 1.3 seconds,
    // and only then does the editing close and the keyboard go back.
    const auto refuse = [this](FakeRow& row) {
        row.refused = {"Taken"};
        QTest::keyClick(keyboard(), Qt::Key_Return);
        main.advance(1.3);
    };
    const Case cases[] = {
        {"Return", false, [](FakeRow&) { QTest::keyClick(keyboard(), Qt::Key_Return); }},
        {"Escape", false, [](FakeRow&) { QTest::keyClick(keyboard(), Qt::Key_Escape); }},
        {"refused", false, refuse},
        {"Return, a line edit focused before", true, [](FakeRow&) { QTest::keyClick(keyboard(), Qt::Key_Return); }},
        {"refused, a line edit focused before", true, refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = listedRow();
        // Stays null when nothing had the keyboard before, so the single comparison at the end
        // covers both kinds of case.
        QLineEdit* other = nullptr;
        if (c.focusedBefore) {
            other = new QLineEdit(row.get());
            other->move(0, 30);
            other->show();
            // Qt gives the keyboard focus only to a widget in the active window, so the row is
            // activated before the line edit asks for it.
            QApplication::setActiveWindow(row.get());
            other->setFocus(Qt::OtherFocusReason);
        }
        startByDoubleClick(*row);
        QTest::keyClicks(keyboard(), "Taken");
        ASSERT_EQ(keyboard(), row->field->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly));
        c.end(*row);
        EXPECT_FALSE(row->field->isEditable());
        EXPECT_EQ(keyboard(), other) << "none: the window takes the keys again";
        neighbours.presets->buttons.clear();
    }
}

// A refusal keeps the field in edit mode while the warning shows. Nothing is sent or stored until
// the warning ends, and it ends as a cancel, which then sends and stores under the old name.
TEST_F(BlankTextFieldTest, ARefusedNameShowsTheWarningThenTheOldNameComesBack) {
    auto row = listedRow();
    row->refused = {"Taken"};
    startByDoubleClick(*row);
    QTest::keyClicks(keyboard(), "Taken");
    QTest::keyClick(keyboard(), Qt::Key_Return);
    EXPECT_EQ(row->field->stringValue(), "Name Taken!");
    EXPECT_TRUE(row->field->isEditable());
    EXPECT_EQ(row->_title, "Old");
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(std::filesystem::exists(presetFile()));

    // Pins the length of the warning from both sides: at 1.29 seconds it still shows, and 0.01
    // later, at 1.30, the old name is back.
    main.advance(1.29);
    EXPECT_EQ(row->field->stringValue(), "Name Taken!");
    main.advance(0.01);
    EXPECT_EQ(row->field->stringValue(), "Old");
    EXPECT_EQ(row->_title, "Old");
    EXPECT_FALSE(row->field->isEditable());
    EXPECT_EQ(row->calls.back(), "cancelled");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Preset.GUI.Update"}));
    EXPECT_TRUE(std::filesystem::exists(presetFile()));
}

// Two steps outlive the call that scheduled them: the end of the warning and the move of the focus
// into the editor. Each is left pending here while its row is destroyed.
TEST_F(BlankTextFieldTest, TheDelayedStepsDoNothingOnceTheFieldIsGone) {
    auto row = listedRow();
    row->refused = {"Taken"};
    startByDoubleClick(*row);
    QTest::keyClicks(keyboard(), "Taken");
    QTest::keyClick(keyboard(), Qt::Key_Return);
    // The list is emptied as well as the test's own pointer reset, since a row still held by
    // either would keep the field alive and the delayed step would find it.
    neighbours.presets->buttons.clear();
    row.reset();
    main.advance(1.3);
    // The end of the warning normally sends an update, so an empty list shows that the step gave
    // up when it found no field.
    EXPECT_TRUE(sent().empty());

    // Gone between the start and the focus step.
    auto second = listedRow();
    second->field->startEditing();
    neighbours.presets->buttons.clear();
    second.reset();
    // There is nothing left to compare: the test passes if the pending focus step runs without
    // touching the destroyed field.
    main.advance(0.02);
}

// The first startEditing() on another title is spent on cancelling the open one and changes
// nothing on its own field. Only a second call, with no edit open any more, starts.
TEST_F(BlankTextFieldTest, StartingWhileAnotherTitleIsEditedCancelsThatOneOnly) {
    auto first = listedRow(FakeRow::Kind::other, "First");
    auto second = listedRow(FakeRow::Kind::other, "Second");
    startByDoubleClick(*first);
    QTest::keyClicks(keyboard(), "Typed");
    // Starting lays the field out anew, so an unchanged geometry is proof that this call did not
    // start anything.
    const QRect before = second->field->geometry();

    second->field->startEditing(second);
    EXPECT_FALSE(first->field->doubleClickEditing);
    EXPECT_EQ(first->field->stringValue(), "First");
    EXPECT_EQ(first->calls.back(), "cancelled");
    EXPECT_FALSE(second->field->doubleClickEditing);
    EXPECT_TRUE(second->calls.empty());
    EXPECT_EQ(second->field->geometry(), before);
    EXPECT_TRUE(second->field->myDelegate.expired());

    second->field->startEditing(second);
    EXPECT_TRUE(second->field->doubleClickEditing);
    // The delegate is held weakly and is set only by the call that really starts; the call before
    // it left the pointer expired although it was given the same row.
    EXPECT_EQ(second->field->myDelegate.lock(), second);
    EXPECT_EQ(second->calls, (Calls{"began", "show cancel"}));
}

// The unit is dropped from the restored title only if the preset is the current one and the stage
// in it is a delay; each of the other cases breaks one of these conditions.
TEST_F(BlankTextFieldTest, EscapeOnADelayOfTheCurrentPresetRestoresTheNumberAlone) {
    auto delay = PluginSettings::initWithEnabled(true, std::nullopt);
    delay->subType = subButtonType::delay;
    auto gain = PluginSettings::initWithEnabled(true, std::nullopt);
    gain->subType = subButtonType::inputTrim;
    preset->plugins = {delay, gain};
    auto other = PresetStruct::initWithID("p2", "Other");
    // The second preset holds the very same delay stage, so in its case the stage can be found and
    // only the preset is the wrong one.
    other->plugins = {delay};
    globalPresets().push_back(other);

    struct Case {
        const char* name;
        std::string presetID;
        std::string stageID;
        std::string restored;
    };
    const Case cases[] = {
        {"delay of the current preset", "p1", delay->id, "3"},
        {"another stage", "p1", gain->id, "3 dB"},
        {"delay of another preset", "p2", delay->id, "3 dB"},
        {"no such preset", "gone", delay->id, "3 dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = listedRow(FakeRow::Kind::delay, "3 dB");
        row->field->_associatedPreset = c.presetID;
        row->field->_associatedPlugin = c.stageID;
        startByDoubleClick(*row);
        QTest::keyClick(keyboard(), Qt::Key_Escape);
        EXPECT_EQ(row->field->stringValue(), c.restored);
        neighbours.presets->buttons.clear();
    }
}

// Cancelling must cope with a preset ID that matches nothing in the list. The only preset has to
// stay as it is, and no file may appear for a default one.
TEST_F(BlankTextFieldTest, CancellingANewPresetsNameWithOnePresetMakesNoPreset) {
    auto row = listedRow(FakeRow::Kind::other, "");
    row->field->_associatedPreset = "not yet a preset";
    row->field->startEditing(row);
    settle();
    // Cancels by a direct call, the way a cancel button could, and not through the Escape key.
    row->field->cancelOperation();
    EXPECT_EQ(globalPresets().size(), 1u);
    EXPECT_EQ(globalPresets().front(), preset);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(libraryPath()) / presetsFolderPath() / "Default Preset.plist"));
}

// Takes the gesture apart: the single click goes on to the row, the double-click event is kept
// from it and starts nothing yet, and the release that follows starts the editing if the title
// allows it.
TEST_F(BlankTextFieldTest, OnlyTheReleaseOfADoubleClickOnADoubleClickableTitleStartsEditing) {
    for (bool doubleClickable : {false, true}) {
        SCOPED_TRACE(doubleClickable ? "double-clickable" : "not double-clickable");
        FakeRow row;
        row.show();
        row.field->doubleClickable = doubleClickable;
        QTest::mouseClick(row.field, Qt::LeftButton);
        EXPECT_EQ(row.presses, 1);  // a single press is the row's
        EXPECT_FALSE(row.field->doubleClickEditing);
        QTest::mouseDClick(row.field, Qt::LeftButton);
        EXPECT_EQ(row.doubleClicks, 0);  // the second press is swallowed
        EXPECT_FALSE(row.field->doubleClickEditing);
        QTest::mouseRelease(row.field, Qt::LeftButton);
        EXPECT_EQ(row.field->doubleClickEditing, doubleClickable);
        // Runs the delayed focus step while this row still exists, so that it is not left pending
        // for the next pass.
        main.advance(0.02);
    }
}

TEST_F(BlankTextFieldTest, StartingLaysTheFieldOutOverItsRow) {
    // Field 150 wide at x = 10 in a row; W = the interface width, p = the padding.
    struct Case {
        double width;
        FakeRow::Kind kind;
        QRect frame;
    };
    // Slider: 150 - 117.6 = 32.4 gives 32, and a negative result becomes 0. Delay: 97.5 rounds to
    // 98 at either width. Both start at W/10. The other kind moves right by 4p and loses 4p of
    // width, 10 + 20 = 30 and 150 - 20 = 130, so its right edge stays at 160. The y position and
    // the height are kept.
    const Case cases[] = {
        {200, FakeRow::Kind::slider, {20, 3, 32, 18}},   // 150 - 200/1.7, x = 200/10
        {200, FakeRow::Kind::delay, {20, 3, 98, 18}},    // 150 x 0.65 = 97.5
        {200, FakeRow::Kind::other, {30, 3, 130, 18}},   // p = 5
        {300, FakeRow::Kind::slider, {30, 3, 0, 18}},    // 150 - 176.5 is below nothing
        {300, FakeRow::Kind::delay, {30, 3, 98, 18}},
        {300, FakeRow::Kind::other, {42, 3, 118, 18}},   // p = 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " kind " + std::to_string(static_cast<int>(c.kind)));
        sharedDefaults().defaults["Interface Width"] = c.width;
        // The width is cached, so without this the row would be laid out for the width of the case
        // before it.
        interfaceWidthCache().reset();
        FakeRow row(c.kind);
        row.field->setGeometry(10, 3, 150, 18);
        row.field->startEditing();
        EXPECT_EQ(row.field->geometry(), c.frame);
        EXPECT_EQ(row.field->font().pixelSize(), elementSize(ElementSize::fontSize));
        // Already in edit mode: a second start keeps the frame.
        row.field->startEditing();
        // A second layout would start from the frame already narrowed and, for the other kind,
        // take 4p off again.
        EXPECT_EQ(row.field->geometry(), c.frame);
        main.advance(0.02);
    }
}
