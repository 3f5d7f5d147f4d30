// Shared set-up of the main-window suites: a 1440 × 900 screen, a status item whose window
// frame the test chooses, and the one main window made as start-up makes it, with its
// neighbours installed; everything it touched is put back when the test ends.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "WindowTestSupport.h"
#include "model/PresetManager.h"
#include "platform/appkit/Screen.h"
#include "shell/ShellNeighbours.h"
#include "shell/vxModelController.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/MainTableView.h"
#include "window/PresetContainer.h"
#include "window/WindowNeighbours.h"

class MainWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        appkit::setScreensForTesting(std::vector<appkit::Screen>{{appkit::Rect{0, 0, 1440, 900}}});
        windowNeighbours() = WindowNeighbours{};
        statusFrame = appkit::Rect{100, 878, 40, 22};
        modelController() = vxModelController{};  // nothing drawn yet: the first refresh rebuilds
    }
    void TearDown() override {
        mainMenuWindow().reset();
        windowNeighbours() = WindowNeighbours{};
        modelController() = vxModelController{};
        shellNeighbours() = ShellNeighbours{};
        presetButtonNeighbours() = PresetButtonNeighbours{};
        pressedButton().reset();
        appkit::setScreensForTesting(std::nullopt);
        WindowTest::TearDown();
    }

    // The window as start-up makes it, reached through mainMenuWindow and the neighbours.
    MainMenuWindow& makeWindow() {
        mainMenuWindow() = std::make_unique<MainMenuWindow>();
        return *mainMenuWindow();
    }
    MainMenuWindow& window() { return *mainMenuWindow(); }

    // What the model controller's refresh would leave: containers sized to their content, the
    // table of containers at the window's bottom with its rows, the window under the item.
    void layOut() {
        auto& w = window();
        for (const auto& container : w.mainTableView->containerArray) container->fitToContent();
        w.mainTableView->setFrameSize({elementSize(ElementSize::containerWidth), 0});
        w.mainTableView->reloadData();
        w.mainTableView->sizeToFit();
        w.mainTableView->setFrameOrigin({elementSize(ElementSize::sideMargin), 0});
        w.show();
        w.resized();
    }

    // The container kinds of the main table's rows, top first.
    std::vector<ContainerType> rowTypes() {
        std::vector<ContainerType> types;
        for (const auto& container : window().mainTableView->containerArray) types.push_back(*container->_containerType);
        return types;
    }

    // Where the status item is: at first at the top of the screen, 40 points wide, its window's
    // lower edge at 878.
    std::optional<appkit::Rect>& statusFrame = status.item->frame;
};
