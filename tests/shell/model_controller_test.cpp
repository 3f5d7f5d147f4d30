// The model refresh controller on a fake main window: which changes rebuild the window, in
// which order, and that an unchanged preset archives to the same bytes; and that the trace it
// compares, a long chain's stages traced on several threads, tells presets apart exactly when
// their archives differ.
#include <gtest/gtest.h>

#include <algorithm>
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
    // The hook captures this and reads editorVisible on each call, so a test shows or hides the
    // editor by setting the field. The window must therefore stay alive while anything may still
    // call the hook.
    explicit ControllerWindow(const vxModelController& controller) : controller_(controller) {
        present = true;
        shellNeighbours().themeEditorIsVisible = [this] { return editorVisible; };
    }

    // The calls made since the last look, which clears them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    // Whether the window has been made: while not, the controller finds no window.
    void setExists(bool exists) { present = exists; }

    // The width that frame() reports. A test changes it directly, and the next refresh finds it
    // different from lastWidth.
    double width = 320;
    bool editorVisible = false;

    // These checks run inside the call, so they see the controller midway through a refresh. A
    // controller that called the window first and stored its state afterwards would fail here, in
    // whichever test rebuilds.
    void reloadMainMenu() override {
        // The new state is recorded before the window rebuilds from it.
        EXPECT_EQ(controller_.lastWidth, width);
        EXPECT_EQ(controller_.lastTheme, currentThemeName());
        EXPECT_EQ(controller_.lastGlobalBypass, globalBypassOn());
        EXPECT_TRUE(controller_.lastModel);
        record("reloadMainMenu");
    }
    // Only the width varies; the origin and height are fixed, so no test here covers a change of
    // those.
    fnd::Rect frame() const override { return {0, 0, width, 100}; }

private:
    const vxModelController& controller_;
};

// A chain long enough to be traced in runs, with a splitter branch in one run and a mid/side
// sub-chain in another.
constexpr std::size_t kLongChain = 1300;
// Builds new objects on each call, stages S0 to S1299. The edit tables address the splitter at 600
// and the mid/side stage at 900 by index, so moving either here means changing those rows too.
std::shared_ptr<PresetStruct> longPreset() {
    auto p = PresetStruct::initWithID("long", "Long");
    for (std::size_t i = 0; i < kLongChain; ++i) p->plugins.push_back(stage("S" + std::to_string(i)));
    p->plugins[600]->subType = subButtonType::splitter;
    p->plugins[600]->subGraph->plugins = {stage("Branch")};
    p->plugins[900]->subType = subButtonType::ms;
    // The mid/side graph has to be made before stages can go into it, while the splitter's
    // subGraph is filled as it stands.
    p->plugins[900]->msGraph = std::make_shared<MSGraph>();
    p->plugins[900]->msGraph->plugins = {stage("Mid")};
    return p;
}

// Compared as a whole vector, so the order counts as well as the names: the menu is reloaded
// before windowDidMove, and a second rebuild in one refresh would fail too.
const std::vector<std::string> kRebuilt = {"reloadMainMenu", "windowDidMove"};
const std::vector<std::string> kSkipped = {};

class ModelController : public RecordsTest {
protected:
    // The base set-up runs first, so the preset is put in place on top of whatever state it
    // leaves.
    void SetUp() override {
        RecordsTest::SetUp();
        currentPreset() = richPreset();
    }

    // A chain with a splitter branch and a mid/side sub-chain, and a bound key shortcut: every
    // part of the tree the archive stands for.
    static std::shared_ptr<PresetStruct> richPreset() {
        // The finished chain is EQ at 0, Split at 1 and MS at 2. The rows of the change table rely
        // on these positions.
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

    // Declared before the window because members are built in this order and the window keeps a
    // reference to the controller.
    vxModelController controller;
    ControllerWindow window{controller};
};

// Two archives of the same objects must match, or every refresh would see a change and rebuild.
// The second half ties the recorded model to the archiver: for this three-stage chain its joined
// pieces equal the archiver's own trace.
TEST_F(ModelController, ArchivingTheSamePresetTwiceGivesTheSameBytes) {
    const auto first = fnd::KeyedArchiver::archivedData(fnd::Object(currentPreset()), true);
    ASSERT_TRUE(first);
    EXPECT_EQ(fnd::KeyedArchiver::archivedData(fnd::Object(currentPreset()), true), first);
    controller.refresh(false);
    ASSERT_TRUE(controller.lastModel);
    EXPECT_EQ(controller.lastModel->joined(), fnd::KeyedArchiver::archiveTrace(fnd::Object(currentPreset()), true));
}

TEST_F(ModelController, StartsEmptyAndIsOneGlobal) {
    const vxModelController fresh;
    EXPECT_FALSE(fresh.lastModel);
    EXPECT_FALSE(fresh.lastWidth);
    EXPECT_EQ(fresh.lastTheme, "");
    EXPECT_FALSE(fresh.lastGlobalBypass);
    // Compares addresses: both calls must hand out the same object.
    EXPECT_EQ(&modelController(), &modelController());
}

// Each row refreshes twice. The first call must notice the change, and the second must skip, which
// shows that the new state was recorded and not merely acted on.
TEST_F(ModelController, EachChangeRebuildsOnceAndTheNextCallSkips) {
    struct Row {
        const char* what;
        std::function<void(ControllerWindow&)> change;
    };
    // The rows build on each other, as nothing is reset between them: the width goes 320, 321,
    // 320.75. Going back to an earlier theme or bypass state still rebuilds, since the comparison
    // is with the last recorded state. "stage removed" shifts the later stages down by one, so it
    // must come after the rows that use plugins[1] and plugins[2].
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
        // The name is a const char*, so it is turned into a string to compare the text and not the
        // pointers.
        EXPECT_EQ(window.take(), std::string(row.what) == "nothing" ? kSkipped : kRebuilt) << row.what;
        controller.refresh(false);
        EXPECT_EQ(window.take(), kSkipped) << "again after " << row.what;
    }
}

