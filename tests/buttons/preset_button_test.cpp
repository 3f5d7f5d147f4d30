// The preset row offscreen: hover, the click's switch, its menu, renaming (taken and unusable
// names, the file moved, a new preset named from the current one), the shortcut label around a
// rename, its engine registration, and the look of a presets column (saved as a screenshot).
#include <gtest/gtest.h>

#include <QAccessible>

#include <QDir>
#include <QFile>
#include <QPainter>

#include <filesystem>

#include "buttons/ChainRowTestSupport.h"
#include "buttons/PresetButton.h"
#include "devices/PresetSwitching.h"
#include "menus/MenusNeighbours.h"
#include "menus/PresetPopup.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"

namespace {

// Two presets, the current one from the base fixture and a second beside it, both stored on disk,
// with switching replaced by a recorder. A test can therefore tell a refused click from an
// accepted one without changing the current preset, and see a rename move a file.
class PresetButtonTest : public ChainRowTest {
protected:
    void SetUp() override {
        ChainRowTest::SetUp();
        // Each call becomes one string, the flags added as words: p2 with both set gives "p2
        // notice keep". Tests that need the refusals made on the way to a switch put an empty
        // function here instead.
        switchToAction() = [this](const std::shared_ptr<PresetStruct>& p, bool notice, bool keep) {
            switches.push_back(p->id + (notice ? " notice" : "") + (keep ? " keep" : ""));
        };
        other = PresetStruct::initWithID("p2", "Second");
        other->position = 1;
        globalPresets().push_back(other);
        // The files must exist before a rename, or the check that the old one has gone would pass
        // without anything having moved.
        storePresetToDisk(preset, presetsFolderPath());
        storePresetToDisk(other, presetsFolderPath());
    }

    // The row is tied to its preset by id, so its title can differ from the preset's name, as the
    // test of taken names uses.
    std::shared_ptr<PresetButton> presetRow(const std::shared_ptr<PresetStruct>& p) {
        auto row = shownRow<PresetButton>(p->name);
        row->associatedPresetID = p->id;
        neighbours.presets->buttons.push_back(row);
        return row;
    }
    static bool fileExists(const std::string& name) {
        return std::filesystem::exists(std::filesystem::path(libraryPath()) / presetsFolderPath() / (name + ".plist"));
    }

    std::shared_ptr<PresetStruct> other;
    std::vector<std::string> switches;
};

}  // namespace

// The row holds its registration weakly, so the pointer serves twice: it finds the listener in the
// registry, and by expiring it shows that removal dropped the last owner.
TEST_F(PresetButtonTest, NewRowRegistersForTheLoadResponseAndDrawsNoBorder) {
    auto row = presetRow(preset);
    EXPECT_FALSE(row->showDottedBorder);
    EXPECT_TRUE(row->canDrag);
    EXPECT_FALSE(row->shortcutTextRepresentation()->isHidden());
    auto listed = [&] {
        // One copy is taken for both ends of the search, since iterators from two separate calls
        // could belong to different containers.
        const auto all = sharedIPCNotificationManager().IPCListeners();
        return std::find(all.begin(), all.end(), row->presetChangeNotification.lock()) != all.end();
    };
    // Stops the test here if nothing is registered, because the next line dereferences the locked
    // pointer.
    ASSERT_FALSE(row->presetChangeNotification.expired());
    EXPECT_EQ(row->presetChangeNotification.lock()->listenType, EngineWritesTypes::presetLoadResponse);
    EXPECT_TRUE(listed());

    row->prepareForRemoval();
    EXPECT_TRUE(row->presetChangeNotification.expired());  // the registry held it alone
}

