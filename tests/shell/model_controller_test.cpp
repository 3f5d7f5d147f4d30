// The model refresh controller on a fake main window: which changes rebuild the window, in
// which order, and that an unchanged preset archives to the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/SettingsVariables.h"
#include "shell/ShellNeighbours.h"
#include "shell/vxModelController.h"
#include "tests/model/records/RecordsTestSupport.h"
#include "tests/support/FakeMainWindow.h"

using namespace support;

namespace {

// The main window and theme editor as the controller sees them; records what it is asked.
class ControllerWindow final : public FakeMainWindow {
public:
    explicit ControllerWindow(const vxModelController& controller) : controller_(controller) {
        present = true;
        shellNeighbours().themeEditorIsVisible = [this] { return editorVisible; };
    }

    // The calls made since the last look, which clears them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    // Whether the window has been made: while not, the controller finds no window.
    void setExists(bool exists) { present = exists; }

    double width = 320;
    bool editorVisible = false;

    void reloadMainMenu() override {
        // The new state is recorded before the window rebuilds from it.
        EXPECT_EQ(controller_.lastWidth, width);
        EXPECT_EQ(controller_.lastTheme, currentThemeName());
        EXPECT_EQ(controller_.lastGlobalBypass, globalBypassOn());
        EXPECT_TRUE(controller_.lastModel);
        record("reloadMainMenu");
    }
    fnd::Rect frame() const override { return {0, 0, width, 100}; }

private:
    const vxModelController& controller_;
};

const std::vector<std::string> kRebuilt = {"reloadMainMenu", "windowDidMove"};
const std::vector<std::string> kSkipped = {};

class ModelController : public RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        currentPreset() = richPreset();
    }

    // A chain with a splitter branch and a mid/side sub-chain, and a bound key shortcut: every
    // part of the tree the archive stands for.
    static std::shared_ptr<PresetStruct> richPreset() {
        auto p = PresetStruct::initWithID("p1", "Live");
        auto splitter = stage("Split", subButtonType::splitter, 1);
        splitter->subGraph->plugins = {stage("Branch")};
        auto ms = stage("MS", subButtonType::ms, 2);
        ms->msGraph = std::make_shared<MSGraph>();
        ms->msGraph->plugins = {stage("Mid")};
        p->plugins = {stage("EQ", subButtonType::none, 0), splitter, ms};
        addBinding(p->shortcuts->mainButtonID, 18, 0x100000);
        return p;
    }

    vxModelController controller;
    ControllerWindow window{controller};
};

TEST_F(ModelController, ArchivingTheSamePresetTwiceGivesTheSameBytes) {
    const auto first = fnd::KeyedArchiver::archivedData(fnd::Object(currentPreset()), true);
    ASSERT_TRUE(first);
    EXPECT_EQ(fnd::KeyedArchiver::archivedData(fnd::Object(currentPreset()), true), first);
    controller.refresh(false);
    EXPECT_EQ(controller.lastModel, fnd::KeyedArchiver::archiveTrace(fnd::Object(currentPreset()), true));
}

TEST_F(ModelController, StartsEmptyAndIsOneGlobal) {
    const vxModelController fresh;
    EXPECT_FALSE(fresh.lastModel);
    EXPECT_FALSE(fresh.lastWidth);
    EXPECT_EQ(fresh.lastTheme, "");
    EXPECT_FALSE(fresh.lastGlobalBypass);
    EXPECT_EQ(&modelController(), &modelController());
}

TEST_F(ModelController, EachChangeRebuildsOnceAndTheNextCallSkips) {
    struct Row {
        const char* what;
        std::function<void(ControllerWindow&)> change;
    };
    const std::vector<Row> rows = {
        {"nothing", [](ControllerWindow&) {}},
        {"width grows", [](ControllerWindow& w) { w.width += 1; }},
        {"width by a fraction", [](ControllerWindow& w) { w.width -= 0.25; }},
        {"theme switch", [](ControllerWindow&) { sharedDefaults().set("Theme", fnd::Value("Dark"), false); }},
        {"theme back to the default", [](ControllerWindow&) { sharedDefaults().set("Theme", std::nullopt, false); }},
        {"global bypass on", [](ControllerWindow&) { globalBypassOn() = true; }},
        {"global bypass off", [](ControllerWindow&) { globalBypassOn() = false; }},
        {"stage bypassed", [](ControllerWindow&) { currentPreset()->plugins[0]->pluginBypassed = true; }},
        {"slider moved", [](ControllerWindow&) { currentPreset()->plugins[0]->sliderVal = 0.75f; }},
        {"branch stage renamed", [](ControllerWindow&) { currentPreset()->plugins[1]->subGraph->plugins[0]->pluginName = "B"; }},
        {"mid/side stage added", [](ControllerWindow&) { currentPreset()->plugins[2]->msGraph->plugins.push_back(stage("Side")); }},
        {"stage removed", [](ControllerWindow&) { currentPreset()->plugins.erase(currentPreset()->plugins.begin()); }},
        {"shortcut bound", [](ControllerWindow&) { addBinding(currentPreset()->shortcuts->mainButtonID, 19, 0x100000); }},
        {"another preset", [](ControllerWindow&) { currentPreset() = PresetStruct::initWithID("p2", "Live"); }},
    };
    EXPECT_EQ(window.take(), kSkipped);
    controller.refresh(false);  // the first call always rebuilds
    EXPECT_EQ(window.take(), kRebuilt);
    for (const auto& row : rows) {
        row.change(window);
        controller.refresh(false);
        EXPECT_EQ(window.take(), std::string(row.what) == "nothing" ? kSkipped : kRebuilt) << row.what;
        controller.refresh(false);
        EXPECT_EQ(window.take(), kSkipped) << "again after " << row.what;
    }
}

TEST_F(ModelController, ForceRebuildsAndRecordsSoTheNextCallSkips) {
    controller.refresh(false);
    window.take();
    controller.refresh(true);
    EXPECT_EQ(window.take(), kRebuilt);
    controller.refresh(true);
    EXPECT_EQ(window.take(), kRebuilt);
    controller.refresh(false);
    EXPECT_EQ(window.take(), kSkipped);
}

TEST_F(ModelController, EveryCallRebuildsWhileTheThemeEditorIsVisible) {
    controller.refresh(false);
    window.take();
    window.editorVisible = true;
    for (int i = 0; i < 3; ++i) {
        controller.refresh(false);
        EXPECT_EQ(window.take(), kRebuilt) << i;
    }
    window.editorVisible = false;
    controller.refresh(false);
    EXPECT_EQ(window.take(), kSkipped);
}

TEST_F(ModelController, WithoutAWindowNothingIsDoneOrRecorded) {
    window.setExists(false);
    controller.refresh(false);
    controller.refresh(true);
    EXPECT_EQ(window.take(), kSkipped);
    EXPECT_FALSE(controller.lastModel);
    EXPECT_FALSE(controller.lastWidth);
    EXPECT_FALSE(controller.lastGlobalBypass);
    EXPECT_EQ(controller.lastTheme, "");

    window.setExists(true);
    controller.refresh(false);
    EXPECT_EQ(window.take(), kRebuilt);
}

}  // namespace