// Nothing changes between these calls, so the two forced rebuilds come from the flag alone. The
// last, unforced call skips because the recorded state still matches.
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

// The state stays the same throughout, so the three rebuilds in the loop are due to the visible
// editor only.
TEST_F(ModelController, EveryCallRebuildsWhileTheThemeEditorIsVisible) {
    controller.refresh(false);
    window.take();
    window.editorVisible = true;
    for (int i = 0; i < 3; ++i) {
        controller.refresh(false);
        EXPECT_EQ(window.take(), kRebuilt) << i;
    }
    // Hiding the editor does not count as a change: the state recorded during the last rebuild
    // still matches, so this call skips.
    window.editorVisible = false;
    controller.refresh(false);
    EXPECT_EQ(window.take(), kSkipped);
}

// Even a forced refresh must leave the record empty. If it stored the state without a window, the
// first refresh after the window appears would find nothing changed and skip the rebuild.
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

// Checks the trace against the archive itself: for each edit, both must change or both must stay
// the same, and both must exist or both be missing.
TEST_F(ModelController, ALongChainsTraceChangesExactlyWhenItsArchiveDoes) {
    using Edit = std::function<void(PresetStruct&)>;
    // The name is a std::string here, since the names of the per-stage rows are put together at
    // run time.
    struct Row {
        std::string what;
        Edit change;
    };
    std::vector<Row> rows = {
        {"nothing", [](PresetStruct&) {}},
        {"preset renamed", [](PresetStruct& p) { p.name = "Other"; }},
        {"preset buffer size", [](PresetStruct& p) { p.bufferSize = 256; }},
        {"preset sample rate to load with", [](PresetStruct& p) { p.autoLoadWithSampleRate = 48000; }},
        {"preset output layout",
         [](PresetStruct& p) { p.associatedChannelLayout = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"output", {{0, 1}}}}); }},
        {"preset shortcut bound", [](PresetStruct& p) { addBinding(p.shortcuts->mainButtonID, 19, 0x100000); }},
        {"stage added at the end", [](PresetStruct& p) { p.plugins.push_back(stage("New")); }},
        {"stage removed from the middle", [](PresetStruct& p) { p.plugins.erase(p.plugins.begin() + 700); }},
        {"two stages of different runs swapped", [](PresetStruct& p) { std::swap(p.plugins[100], p.plugins[1100]); }},
        {"first stage moved to the end",
         [](PresetStruct& p) { std::rotate(p.plugins.begin(), p.plugins.begin() + 1, p.plugins.end()); }},
        {"splitter branch stage renamed", [](PresetStruct& p) { p.plugins[600]->subGraph->plugins[0]->pluginName = "B"; }},
        {"mid/side stage added", [](PresetStruct& p) { p.plugins[900]->msGraph->plugins.push_back(stage("Side")); }},
        // Helper threads leave the registry alone: a binding of a sub-chain's stage shows all the same.
        {"splitter branch stage shortcut bound",
         [](PresetStruct& p) { addBinding(p.plugins[600]->subGraph->plugins[0]->shortcuts->mainButtonID, 22, 0x100000); }},
        {"mid/side stage shortcut bound",
         [](PresetStruct& p) { addBinding(p.plugins[900]->msGraph->plugins[0]->shortcuts->mainButtonID, 23, 0x100000); }},
        // One routing object in two runs: the archive refers back to it, unlike two equal ones.
        {"a record shared by two runs", [](PresetStruct& p) { p.plugins[1200]->routing = p.plugins[3]->routing; }},
        {"a stage that cannot be archived", [](PresetStruct& p) { p.plugins[650]->pluginName = "\xff"; }},
    };
    // Repeats nine edits on the first, a middle and the last stage, so that the ends of the chain
    // are covered as well as its inside. That adds 27 rows to the 16 above.
    for (const std::size_t at : {std::size_t{0}, std::size_t{650}, kLongChain - 1}) {
        const std::string where = " (stage " + std::to_string(at) + ")";
        // Wraps an edit of one stage as an edit of the preset. The index and the function are
        // captured by value, because the rows run after this loop has ended and references would
        // dangle.
        const auto on = [at](std::function<void(PluginSettings&)> f) { return [at, f](PresetStruct& p) { f(*p.plugins[at]); }; };
        rows.push_back({"name" + where, on([](PluginSettings& s) { s.pluginName += "'"; })});
        rows.push_back({"bypassed" + where, on([](PluginSettings& s) { s.pluginBypassed = true; })});
        rows.push_back({"slider" + where, on([](PluginSettings& s) { s.sliderVal = 0.25f; })});
        rows.push_back({"instances" + where, on([](PluginSettings& s) { s.numberOfInstances = 2; })});
        rows.push_back({"window corner" + where, on([](PluginSettings& s) { s.topLeftCorner = {3, 4}; })});
        rows.push_back({"routing" + where, on([](PluginSettings& s) {
                            s.routing = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", {{1, 0}}}});
                        })});
        rows.push_back({"shortcut bound" + where, on([](PluginSettings& s) { addBinding(s.shortcuts->mainButtonID, 20, 0x100000); })});
        rows.push_back({"settings" + where, on([](PluginSettings& s) {
                            s.Settings = StageSettings{{"state", fnd::Dictionary{{"gain", fnd::Value(0.5)}, {"name", fnd::Value("x")}}}};
                        })});
        rows.push_back({"component" + where, on([](PluginSettings& s) { s.componentDescription.componentSubType += 1; })});
    }

    // Each row starts from a new long preset, so here the edits do not add up and their order does
    // not matter.
    for (const auto& row : rows) {
        auto p = longPreset();
        const auto before = presetTrace(p);
        const auto archiveBefore = fnd::KeyedArchiver::archivedData(fnd::Object(p), true);
        // Both must exist before the edit. Otherwise a preset that could never be archived would
        // compare equal to itself, empty against empty, and the row would prove nothing.
        ASSERT_TRUE(before && archiveBefore) << row.what;
        row.change(*p);
        const auto after = presetTrace(p);
        const auto archiveAfter = fnd::KeyedArchiver::archivedData(fnd::Object(p), true);
        // Every edit but the first changes the archive (or makes it impossible); the trace follows.
        EXPECT_EQ(archiveAfter == archiveBefore, row.what == "nothing") << row.what;
        EXPECT_EQ(after == before, archiveAfter == archiveBefore) << row.what;
        EXPECT_EQ(after.has_value(), archiveAfter.has_value()) << row.what;
        // A second trace of the unchanged preset must match the first, so neither the timing of
        // the threads nor the tracing itself may show in the result.
        EXPECT_EQ(presetTrace(p), after) << "again after " << row.what;
    }
}

