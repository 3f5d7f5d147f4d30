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
#include "window/DraggableWindow.h"
#include "window/MainMenuWindow.h"
#include "window/EffectViewContainer.h"
#include "window/PresetContainer.h"

using namespace startuptest;

namespace {

constexpr int kPresets = 500;

class TopLevelWidgetsTest : public EngineTest {
protected:
    // The top-level widgets other than the main window and those there before start-up (the
    // test harness's own), by class and accessible name: none, neither rows nor held views.
    std::vector<std::string> strayWindows() const {
        std::vector<std::string> stray;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == mainMenuWindow().get() || before_.contains(widget)) continue;
            // The floating drag window is the main window's too; it shows only during a drag.
            const auto* floating = mainMenuWindow() ? mainMenuWindow()->draggableFloatingWindow.get() : nullptr;
            if (widget == static_cast<const QWidget*>(floating) && !widget->isVisible()) continue;
            stray.push_back(std::string(widget->metaObject()->className()) + " \"" +
                            widget->accessibleName().toStdString() + "\"");
        }
        return stray;
    }

    fnd::ScopedExitFunction exit_{[](int) {}};
    QWidgetList before_ = QApplication::topLevelWidgets();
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
    EXPECT_EQ(strayWindows(), std::vector<std::string>{}) << "after start-up";

    presetManager().reloadPresetButtons();
    main.pump();
    EXPECT_EQ(strayWindows(), std::vector<std::string>{}) << "after the preset list's reload";

    mainMenuWindow()->reloadMainMenu();
    main.pump();
    EXPECT_EQ(strayWindows(), std::vector<std::string>{}) << "after the main menu's reload";

    rebuildTableFromPreset(currentPreset(), mainMenuWindow()->effectsContainer->tableView);
    main.pump();
    EXPECT_EQ(strayWindows(), std::vector<std::string>{}) << "after the chain's rebuild";

    mainMenuWindow()->makeKeyAndOrderFront();
    main.pump();
    mainMenuWindow()->orderOut();
    main.pump();
    EXPECT_EQ(strayWindows(), std::vector<std::string>{}) << "after the window opened and closed";
    EXPECT_EQ(presetRows(), static_cast<std::size_t>(kPresets));

    mainMenuWindow()->_windowWillStartLiveResize();
    mainMenuWindow()->_windowDidEndLiveResize();
    main.pump();
    EXPECT_EQ(strayWindows(), std::vector<std::string>{}) << "after a live resize";
}

}  // namespace
