// Shared set-up of the container suites: the main window as start-up builds it, with the rows'
// services, an in-process engine stand-in that reports no recording, and scripted alerts and
// menus. Everything it touched is put back when the test ends.
#pragma once

#include <memory>

#include "MainWindowTestSupport.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "engine/DefaultsSync.h"
#include "engine/EngineTestSupport.h"
#include "platform/appkit/QtMainExecutor.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedMenuPresenter.h"

class ContainerTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installDefaultsSync();
        installCustomButtonServices();
        installPresetButtonServices();
        link.engine->setNumberOfRecorders(0);
    }
    void TearDown() override {
        main.pump();
        MainWindowTest::TearDown();
    }

    appkit::ScopedQtTestMainQueue main;
    enginetest::StandinLink link;  // after the main queue, so it goes first
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alertSlot{alerts};
    std::shared_ptr<appkit::ScriptedMenuPresenter> menus = std::make_shared<appkit::ScriptedMenuPresenter>();
    appkit::ScopedMenuPresenter menuSlot{menus};
};
