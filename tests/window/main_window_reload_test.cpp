// The main window's full reload, reached as the model controller reaches it: the presets
// container and the header in or out as the theme says, the global bypass, the header title of a
// release and a beta build, the current preset's row, and nested tables.
#include <QApplication>
#include <QEvent>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "buttons/BlankButton.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "platform/foundation/Files.h"
#include "shell/vxModelController.h"
#include "themes/ThemeModel.h"
#include "window/ChainRebuild.h"

namespace fs = std::filesystem;

namespace {

// Fixture whose window is already built and on screen when a test starts. A test changes shared
// state (the theme's element options, the bypass flag, the current preset's ID, the main bundle),
// calls reload(), and then looks at what the window's tables, buttons and frame became. Nothing
// here updates the window directly, so a change made without a following reload() shows nothing.
class Reload : public MainWindowTest {
protected:
    // The order matters: the preset made last is the current one, so morning is current and
    // evening is only listed. The chain's rows can be built only after makeWindow(), because the
    // table they go into belongs to the window. It is shown at the end because Qt reports a child
    // as visible only while its window is.
    void SetUp() override {
        MainWindowTest::SetUp();
        installCustomButtonServices();
        installPresetButtonServices();
        evening = makeCurrent("evening");
        evening->name = "Evening";
        evening->position = 0;
        morning = makeCurrent("morning");
        morning->name = "Morning";
        morning->position = 1;
        makeWindow();
        rebuildTableFromPreset(currentPreset(), window().effectsTableView());
        window().show();
    }
    void TearDown() override {
        // The bundle lies inside a temporary directory, so removing its parent removes both. The
        // path stays empty in a test that made no bundle, and then nothing is deleted.
        if (!bundle_.empty()) fs::remove_all(bundle_.parent_path());
        MainWindowTest::TearDown();
    }

    // Replaces the whole options dictionary, so both flags are given each time.
    static void options(bool header, bool presets) {
        currentTheme()["Element Options"] = fnd::Dictionary{{"Show Header", header}, {"Show Presets", presets}};
    }
    // True forces the refresh, so the window is laid out even if nothing differs from the last
    // time.
    static void reload() { modelController().refresh(true); }
    // How many of the content view's own children the widget is.
    int timesInContent(const QWidget* widget) {
        const auto children = window().contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return static_cast<int>(std::count(children.begin(), children.end(), widget));
    }
    // A bundle of the test's own with that version.
    void useBundle(const std::string& version) {
        // The first call makes the directory; later calls in the same test overwrite the property
        // list in it. The pattern is a writable array because mkdtemp fills in its last six
        // characters in place.
        if (bundle_.empty()) {
            char pattern[] = "/tmp/vx-reload-XXXXXX";
            bundle_ = fs::path(mkdtemp(pattern)) / "Voxtrel.app";
        }
        fnd::createDirectories(bundle_ / "Contents");
        const fnd::Dictionary info{{"CFBundleName", "Voxtrel"}, {"CFBundleVersion", version}};
        fnd::writeFileAtomically(bundle_ / "Contents" / "Info.plist", *fnd::writeXMLPropertyList(info));
        fnd::Bundle::setMainBundlePath(bundle_);
    }

    std::shared_ptr<PresetStruct> evening, morning;

private:
    fs::path bundle_;
};

}  // namespace

// Starts with presets above effects and ends with them below: a container coming back is appended,
// not returned to its former row. Dragging is off while a single row is left.
TEST_F(Reload, ShowPresetsOffTakesThePresetsContainerOutAndOnAppendsItLast) {
    auto& main = *window().mainTableView;
    ASSERT_EQ(rowTypes(), (std::vector<ContainerType>{ContainerType::presets, ContainerType::effects}));
    options(true, false);
    reload();
    EXPECT_EQ(rowTypes(), (std::vector<ContainerType>{ContainerType::effects}));
    EXPECT_FALSE(main.canDrag);
    EXPECT_TRUE(window().presetsContainer->isHidden());
    EXPECT_EQ(main.numberOfRows(), 1);

    options(true, true);
    reload();
    EXPECT_EQ(rowTypes(), (std::vector<ContainerType>{ContainerType::effects, ContainerType::presets}));
    EXPECT_TRUE(main.canDrag);
    EXPECT_FALSE(window().presetsContainer->isHidden());
    EXPECT_EQ(main.numberOfRows(), 2);
}

