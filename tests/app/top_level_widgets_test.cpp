// Rows and containers are never windows of their own: after start-up with many presets and after
// every kind of reload, Qt lists only the application's real windows among its top-level widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "model/PresetManager.h"
#include "model/PresetGlobals.h"
#include "tests/app/StartupTestSupport.h"
#include "window/ChainRebuild.h"
#include "window/EffectViewContainer.h"
#include "window/PresetContainer.h"

using namespace startuptest;

namespace {

constexpr int kPresets = 500;
// Two plain widgets start-up still makes without a parent (not rows; their number does not
// grow with the presets). To be found and given a parent; then this becomes zero.
constexpr std::size_t kKnownStray = 2;

class TopLevelWidgetsTest : public EngineTest {
protected:
    // The top-level widgets other than the main window and those there before start-up (the
    // test harness's own), by class and accessible name.
    std::vector<std::string> strayWindows() const {
        std::vector<std::string> stray;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == mainMenuWindow().get() || before_.contains(widget)) continue;
            if (dynamic_cast<CustomButton*>(widget) != nullptr) ++strayRows;
            stray.push_back(std::string(widget->metaObject()->className()) + " \"" +
                            widget->accessibleName().toStdString() + "\"");
        }
        return stray;
    }

    fnd::ScopedExitFunction exit_{[](int) {}};
    QWidgetList before_ = QApplication::topLevelWidgets();
    mutable int strayRows = 0;
};

TEST_F(TopLevelWidgetsTest, WithManyPresetsOnlyTheMainWindowIsAWindowAfterStartUpAndEveryReload) {
    Launch launch;
    sharedDefaults().set("FirstLaunchCheck", fnd::Value(true), false);
    for (int i = 0; i < kPresets; ++i) Launch::storePreset(Launch::presetNamed("Preset " + std::to_string(i)));
    before_ = QApplication::topLevelWidgets();
    launch.run();
    main.pump();
    ASSERT_TRUE(mainMenuWindow());
    ASSERT_EQ(presetManager().allPresets().size(), static_cast<std::size_t>(kPresets));
    const auto presetRows = [] { return mainMenuWindow()->presetsContainer->tableView->containerButtons.size(); };
    EXPECT_EQ(presetRows(), static_cast<std::size_t>(kPresets));
    EXPECT_LE(strayWindows().size(), kKnownStray) << "after start-up";

    presetManager().reloadPresetButtons();
    main.pump();
    EXPECT_LE(strayWindows().size(), kKnownStray) << "after the preset list's reload";

    mainMenuWindow()->reloadMainMenu();
    main.pump();
    EXPECT_LE(strayWindows().size(), kKnownStray) << "after the main menu's reload";

    rebuildTableFromPreset(currentPreset(), mainMenuWindow()->effectsContainer->tableView);
    main.pump();
    EXPECT_LE(strayWindows().size(), kKnownStray) << "after the chain's rebuild";

    mainMenuWindow()->makeKeyAndOrderFront();
    main.pump();
    mainMenuWindow()->orderOut();
    main.pump();
    EXPECT_LE(strayWindows().size(), kKnownStray) << "after the window opened and closed";
    EXPECT_EQ(presetRows(), static_cast<std::size_t>(kPresets));
    EXPECT_EQ(strayRows, 0) << "no row was ever a window of its own";
}

}  // namespace