// Both rows start disabled and are enabled by the hover. Leaving does not restore the earlier
// state but works it out from the current preset: p1's row ends enabled although it began
// disabled, p2's ends disabled.
TEST_F(PresetButtonTest, HoverDrawsARowEnabledUntilTheMouseLeavesUnlessItsPresetIsCurrent) {
    auto current = presetRow(preset), second = presetRow(other);
    for (auto& row : {current, second}) {
        row->set_enabled(false);
        row->mouseEntered();
        EXPECT_TRUE(row->_enabled());
        row->mouseExited();
    }
    EXPECT_TRUE(current->_enabled());
    EXPECT_FALSE(second->_enabled());
    // The image is thrown away; the grab is there to make the row draw, so that the title's colour
    // read next belongs to the disabled state.
    second->grab();
    // Disabled: the title in the disabled colour and the body at half alpha.
    EXPECT_EQ(second->titleTextField()->attributedStringValue().foregroundColor,
              appkit::colorFromQt(colourForKey("Standard Button Font Colour: Unhighlighted & Disabled")));
}

TEST_F(PresetButtonTest, ClickSwitchesToItsPresetKeepingTheEnginesCopy) {
    auto row = presetRow(other);
    clickWith(row.get(), 0);
    EXPECT_EQ(switches, std::vector<std::string>{"p2 notice keep"});
    // An id that no preset has: the click must end before the switch, so the record stays at its
    // one entry.
    row->associatedPresetID = "gone";
    clickWith(row.get(), 0);
    EXPECT_EQ(switches.size(), 1u);
}

TEST_F(PresetButtonTest, ClickDuringARecordingIsRefusedAndKeepsTheCurrentPreset) {
    // Takes out the recorder from SetUp, so the refusal has to show in the current preset's id and
    // in the alert.
    switchToAction() = {};
    link.engine->setNumberOfRecorders(1);
    auto row = presetRow(other);
    clickWith(row.get(), 0);
    EXPECT_EQ(currentPresetID(), preset->id);
    EXPECT_EQ(alerts->shown().size(), 1u);
}

// A preset whose file could not be read is never switched to: the user is told why, and it
// keeps its name (a store under a new one would replace its file with an empty chain).
TEST_F(PresetButtonTest, APresetWhoseFileCannotBeReadIsNeitherLoadedNorRenamed) {
    switchToAction() = {};
    // Any text here marks the preset as unreadable, and the same text must come back in the alert
    // as the reason.
    other->loadProblem = "it nests more than 256 levels deep";
    auto row = presetRow(other);
    clickWith(row.get(), 0);
    EXPECT_EQ(currentPresetID(), preset->id);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "This preset cannot be loaded: Second");
    EXPECT_NE(alerts->shown()[0].informativeText.value_or("").find("it nests more than 256 levels deep"), std::string::npos);
    // A returned string is the warning for a refused name; an accepted one returns nothing.
    EXPECT_EQ(row->textEditCommitted("Third"), "Unreadable!");
    EXPECT_EQ(other->name, "Second");
}

TEST_F(PresetButtonTest, MenuIsANewPresetMenuAsWideAsTheRow) {
    auto row = presetRow(other);
    std::vector<std::string> made;
    // Stands in for the menu's maker and notes which name and which button it was given, so a row
    // passing something other than itself would leave out " for the row".
    customButtonNeighbours().makePresetPopup = [&](const std::string& name, const std::shared_ptr<CustomButton>& button) {
        made.push_back(name + (button == row ? " for the row" : ""));
        auto menu = std::make_shared<appkit::Menu>(name);
        menu->addItem(std::make_shared<appkit::MenuItem>("Rename"));
        return menu;
    };
    QTest::mousePress(row.get(), Qt::RightButton);
    EXPECT_EQ(made, std::vector<std::string>{"Second for the row"});
    ASSERT_EQ(menus->shown().size(), 1u);
    EXPECT_EQ(menus->shown()[0].rendered.minimumWidth, row->frame().width);
    // The row keeps the very menu that was shown, not a second one made for the field.
    EXPECT_EQ(row->presetMenu, menus->shown()[0].menu);
}