TEST_F(ModelController, EqualPresetsGiveEqualTracesAndOnlyALongChainIsTracedInRuns) {
    // Two copies read back from one archive: other objects, the same archive.
    const auto original = longPreset();
    const auto p = original->deepCopy();
    const auto copy = original->deepCopy();
    ASSERT_EQ(fnd::KeyedArchiver::archivedData(fnd::Object(copy), true), fnd::KeyedArchiver::archivedData(fnd::Object(p), true));
    const auto trace = presetTrace(p);
    ASSERT_TRUE(trace);
    // Equality must come from content: the two presets share no stage objects, so a trace that
    // depended on addresses would differ.
    EXPECT_EQ(presetTrace(copy), trace);
    // The runs' trace is not the single archiver's, which a short chain keeps.
    EXPECT_NE(trace->joined(), fnd::KeyedArchiver::archiveTrace(fnd::Object(p), true));
    EXPECT_GT(trace->pieces().size(), 1u);
    // The fixture's preset has only three stages.
    const auto shortTrace = presetTrace(currentPreset());
    ASSERT_TRUE(shortTrace);
    EXPECT_EQ(shortTrace->joined(), fnd::KeyedArchiver::archiveTrace(fnd::Object(currentPreset()), true));
    // No preset gives no trace, not an empty one.
    EXPECT_FALSE(presetTrace(nullptr));
}

// Takes the long chain through the controller itself, where the earlier tests call presetTrace
// directly.
TEST_F(ModelController, ALongChainChangedAfterARefreshRebuildsOnceAndTheNextCallSkips) {
    currentPreset() = longPreset();
    controller.refresh(false);
    EXPECT_EQ(window.take(), kRebuilt);
    controller.refresh(false);
    EXPECT_EQ(window.take(), kSkipped);
    // Stage 650, away from both ends. The binding is made through the button's ID, and the refresh
    // has to notice it all the same.
    addBinding(currentPreset()->plugins[kLongChain / 2]->shortcuts->mainButtonID, 21, 0x100000);
    controller.refresh(false);
    EXPECT_EQ(window.take(), kRebuilt);
    controller.refresh(false);
    EXPECT_EQ(window.take(), kSkipped);
}

}  // namespace