TEST_F(Reload, TheHeaderLeavesAndComesBackOnceAndTheWindowFollows) {
    auto& w = window();
    reload();
    const double withHeader = w.frame().height;
    // The height the header adds: its own band less the small gap that stands in its place without
    // it. With a title 18 high, a side margin of 10 and a gap of 5, that is 28 - 5 = 23.
    const double band = appkit::rounded(w.titleButton->frame().height + elementSize(ElementSize::sideMargin)) -
                        appkit::rounded(elementSize(ElementSize::smallGap));
    // With a band of 0 the height comparisons below would pass without the window having changed.
    ASSERT_GT(band, 0);

    options(false, true);
    reload();
    EXPECT_EQ(timesInContent(w.titleButton.get()), 0);
    EXPECT_EQ(timesInContent(w.settingsMenu.get()), 0);
    // A Qt widget without a parent is a window, so the removed button must be held by some other
    // parent.
    EXPECT_FALSE(w.titleButton->isWindow());
    EXPECT_EQ(w.frame().height, withHeader - band);

    options(true, true);
    reload();
    // The second reload finds the header already in place; it must neither add it again nor grow
    // the window twice.
    reload();
    EXPECT_EQ(timesInContent(w.titleButton.get()), 1);
    EXPECT_EQ(timesInContent(w.settingsMenu.get()), 1);
    EXPECT_TRUE(w.titleButton->isVisible());
    EXPECT_EQ(w.frame().height, withHeader);

    // The title centred above the table, the gear level with it at the header's right end.
    const appkit::Rect table = w.mainTableView->frame();
    const appkit::Rect title = w.titleButton->frame();
    const appkit::Rect gear = w.settingsMenu->frame();
    EXPECT_EQ(table.x, elementSize(ElementSize::sideMargin));
    EXPECT_EQ(title.x, table.x + elementSize(ElementSize::padding));
    // Window coordinates run upwards, so the table's maxY is its top edge and withHeader the
    // window's. The title's middle lies halfway between them, within a point for rounding.
    EXPECT_NEAR(title.y + title.height / 2, (appkit::maxY(table) + withHeader) / 2, 1);
    EXPECT_EQ(gear.width, appkit::rounded(title.height * 0.8));
    EXPECT_EQ(appkit::maxX(gear), elementSize(ElementSize::fullWidth) - elementSize(ElementSize::sideMargin) -
                                      elementSize(ElementSize::inset));
    EXPECT_NEAR(gear.y + gear.height / 2, title.y + title.height / 2, 1);
}

TEST_F(Reload, TheGlobalBypassDimsTheEffectsTable) {
    auto& table = dynamic_cast<QtCustomTableView&>(*window().effectsTableView());
    // Off comes second, to show that the dimming is undone.
    for (bool bypassed : {true, false}) {
        globalBypassOn() = bypassed;
        reload();
        EXPECT_EQ(table.alphaValue(), bypassed ? 0.4 : 1.0);
    }
}

TEST_F(Reload, AReleaseBuildIsTitledV2AndABetaBuildWithItsVersion) {
    const std::vector<std::pair<std::string, std::string>> cases{{"2.4.1", "Voxtrel v2"}, {"2.5.0.b3", "Voxtrel v2.5.0.b3"}};
    for (const auto& [version, title] : cases) {
        useBundle(version);
        reload();
        EXPECT_EQ(window().titleButton->title(), title) << version;
    }
}

TEST_F(Reload, OnlyTheListedCurrentPresetsRowIsEnabled) {
    auto enabled = [&] {
        std::vector<std::string> names;
        for (const auto& row : window().presetsTableView()->tableButtons()) {
            if (row->enabled) names.push_back(row->associatedPresetID);
        }
        return names;
    };
    reload();
    EXPECT_EQ(enabled(), (std::vector<std::string>{"morning"}));
    // An ID that matches no listed preset must also disable the row that was enabled before.
    currentPresetID() = "gone";
    reload();
    EXPECT_TRUE(enabled().empty());
}

// The two tables are both empty and hidden and differ only in their type, so the type alone
// decides that the mid-side one is shown and the branch stays hidden.
TEST_F(Reload, AnEmptyMidSideTableIsShownAndReloadKeepsTheChainRowsItWasGiven) {
    auto msTable = std::make_shared<QtCustomTableView>(appkit::Rect{});
    msTable->_tableType = tableType::ms;
    msTable->hide();
    auto branch = std::make_shared<QtCustomTableView>(appkit::Rect{});
    branch->_tableType = tableType::subTable;
    branch->hide();
    subGraphTables().push_back({"wrapper", msTable});
    subGraphTables().push_back({"splitter", branch});
    reload();
    EXPECT_FALSE(msTable->isHidden());
    EXPECT_TRUE(branch->isHidden());

    // The effects container shows what the rebuild left: the placeholder and the main output,
    // each in a row of the table.
    const auto& effects = dynamic_cast<QtCustomTableView&>(*window().effectsTableView());
    ASSERT_EQ(effects.containerButtons.size(), 2U);
    EXPECT_EQ(effects.numberOfRows(), 2);
    for (const auto& row : effects.containerButtons) EXPECT_GE(effects.rowForView(widgetOfButton(*row)), 0);
    EXPECT_EQ(effects.homeSettings, currentPreset()->storageID);
    subGraphTables().clear();
}

TEST_F(Reload, NoRowIsShownAsAWindowOfItsOwn) {
    // Every widget shown as a window while the rows are made and the window reloads.
    struct Windows : QObject {
        std::vector<QWidget*> shown;
        bool eventFilter(QObject* object, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(object);
            if (event->type() == QEvent::Show && widget && widget->isWindow()) shown.push_back(widget);
            // False lets each event go on to its receiver, so watching changes nothing.
            return false;
        }
    } windows;
    // A filter on the application sees the events of all its widgets. It goes in after SetUp has
    // shown the main window, which would otherwise be counted.
    qApp->installEventFilter(&windows);
    makeCurrent("night")->name = "Night";
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    // The night preset has just become current, so the stage joins its chain and the rebuild has a
    // plugin to make a row for.
    currentPreset()->plugins.push_back(stage);
    rebuildTableFromPreset(currentPreset(), window().effectsTableView());
    reload();
    qApp->removeEventFilter(&windows);
    // The message is evaluated only on failure, when the list has at least one entry, so front()
    // is valid there.
    EXPECT_TRUE(windows.shown.empty()) << windows.shown.size() << " windows, the first "
                                       << windows.shown.front()->metaObject()->className();
}