TEST_F(PresetButtonTest, TakenOrUnusableNamesAreRefused) {
    auto row = presetRow(preset);
    auto second = presetRow(other);
    // The title now differs from the preset's name, "Second", so the list below checks that a name
    // is refused both when a preset has it and when a row merely shows it.
    second->_title = "Shown Elsewhere";
    for (const auto& [name, warning] : std::vector<std::pair<std::string, std::string>>{
             {"Preset p1", "Name Taken!"},  // its own, unchanged
             {"Second", "Name Taken!"},
             {"Shown Elsewhere", "Name Taken!"},
             {"a/b", "Invalid Name!"},
             {"..", "Invalid Name!"}}) {
        EXPECT_EQ(row->textEditCommitted(name), warning) << name;
    }
    // Five refusals in a row must leave both the name and the file as they were. The accepted name
    // comes last because it does change the preset.
    EXPECT_EQ(preset->name, "Preset p1");
    EXPECT_TRUE(fileExists("Preset p1"));
    EXPECT_EQ(row->textEditCommitted("second"), std::nullopt);  // names differ by case
}

TEST_F(PresetButtonTest, RenamingTheCurrentPresetMovesItsFileAndKeepsItCurrent) {
    auto row = presetRow(preset);
    EXPECT_EQ(row->textEditCommitted("Renamed"), std::nullopt);
    EXPECT_EQ(preset->name, "Renamed");
    EXPECT_EQ(currentPreset(), preset);
    EXPECT_EQ(currentPresetID(), "p1");
    // SetUp put the other preset last, so the rename has moved this one to the end of the list.
    // Its position stays 0: list order is not the order given by position.
    EXPECT_EQ(globalPresets().back(), preset);
    EXPECT_EQ(preset->position, 0);
    EXPECT_TRUE(fileExists("Renamed"));
    EXPECT_FALSE(fileExists("Preset p1"));
}

TEST_F(PresetButtonTest, NamingANewPresetRowCopiesTheCurrentPreset) {
    // A value set only on the current preset, so finding 256 in the new one proves that it was
    // copied.
    preset->bufferSize = 256;
    bound(preset->shortcuts->mainButtonID, true, false);
    auto row = shownRow<PresetButton>("");
    // No preset has this id yet. With the new-preset flag set, committing a title creates a preset
    // under it instead of renaming one.
    row->associatedPresetID = "fresh";
    row->isNewPresetButton = true;
    EXPECT_EQ(row->textEditCommitted("Third"), std::nullopt);
    const auto created = globalPresets().back();
    EXPECT_EQ(created->id, "fresh");
    EXPECT_EQ(created->name, "Third");
    // Positions 0 and 1 are taken by the two presets from SetUp, so the new one follows at 2.
    EXPECT_EQ(created->position, 2);
    EXPECT_EQ(created->bufferSize, 256u);
    EXPECT_EQ(created->storageID, preset->storageID);
    // Its own shortcut id: the current preset's key shortcut does not switch to the copy.
    EXPECT_NE(created->shortcuts->mainButtonID, preset->shortcuts->mainButtonID);
    EXPECT_TRUE(fileExists("Third"));
    // Unlike a rename, the copy leaves the source's file in place, and the source stays current.
    EXPECT_TRUE(fileExists("Preset p1"));
    EXPECT_EQ(currentPreset(), preset);
}

TEST_F(PresetButtonTest, RenamingHidesTheShortcutLabelAndItsEndShowsItWithoutAKey) {
    auto row = presetRow(preset);
    row->setShortcutId("preset-key");
    for (const bool key : {true, false}) {
        // Drops the binding from the first pass; otherwise the second would still find a key.
        shortcutManager().notifications.clear();
        if (key) bound("preset-key", true, false);
        row->titleEditingBegan();
        EXPECT_TRUE(row->shortcutTextRepresentation()->isHidden());
        row->titleEditingEnded();
        // Without a key the label is back as soon as editing ends; with one it is still hidden
        // when the call returns.
        EXPECT_EQ(row->shortcutTextRepresentation()->isHidden(), key);
    }
    main.pump();
}

