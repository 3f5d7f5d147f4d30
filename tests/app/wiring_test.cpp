// The application's wiring: after start-up installs its services, makes the delegate and makes
// the main window, as the executable does, every hook of every registry is filled, except those on the one list of
// hooks whose other side does not exist yet. An entry leaves that list with the feature that
// fills it; the list is empty when the application is complete.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ApplicationNeighbours.h"
#include "delegate/AppDelegate.h"
#include "model/MainWindowPort.h"
#include "model/SettingsNeighbours.h"
#include "shell/SoftwareUpdate.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScopedHome.h"
#include "window/MainMenuWindow.h"

namespace {

// "Registry.hook" → what is missing for it to be filled. The application is complete: every
// hook is filled at start-up, and a hook added later comes with what fills it.
const std::map<std::string, std::string>& notBuiltYet() {
    static const std::map<std::string, std::string> list = {};
    return list;
}

// "Registry.hook" of every hook that is filled now.
std::set<std::string> filledHooks() {
    std::set<std::string> filled;
    for (const auto& registry : neighbourRegistries()) {
        for (const auto& hook : registry.hooks) {
            if (hook.filled) filled.insert(std::string(registry.name) + "." + std::string(hook.name));
        }
    }
    return filled;
}

// The class that declares a member function: the window's own override, or the port's body.
template <class Declaring, class Result, class... Arguments>
Declaring declaringClass(Result (Declaring::*)(Arguments...));
template <class Declaring, class Result, class... Arguments>
Declaring declaringClass(Result (Declaring::*)(Arguments...) const);

template <auto operation>
constexpr bool windowOverrides = std::is_same_v<decltype(declaringClass(operation)), MainMenuWindow>;

class Wiring : public ::testing::Test {
protected:
    void SetUp() override {
        connectApplication();
        appDelegate();
        makeMainMenuWindow();
    }

    vxtest::ScopedHome home;
    vxtest::ScopedAppState appState;  // the hooks, presenters and window start-up made go again
};

TEST_F(Wiring, StartUpFillsEveryHookButThoseWhoseFeatureIsNotBuiltYet) {
    ASSERT_NE(mainWindowPort(), nullptr);
    std::set<std::string> unfilled;
    std::set<std::string> seen;
    for (const auto& registry : neighbourRegistries()) {
        EXPECT_FALSE(registry.hooks.empty()) << registry.name;
        for (const auto& hook : registry.hooks) {
            const auto name = std::string(registry.name) + "." + std::string(hook.name);
            EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
            if (!hook.filled) unfilled.insert(name);
        }
    }
    for (const auto& name : unfilled) {
        EXPECT_TRUE(notBuiltYet().count(name)) << name << " is never filled, and is not on the not-built-yet list";
    }
    for (const auto& [name, missing] : notBuiltYet()) {
        EXPECT_TRUE(seen.count(name)) << name << " is on the not-built-yet list but no registry has it";
        EXPECT_TRUE(!seen.count(name) || unfilled.count(name))
            << name << " is filled now (" << missing << "): take it off the not-built-yet list";
    }
}

// The port's own bodies answer as an empty window: the application's window gives every
// operation its own. An operation added to the port is added here.
TEST(WiringPort, TheWindowOverridesEveryOperationOfTheMainWindowPort) {
    const std::vector<std::pair<const char*, bool>> operations = {
        {"allTableViews", windowOverrides<&MainMenuWindow::allTableViews>},
        {"effectsTableView", windowOverrides<&MainMenuWindow::effectsTableView>},
        {"presetsTableView", windowOverrides<&MainMenuWindow::presetsTableView>},
        {"presetsContainerButtons", windowOverrides<&MainMenuWindow::presetsContainerButtons>},
        {"effectsContainerButtons", windowOverrides<&MainMenuWindow::effectsContainerButtons>},
        {"storedSettings", windowOverrides<&MainMenuWindow::storedSettings>},
        {"reloadMainMenu", windowOverrides<&MainMenuWindow::reloadMainMenu>},
        {"windowDidMove", windowOverrides<&MainMenuWindow::windowDidMove>},
        {"resized", windowOverrides<&MainMenuWindow::resized>},
        {"setIsLiveResize", windowOverrides<&MainMenuWindow::setIsLiveResize>},
        {"isVisible", windowOverrides<&MainMenuWindow::isVisible>},
        {"frame", windowOverrides<&MainMenuWindow::frame>},
        {"setFrame", windowOverrides<&MainMenuWindow::setFrame>},
        {"contentHeight", windowOverrides<&MainMenuWindow::contentHeight>},
        {"makeKeyAndOrderFront", windowOverrides<&MainMenuWindow::makeKeyAndOrderFront>},
        {"orderOut", windowOverrides<&MainMenuWindow::orderOut>},
        {"setAlphaValue", windowOverrides<&MainMenuWindow::setAlphaValue>},
        {"setStyleOnOpen", windowOverrides<&MainMenuWindow::setStyleOnOpen>},
        {"openAbout", windowOverrides<&MainMenuWindow::openAbout>},
        {"endEffectsContainerDrag", windowOverrides<&MainMenuWindow::endEffectsContainerDrag>},
        {"floatingWindowIsVisible", windowOverrides<&MainMenuWindow::floatingWindowIsVisible>},
        {"floatingWindowButton", windowOverrides<&MainMenuWindow::floatingWindowButton>},
        {"orderOutFloatingWindow", windowOverrides<&MainMenuWindow::orderOutFloatingWindow>},
        {"relinkButtons", windowOverrides<&MainMenuWindow::relinkButtons>},
        {"updatePresetsActionButtonMenu", windowOverrides<&MainMenuWindow::updatePresetsActionButtonMenu>},
    };
    for (const auto& [name, overridden] : operations) {
        EXPECT_TRUE(overridden) << "the main window leaves " << name << " to the port's empty answer";
    }
}

TEST_F(Wiring, SavingTheSettingsReadsWhetherTheUpdaterChecksAutomatically) {
    for (const bool automatic : {true, false}) {
        appUpdater().automaticallyChecksForUpdates = automatic;
        EXPECT_EQ(settingsNeighbours().automaticallyChecksForUpdates(), automatic);
    }
}

// The tests' one way to restore state holds every registry start-up fills: at launch values no
// hook is filled, and the end of the scope gives back what start-up filled.
TEST_F(Wiring, TheTestsApplicationStateHoldsEveryRegistryStartUpFills) {
    const auto filled = filledHooks();
    ASSERT_FALSE(filled.empty());
    {
        vxtest::ScopedAppState launch{vxtest::atLaunch};
        EXPECT_EQ(filledHooks(), std::set<std::string>{});
    }
    EXPECT_EQ(filledHooks(), filled);
}

}  // namespace