TEST_F(PresetButtonTest, TitleStartsOnePaddingInWithTheAccessibleNameAndState) {
    auto row = presetRow(other);
    // Drawing first lets the row place its title before the position is read.
    row->grab();
    EXPECT_EQ(row->titleTextField()->x(), elementSize(ElementSize::padding));
    EXPECT_EQ(row->accessibilityLabel(), "Preset: Second");
    // Read as a button that is on while its preset is the current one.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row.get());
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Preset: Second");
    row->set_enabled(true);
    EXPECT_TRUE(spoken->state().checked);
    row->set_enabled(false);
    EXPECT_FALSE(spoken->state().checked);
    EXPECT_EQ(row->titleTextField()->placeholderAttributedString()->string, "Give your preset a name...");
    EXPECT_EQ(row->buttonColour, colourForKey("Standard Button Colour: Unhighlighted"));
}

TEST_F(PresetButtonTest, ScreenshotOfAPresetsColumn) {
    // Drawn in the shipped theme, as a person first sees it.
    QFile shipped(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../resources/Themes/Modern.plist"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    const auto theme = fnd::parsePropertyList(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_TRUE(theme && theme->dictionary());
    // Must come before the colours are looked up and the rows are made, since both are to follow
    // this theme.
    currentTheme() = *theme->dictionary();
    const QColor highlighted = colourForKey("Standard Button Colour: Highlighted");
    const QColor dotted = colourForKey("Dotted Line: Colour");
    auto first = presetRow(preset), second = presetRow(other);
    // A plain row, not a preset row: a preset row draws no dotted border, so the dashes counted at
    // the end need this one.
    auto placeholder = shownRow("");
    auto named = shownRow<PresetButton>("");
    bound(preset->shortcuts->mainButtonID, true, false);
    first->setShortcutId(preset->shortcuts->mainButtonID);
    first->_isHighlighted = true;
    first->set_enabled(true);
    second->set_enabled(false);
    const double band = elementSize(ElementSize::buttonHeight);
    int y = 10;
    for (auto& row : std::vector<std::shared_ptr<QtCustomButton>>{first, second, named, placeholder}) {
        // Frames count y up from the bottom, while the loop counts down from the top. With a
        // superview 300 high and a band of 20, the first row gets 300 - 10 - 20 = 270, and the
        // next, at y 34, gets 246.
        row->setFrame({10, superview->height() - y - band, 200, band});
        row->refreshTitle();
        row->updateShortcutLabel();
        y += static_cast<int>(band) + 4;
    }
    QCoreApplication::processEvents();
    const QImage shot = superview->grab().toImage();
    const QString path = QDir::temp().filePath("voxtrel-preset-rows.png");
    // The picture is for looking at and is compared with nothing; only saving it can fail here.
    // The pixel checks below do the testing.
    EXPECT_TRUE(shot.save(path));
    // The highlighted current preset and the dotted placeholder are where they were put.
    EXPECT_TRUE(near(first->grab().toImage().pixelColor(120, static_cast<int>(band) - 3), highlighted));
    const QImage edge = placeholder->grab().toImage();
    int dashes = 0;
    // Looks at 100 pixels along the top edge, x 50 to 149. The wide tolerance accepts softened
    // dash pixels, and asking for more than 30 leaves room for the gaps wherever the dashes begin.
    for (int x = 50; x < 150; ++x) dashes += near(edge.pixelColor(x, 0), dotted, 60) ? 1 : 0;
    EXPECT_GT(dashes, 30);
}

TEST_F(PresetButtonTest, LinkedToThePresetMenuTheRowOpensItsPresetsMenu) {
    connectMenus();
    auto row = presetRow(other);
    row->setShortcutId("second-key");
    QTest::mousePress(row.get(), Qt::RightButton);
    ASSERT_EQ(menus->shown().size(), 1u);
    const auto menu = std::dynamic_pointer_cast<PresetPopup>(menus->shown()[0].menu);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Second");
    EXPECT_EQ(row->viewMenu(), menu);
    // Opening the menu must leave the row's shortcut id alone; it is read through the base class.
    EXPECT_EQ(static_cast<CustomButton&>(*row).shortcutId(), "second-key");
}
