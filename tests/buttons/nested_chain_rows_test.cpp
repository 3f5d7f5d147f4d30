// The splitter and mid/side rows offscreen, with the window's nested tables, the recording
// engine peer and a simulated audio server whose virtual device runs at 48 kHz: the layout of
// the header band and the nested table, the branch's output row, opening and closing the branch
// (what is sent, the Escape monitor), the faded look of a bypassed open branch, renaming, the
// latency readout with its compensation menu, the menus, the row factory's use of both rows, and
// their teardown.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "buttons/MSButton.h"
#include "buttons/NestedChainRows.h"
#include "buttons/PluginButton.h"
#include "buttons/StageRowTestSupport.h"
#include "buttons/SplitterButton.h"
#include "buttons/SubGraphOutputButton.h"
#include "devices/DeviceLookups.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MSGraph.h"
#include "model/PluginStorage.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "shell/vxModelController.h"
#include "window/ChainRebuild.h"
#include "window/QtCustomTableView.h"

namespace {

using appkit::Rect;

constexpr std::uint16_t kEscape = 53;

ca::DeviceDescription device(std::string uid, std::string name, ca::UInt32 in, ca::UInt32 out, double rate) {
    ca::DeviceDescription d;
    d.uid = std::move(uid);
    d.manufacturer = "Maker";
    d.name = std::move(name);
    if (in > 0) d.input.streams = {in};
    if (out > 0) d.output.streams = {out};
    d.nominalSampleRate = rate;
    return d;
}

ca::HardwareConfiguration machine() {
    ca::HardwareConfiguration configuration;
    configuration.devices = {device("desk", "Desk Speakers", 0, 2, 48000),
                             device(std::string(kEngineDeviceUID), "Voxtrel", 2, 2, 48000)};
    configuration.defaultOutputUID = "desk";
    return configuration;
}

// A splitter row that counts its drawings.
class CountingSplitter : public SplitterButton {
public:
    using SplitterButton::SplitterButton;
    int paints = 0;
    void drawRect(QPainter& painter, const QRectF& dirty) override {
        ++paints;
        SplitterButton::drawRect(painter, dirty);
    }
};

appkit::Event key(std::uint16_t code) {
    appkit::Event event;
    event.type = appkit::EventType::keyDown;
    event.keyCode = code;
    return event;
}

class NestedChainRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        installNestedChainTables();
        link.engine->sampleRate = 48000;
        eq->pluginName = "Equaliser";
        splitter->subGraph->subGraphName = "Monitor Mix";
        splitter->subGraph->storageID = "branch";
        addPluginToStorage(gain, *splitter->subGraph);
        wrapper->msGraph = std::make_shared<MSGraph>();
        wrapper->msGraph->storageID = "sides";
        addPluginToStorage(delay, *wrapper->msGraph);
        preset->plugins = {eq, splitter, wrapper};
        ASSERT_EQ(elementSize(ElementSize::fullWidth), 200);
    }
    void TearDown() override {
        sharedDefaults().set("displayMsForMainReadOut", std::nullopt, false);
        shortcutRecordingActive() = false;
        for (const auto& [owner, table] : subGraphTables()) table->tearDown();
        subGraphTables().clear();
        StageRowTest::TearDown();
    }

    // A shown row made as the row factory makes it, listed in the effects table and laid out
    // at its preferred size.
    template <class Row>
    std::shared_ptr<Row> nestedRow(const std::shared_ptr<PluginSettings>& of) {
        auto row = Row::initWithPlugin(*of);
        row->setFrame({10, 10, 172, elementSize(ElementSize::buttonHeight)});
        superview->addSharedSubview(row.get());
        row->show();
        row->setUpContents();
        layOut(*row);
        rows.push_back(row);
        neighbours.effects->buttons.push_back(row);
        return row;
    }
    // As the window's refresh lays a row out: every nested table shows its list again, then the
    // table sizes the row from its preferred size, which follows the nested table fitted there.
    static void layOut(QtCustomButton& row) {
        for (const auto& [owner, table] : subGraphTables()) table->reloadData();
        for (int pass = 0; pass < 2; ++pass) row.setFrameSize(row.preferredSize());
    }
    static std::shared_ptr<CustomTableView> tableOf(const std::string& stageID) { return nestedTableOf(stageID); }
    static std::vector<std::string> kinds(const CustomTableView& table) {
        std::vector<std::string> names;
        for (const auto& row : table.tableButtons()) {
            if (dynamic_cast<SubGraphOutputButton*>(row.get())) names.push_back("output");
            else if (dynamic_cast<PluginButton*>(row.get())) names.push_back("plugin");
            else if (row->associatedPluginID.empty()) names.push_back("placeholder");
            else names.push_back(row->associatedPluginID);
        }
        return names;
    }
    int reloads() const { return static_cast<int>(std::count(neighbours.calls.begin(), neighbours.calls.end(), "reloadMainMenu")); }
    static std::string readout(SplitterButton& row) { return row.latencyReadout()->title(); }
    // The whole presets the engine was given.
    int presetsSet() {
        const auto events = link.service().events();
        return static_cast<int>(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("set ", 0) == 0; }));
    }
    void latency(const std::string& stageID, std::optional<fnd::Data> value) {
        deliver("Splitter.Latency.Value", stageID, std::move(value));
    }

    ca::ScopedSimulatedAudioServer audio{machine()};
    std::shared_ptr<PluginSettings> eq = stage("eq", subButtonType::none);
    std::shared_ptr<PluginSettings> splitter = stage("s1", subButtonType::splitter);
    std::shared_ptr<PluginSettings> gain = stage("g1", subButtonType::inputTrim);
    std::shared_ptr<PluginSettings> wrapper = stage("m1", subButtonType::ms);
    std::shared_ptr<PluginSettings> delay = stage("d1", subButtonType::delay);
};

}  // namespace

// MARK: layout

// With the interface 200 points wide: the "+" is 11 × 11 at (156, 5) in both rows; the table
// lies at (4, 20), a fiftieth of the width in, and an open row is the band, the table and 4
// points high. A closed branch adds nothing; the wrapper always shows its table.
TEST_F(NestedChainRowTest, HeaderBandAndTableLayout) {
    auto split = nestedRow<SplitterButton>(splitter);
    auto sides = nestedRow<MSButton>(wrapper);
    EXPECT_EQ(split->preferredSize(), (fnd::Size{172, 20}));
    split->openSubGraphTable();
    layOut(*split);

    for (QtCustomButton* row : {static_cast<QtCustomButton*>(split.get()), static_cast<QtCustomButton*>(sides.get())}) {
        SCOPED_TRACE(row->accessibilityLabel());
        EXPECT_EQ(row->subGraphAddPluginButton()->frame(), (Rect{156, 5, 11, 11}));
    }
    for (const auto& [row, id] : {std::pair<QtCustomButton*, std::string>{split.get(), "s1"}, {sides.get(), "m1"}}) {
        SCOPED_TRACE(id);
        const auto table = tableOf(id);
        ASSERT_TRUE(table);
        const Rect frame = tableWidget(table)->frame();
        EXPECT_EQ(frame.x, 4);
        EXPECT_EQ(frame.y, 20);
        EXPECT_EQ(frame.width, 164);
        EXPECT_GT(frame.height, 0);
        EXPECT_EQ(row->preferredSize().height, 20 + frame.height + 4);
        EXPECT_EQ(tableWidget(table)->parentWidget(), row);
    }
    split->closeSubGraphTable();
    EXPECT_EQ(split->preferredSize(), (fnd::Size{172, 20}));
    EXPECT_NE(tableWidget(tableOf("s1"))->parentWidget(), split.get());
    EXPECT_FALSE(tableWidget(tableOf("s1"))->isVisible());
}

// The branch ends in its output row unless every row is an output already; an empty branch
// shows the placeholder, then the output. The wrapper's chain gets no output row.
TEST_F(NestedChainRowTest, BranchOutputRow) {
    auto audioOut = [](const char* id) { return stage(id, subButtonType::audioOut); };
    auto plugin = [](const char* id) { return stage(id, subButtonType::none); };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<PluginSettings>> branch;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"gain", {gain}, {"g1", "output"}},
        {"outputs only", {audioOut("o1"), audioOut("o2")}, {"o1", "o2"}},
        {"plug-in after an output", {audioOut("o1"), plugin("p1")}, {"o1", "plugin", "output"}},
        {"empty", {}, {"placeholder", "output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        splitter->subGraph->plugins = c.branch;
        auto row = SplitterButton::initWithPlugin(*splitter);
        EXPECT_EQ(kinds(*tableOf("s1")), c.rows);
        // Loading again keeps one output row.
        row->loadSubGraphTable();
        EXPECT_EQ(kinds(*tableOf("s1")), c.rows);
        row->prepareForRemoval();
        main.pump();
    }
    wrapper->msGraph->plugins.clear();
    auto sides = MSButton::initWithPlugin(*wrapper);
    EXPECT_EQ(kinds(*tableOf("m1")), std::vector<std::string>{"placeholder"});
    sides->prepareForRemoval();
}

// A row whose stage is gone, a splitter without a branch and a wrapper without a chain: the
// closed look with an empty title ("M/S Wrapper" for the wrapper), no table, a rename that
// changes nothing; opening still sends the preset; a latency still shows but is kept nowhere.
TEST_F(NestedChainRowTest, RowsWithoutTheirStageOrChain) {
    auto gone = stage("gone", subButtonType::splitter);
    gone->subGraph->subGraphName = "Gone";
    splitter->subGraph.reset();
    wrapper->msGraph.reset();
    auto lost = nestedRow<SplitterButton>(gone);
    auto bare = nestedRow<SplitterButton>(splitter);
    auto sides = nestedRow<MSButton>(wrapper);
    EXPECT_TRUE(subGraphTables().empty());
    for (SplitterButton* row : {lost.get(), bare.get()}) {
        SCOPED_TRACE(row->associatedPluginID);
        draw(*row);
        EXPECT_EQ(row->_title, "");
        EXPECT_EQ(row->textEditCommitted("Elsewhere"), std::nullopt);
        row->openSubGraphTable();
        EXPECT_EQ(sentOf("Preset.GUI.Update").size(), 1u);
        EXPECT_FALSE(row->subGraphTable.lock());
        EXPECT_EQ(row->preferredSize().height, row == bare.get() ? 20 + 4 : 20);
        sharedDefaults().set("displayMsForMainReadOut", fnd::Value(false), false);
        latency(row->associatedPluginID, archived(fnd::Value(960.0f)));
        EXPECT_EQ(readout(*row), "20ms");
    }
    EXPECT_EQ(gone->subGraph->subGraphName, "Gone");
    EXPECT_EQ(gone->subGraph->latency, 0u);
    draw(*sides);
    EXPECT_EQ(sides->_title, "M/S Wrapper");
    EXPECT_EQ(sides->preferredSize().height, 24);
    EXPECT_EQ(sides->textEditCommitted("Sides"), std::nullopt);
    EXPECT_FALSE(wrapper->msGraph);
}

// MARK: opening and closing

// What opening, closing, the click and Escape do, and what they send: opening and the click
// send the preset once with "Preset.GUI.Update" and refresh the window; closing alone sends and
// refreshes nothing; Escape closes without sending, and leaves the branch open while a rename or
// a shortcut recording is under way. Escape always goes on to the window.
TEST_F(NestedChainRowTest, OpenCloseToggleAndEscape) {
    auto row = nestedRow<SplitterButton>(splitter);
    auto other = shownRow<QtCustomButton>("Other");
    neighbours.effects->buttons.push_back(other);
    struct Step {
        const char* name;
        std::function<void()> act;
        bool open;
        int sent;      // "Preset.GUI.Update" messages
        int refreshes;
        bool monitor;  // the Escape monitor installed
    };
    const std::vector<Step> steps{
        {"click opens", [&] { row->performClick(); }, true, 1, 1, true},
        {"click closes", [&] { row->performClick(); }, false, 1, 1, false},
        {"open", [&] { row->openSubGraphTable(); }, true, 1, 1, true},
        {"close", [&] { row->closeSubGraphTable(); }, false, 0, 0, false},
        // Whoever closes a branch alone refreshes the window afterwards.
        {"the closer's refresh", [&] { modelController().refresh(false); }, false, 0, 1, false},
        {"open again", [&] { row->toggleSubGraphTable(); }, true, 1, 1, true},
        {"escape while renaming",
         [&] {
             other->titleTextField()->doubleClickEditing = true;
             EXPECT_EQ(appkit::dispatchLocalEvent(key(kEscape)), key(kEscape));
             other->titleTextField()->doubleClickEditing = false;
         },
         true, 0, 0, true},
        {"escape while recording a shortcut",
         [&] {
             shortcutRecordingActive() = true;
             EXPECT_EQ(appkit::dispatchLocalEvent(key(kEscape)), key(kEscape));
             shortcutRecordingActive() = false;
         },
         true, 0, 0, true},
        {"another key", [&] { EXPECT_EQ(appkit::dispatchLocalEvent(key(0)), key(0)); }, true, 0, 0, true},
        {"escape", [&] { EXPECT_EQ(appkit::dispatchLocalEvent(key(kEscape)), key(kEscape)); }, false, 0, 1, true},
        {"click opens after escape", [&] { row->performClick(); }, true, 1, 1, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = reloads();
        step.act();
        main.pump();
        EXPECT_EQ(row->setTableShowing(std::nullopt), step.open);
        EXPECT_EQ(splitter->tableShowing, step.open);
        EXPECT_EQ(showsTable(*row, tableOf("s1")), step.open);
        EXPECT_EQ(sentOf("Preset.GUI.Update").size(), static_cast<std::size_t>(step.sent));
        EXPECT_EQ(reloads() - before, step.refreshes);
        EXPECT_EQ(row->escKeyMonitor.has_value(), step.monitor);
    }
}

// Opening an open branch again replaces the Escape monitor: with the newest one removed, Escape
// finds none left. Teardown removes it too.
TEST_F(NestedChainRowTest, OneEscapeMonitorPerRow) {
    auto row = nestedRow<SplitterButton>(splitter);
    row->openSubGraphTable();
    row->openSubGraphTable();
    ASSERT_TRUE(row->escKeyMonitor);
    appkit::removeMonitor(*row->escKeyMonitor);
    appkit::dispatchLocalEvent(key(kEscape));
    EXPECT_TRUE(splitter->tableShowing);

    row->openSubGraphTable();
    row->prepareForRemoval();
    EXPECT_FALSE(row->escKeyMonitor);
    appkit::dispatchLocalEvent(key(kEscape));
    EXPECT_TRUE(splitter->tableShowing);
}

// A branch stored open is shown again when the row draws, without a click.
TEST_F(NestedChainRowTest, StoredOpenBranchShowsWhenDrawn) {
    splitter->tableShowing = true;
    auto row = nestedRow<SplitterButton>(splitter);
    draw(*row);
    EXPECT_TRUE(showsTable(*row, tableOf("s1")));
    EXPECT_EQ(row->subGraphTable.lock(), tableOf("s1"));
}

// A bypassed open branch: the table drawn at alpha 0.4 and the inner frame's stroke at alpha
// 0.2 over the inner container; enabled, both at full strength.
TEST_F(NestedChainRowTest, BypassedOpenBranchIsFaded) {
    const QColor open{200, 120, 20}, inner{10, 160, 160}, rowColour = unhighlighted;
    currentTheme()["Splitter Button Colour: Open"] = fnd::Value(themeEntryForColour(open));
    currentTheme()["Splitter Open Inner Container: Colour"] = fnd::Value(themeEntryForColour(inner));
    splitter->subGraph->plugins = {stage("p1", subButtonType::none)};
    auto row = nestedRow<SplitterButton>(splitter);
    row->openSubGraphTable();
    layOut(*row);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "enabled" : "bypassed");
        splitter->enabled = on;
        // The nested row sets its views up after its first drawing.
        for (int pass = 0; pass < 2; ++pass) {
            draw(*row);
            main.pump();
        }
        EXPECT_EQ(tableOf("s1")->alphaValue(), on ? 1.0 : 0.4);
        const QImage image = row->grab().toImage();
        // The bottom edge of the inner frame, below the table.
        const QColor edge = image.pixelColor(86, row->height() - 1);
        const double strokeAlpha = on ? 1.0 : 0.2;
        auto blend = [](const QColor& top, const QColor& under, double alpha) {
            return QColor::fromRgbF(top.redF() * alpha + under.redF() * (1 - alpha), top.greenF() * alpha + under.greenF() * (1 - alpha),
                                    top.blueF() * alpha + under.blueF() * (1 - alpha));
        };
        EXPECT_TRUE(near(edge, blend(open, inner, strokeAlpha))) << edge.name().toStdString();
        // The nested plug-in row's body, over the inner container.
        auto* nested = dynamic_cast<QWidget*>(tableOf("s1")->tableButtons().front().get());
        ASSERT_TRUE(nested);
        const QPoint inBody = nested->mapTo(row.get(), QPoint(nested->width() / 2, 3));
        const QColor body = image.pixelColor(inBody);
        EXPECT_TRUE(near(body, blend(rowColour, inner, on ? 1.0 : 0.4))) << body.name().toStdString();
    }
}

// Once drawn, the row stays drawn until something changes, bypassed or not, open or closed:
// its drawing sets nothing that would make it draw again.
TEST_F(NestedChainRowTest, DrawingSettles) {
    for (const bool on : {true, false}) {
        for (const bool open : {false, true}) {
            SCOPED_TRACE(std::string(on ? "enabled" : "bypassed") + (open ? ", open" : ", closed"));
            splitter->enabled = on;
            splitter->tableShowing = open;
            auto row = makeRow<CountingSplitter>(*splitter);
            row->setFrame({10, 10, 172, elementSize(ElementSize::buttonHeight)});
            superview->addSharedSubview(row.get());
            row->show();
            // Its contents are set up after its first drawing.
            for (int turn = 0; turn < 3; ++turn) {
                QCoreApplication::processEvents();
                main.pump();
            }
            row->repaint();
            const int drawn = row->paints;
            for (int turn = 0; turn < 5; ++turn) {
                QCoreApplication::processEvents();
                main.pump();
            }
            EXPECT_EQ(row->paints, drawn);
            row->prepareForRemoval();
            row->removeFromSuperview();
        }
    }
}

// MARK: renaming

// Both rows refuse a title of another main-chain row and their own; a title that only a row in
// a branch has is free. The splitter names its branch; the wrapper its chain.
TEST_F(NestedChainRowTest, RenameChecksTheMainChain) {
    auto split = nestedRow<SplitterButton>(splitter);
    auto sides = nestedRow<MSButton>(wrapper);
    auto equaliser = shownRow<QtCustomButton>("Equaliser");
    neighbours.effects->buttons.push_back(equaliser);
    draw(*split);
    draw(*sides);
    ASSERT_EQ(split->_title, "Monitor Mix");
    ASSERT_EQ(sides->_title, "M/S Wrapper");
    struct Case {
        QtCustomButton* row;
        const char* text;
        bool refused;
    };
    const Case cases[] = {
        {split.get(), "Equaliser", true},  {split.get(), "Monitor Mix", true}, {split.get(), "M/S Wrapper", true},
        {split.get(), "Gain", false},      {sides.get(), "Equaliser", true},   {sides.get(), "M/S Wrapper", true},
        {sides.get(), "Monitor Mix", true}, {sides.get(), "Gain", false},
    };
    // A branch row titled "Gain" is no main-chain row.
    tableOf("s1")->tableButtons().front()->_title = "Gain";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row == split.get() ? "splitter " : "wrapper ") + c.text);
        const auto answer = c.row->textEditCommitted(c.text);
        EXPECT_EQ(answer, c.refused ? std::optional<std::string>("Name Taken!") : std::nullopt);
        EXPECT_EQ(splitter->subGraph->subGraphName, c.refused || c.row != split.get() ? "Monitor Mix" : c.text);
        splitter->subGraph->subGraphName = "Monitor Mix";
        wrapper->msGraph->msGraphName.reset();
    }
    testing::internal::CaptureStdout();
    setDebugLogEnabled(true);
    EXPECT_EQ(sides->textEditCommitted("Sides"), std::nullopt);
    EXPECT_EQ(split->textEditCommitted("Cue"), std::nullopt);
    setDebugLogEnabled(false);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("*User* textDidEndEditing:: renaming ms graph: M/S Wrapper to Sides"), std::string::npos) << log;
    EXPECT_NE(log.find("*User* textDidEndEditing:: renaming splitter: Monitor Mix to Cue"), std::string::npos) << log;
    draw(*split);
    draw(*sides);
    EXPECT_EQ(spoken(*split), "Audio Splitter: Cue");
    EXPECT_EQ(spoken(*sides), "Mid Side Wrapper Plugin: Sides");
    EXPECT_EQ(split->bypassButton()->accessibilityLabel(), "Bypass Splitter");
    EXPECT_EQ(sides->subGraphAddPluginButton()->accessibilityLabel(), "Add Plugin To Sides, MS button");
    EXPECT_EQ(split->subGraphAddPluginButton()->accessibilityLabel(), "Add Plugin To Cue, Audio Splitter Button");
}

// While a title is being renamed the "+" (and the splitter's readout) keep out of the way, also
// when the row draws meanwhile; they come back when the rename ends.
TEST_F(NestedChainRowTest, AddButtonHiddenWhileRenaming) {
    auto split = nestedRow<SplitterButton>(splitter);
    auto sides = nestedRow<MSButton>(wrapper);
    draw(*split);
    draw(*sides);
    for (QtCustomButton* row : {static_cast<QtCustomButton*>(split.get()), static_cast<QtCustomButton*>(sides.get())}) {
        SCOPED_TRACE(row->accessibilityLabel());
        EXPECT_FALSE(row->subGraphAddPluginButton()->isHidden());
        row->titleTextField()->doubleClickable = true;
        row->titleTextField()->startEditing(row->weak_from_this().lock());
        settle();
        EXPECT_TRUE(row->subGraphAddPluginButton()->isHidden());
        draw(*row);
        EXPECT_TRUE(row->subGraphAddPluginButton()->isHidden());
        row->titleTextField()->cancelOperation();
        settle();
        draw(*row);
        EXPECT_FALSE(row->subGraphAddPluginButton()->isHidden());
    }
    EXPECT_FALSE(split->latencyReadout()->isHidden());
}

// MARK: latency

// The readout: whole milliseconds rounded up at the virtual device's rate when
// "displayMsForMainReadOut" is stored as false, else samples, with no blank before the unit;
// values that are no count of samples are clamped; the branch keeps the value.
TEST_F(NestedChainRowTest, LatencyReadout) {
    auto row = nestedRow<SplitterButton>(splitter);
    struct Case {
        std::optional<fnd::Value> sent;  // none: no param1
        std::optional<bool> milliseconds;  // the setting; none: missing
        const char* shown;
        std::uint32_t kept;
    };
    const Case cases[] = {
        {fnd::Value(480.0f), false, "10ms", 480},
        {fnd::Value(481.0f), false, "11ms", 481},
        {fnd::Value(480.0f), std::nullopt, "480smp", 480},
        {fnd::Value(480.0f), true, "480smp", 480},
        {std::nullopt, std::nullopt, "0smp", 0},
        {fnd::Value(std::string("long")), std::nullopt, "0smp", 0},
        {fnd::Value(480.9f), std::nullopt, "480smp", 480},
        {fnd::Value(-5.0f), false, "0ms", 0},
        {fnd::Value(std::numeric_limits<double>::quiet_NaN()), false, "0ms", 0},
        {fnd::Value(1e10f), std::nullopt, "4294967295smp", 4294967295u},
        {fnd::Value(1e10f), false, "89478486ms", 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown));
        if (c.milliseconds) {
            sharedDefaults().set("displayMsForMainReadOut", fnd::Value(*c.milliseconds), false);
        } else {
            sharedDefaults().set("displayMsForMainReadOut", std::nullopt, false);
        }
        latency("s1", c.sent ? std::optional(archived(*c.sent)) : std::nullopt);
        EXPECT_EQ(readout(*row), c.shown);
        EXPECT_EQ(row->latencyReadout()->accessibilityLabel(), c.shown);
        EXPECT_EQ(splitter->subGraph->latency, c.kept);
        EXPECT_EQ(row->subGraphLatency, c.kept);
        draw(*row);
        EXPECT_EQ(readout(*row), c.shown);
    }
    // The readout sits left of the "+", in the header band, in a 10-point font.
    const Rect shown = row->latencyReadout()->frame();
    EXPECT_NEAR(shown.x + shown.width, 156 - 5, 0.5);
    EXPECT_EQ(row->latencyReadout()->attributedTitle().font, appkit::Font::systemFont(10));

    // Reports for another stage, and every report once the virtual device is gone, change nothing.
    sharedDefaults().set("displayMsForMainReadOut", fnd::Value(false), false);
    latency("s1", archived(fnd::Value(480.0f)));
    latency("other", archived(fnd::Value(960.0f)));
    EXPECT_EQ(readout(*row), "10ms");
    audio.hardware().removeDevice(std::string(kEngineDeviceUID));
    latency("s1", archived(fnd::Value(960.0f)));
    draw(*row);
    EXPECT_EQ(readout(*row), "10ms");
    EXPECT_EQ(splitter->subGraph->latency, 480u);
}

// The readout's colours follow the row's state; the theme spells one key "Disbaled".
TEST_F(NestedChainRowTest, LatencyColoursFollowTheState) {
    auto row = nestedRow<SplitterButton>(splitter);
    const std::string prefix = "Splitter Button Subtitle Colour: ";
    struct Case {
        bool open, enabled;
        const char* normal;
        const char* highlighted;
    };
    const Case cases[] = {
        {true, true, "Open & Enabled Unhighlighted", "Open & Enabled Highlighted"},
        {true, false, "Open & Disabled Unhighlighted", "Open & Disbaled Highlighted"},
        {false, true, "Closed & Enabled Unhighlighted", "Closed & Enabled Highlighted"},
        {false, false, "Closed & Disabled Unhighlighted", "Closed & Disabled Highlighted"},
    };
    int shade = 10;
    for (const Case& c : cases) {
        currentTheme()[prefix + c.normal] = fnd::Value(themeEntryForColour(QColor(shade, 0, 0)));
        currentTheme()[prefix + c.highlighted] = fnd::Value(themeEntryForColour(QColor(0, shade, 0)));
        shade += 40;
    }
    shade = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.normal));
        splitter->tableShowing = c.open;
        splitter->enabled = c.enabled;
        draw(*row);
        draw(*row);
        EXPECT_EQ(row->latencyReadout()->normalTint, QColor(shade, 0, 0));
        EXPECT_EQ(row->latencyReadout()->highlightedTint, QColor(0, shade, 0));
        shade += 40;
    }
}

// The readout's menu: "Latency Compensation", ticked while the branch compensates. Choosing it
// switches compensation only once the engine's copy of the preset is current, and sends the
// preset once; a fetch that never comes back changes nothing.
TEST_F(NestedChainRowTest, LatencyCompensationMenu) {
    auto row = nestedRow<SplitterButton>(splitter);
    ASSERT_TRUE(splitter->subGraph->compensateLatency);
    (void)sentOf("");  // the engine is there
    link.service().holdReplies = true;
    menus->choose({"Latency Compensation"});
    row->latencyReadout()->performClick();
    ASSERT_EQ(menus->shown().size(), 1u);
    EXPECT_EQ(menus->shown()[0].rendered.titles(), std::vector<std::string>{"Latency Compensation"});
    EXPECT_EQ(menus->shown()[0].rendered.items.at(0).state, appkit::ControlStateValue::on);
    (void)sentOf("");  // the fetch has reached the engine, which holds its answer
    main.pump();
    EXPECT_TRUE(splitter->subGraph->compensateLatency);
    EXPECT_EQ(presetsSet(), 0);

    for (auto& reply : link.service().takeHeldReplies()) reply({});
    ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return presetsSet() == 1; }));
    EXPECT_FALSE(currentPreset()->splitterPlugins().front()->subGraph->compensateLatency);
    (void)sentOf("");
    main.pump();
    EXPECT_EQ(presetsSet(), 1);

    menus->dismiss();
    row->latencyReadout()->performClick();
    ASSERT_EQ(menus->shown().size(), 2u);
    EXPECT_EQ(menus->shown()[1].rendered.items.at(0).state, appkit::ControlStateValue::off);
}

// MARK: menus

// The row's own menu offers every stage entry but the shortcut and MIDI ones, for the main
// chain; the "+" offers the stages a nested chain may hold, for the chain as it is when opened.
TEST_F(NestedChainRowTest, OwnMenuAndAddMenu) {
    recordMenus();
    auto split = nestedRow<SplitterButton>(splitter);
    auto sides = nestedRow<MSButton>(wrapper);
    using F = pluginMenuFlags;
    const PluginMenuFlagList own{F::remove,   F::rename,   F::seperator, F::touchbar, F::seperator, F::gain,
                                 F::stereomono, F::audioin, F::audioout, F::splitter, F::mswrapper, F::recorder,
                                 F::delay,    F::seperator, F::search,   F::plugins};
    for (const auto& [row, chain] : {std::pair<QtCustomButton*, std::string>{split.get(), "branch"}, {sides.get(), "sides"}}) {
        SCOPED_TRACE(chain);
        menus->dismiss();
        row->openMenu(row);
        EXPECT_EQ(stageMenuFlags, own);
        EXPECT_EQ(menus->shown().back().rendered.titles(),
                  std::vector<std::string>{"stage " + preset->storageID + " " + row->associatedPluginID});
        menus->dismiss();
        row->openMenu(row->subGraphAddPluginButton());
        EXPECT_EQ(stageMenuFlags, subGraphAddMenuFlags());
        EXPECT_EQ(menus->shown().back().rendered.titles(),
                  std::vector<std::string>{"stage " + chain + " " + row->associatedPluginID});
    }
    splitter->subGraph->storageID = "moved";
    menus->dismiss();
    split->openMenu(split->subGraphAddPluginButton());
    EXPECT_EQ(menus->shown().back().rendered.titles(), std::vector<std::string>{"stage moved s1"});
}

// MARK: the row factory and teardown

// The row factory makes a splitter stage's row and a mid/side stage's row of their own classes
// and keeps them through a rebuild, which reloads their nested tables; a splitter row takes the
// stage's open state. Stages that leave take their rows' tables with them.
TEST_F(NestedChainRowTest, RowFactoryMakesAndKeepsBothRows) {
    auto effects = std::make_shared<QtCustomTableView>(Rect{});
    splitter->tableShowing = true;
    rebuildTableFromPreset(preset, effects);
    const auto made = effects->tableButtons();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(dynamic_cast<PluginButton*>(made[0].get()));
    auto* split = dynamic_cast<SplitterButton*>(made[1].get());
    ASSERT_TRUE(split);
    EXPECT_TRUE(dynamic_cast<MSButton*>(made[2].get()));
    EXPECT_TRUE(split->setTableShowing(std::nullopt));
    EXPECT_EQ(split->_title, "Monitor Mix");
    EXPECT_EQ(spoken(*split), "Audio Splitter: Monitor Mix");
    EXPECT_EQ(kinds(*tableOf("s1")), (std::vector<std::string>{"g1", "output"}));
    EXPECT_EQ(kinds(*tableOf("m1")), std::vector<std::string>{"d1"});

    addPluginToStorage(stage("g2", subButtonType::inputTrim), *splitter->subGraph);
    rebuildTableFromPreset(preset, effects);
    EXPECT_EQ(effects->tableButtons(), made);
    EXPECT_EQ(kinds(*tableOf("s1")), (std::vector<std::string>{"g1", "g2", "output"}));

    preset->plugins = {eq};
    rebuildTableFromPreset(preset, effects);
    EXPECT_FALSE(tableOf("s1"));
    EXPECT_FALSE(tableOf("m1"));
    effects->tearDown();
    main.pump();
}

// Teardown ends the rows' registrations and their nested chains: the pairs leave the registry,
// the nested rows are finished, no report reaches any of them afterwards, and the tables and
// their rows are let go on a later turn.
TEST_F(NestedChainRowTest, TeardownEndsRegistrationsAndNestedChains) {
    auto split = nestedRow<SplitterButton>(splitter);
    auto sides = nestedRow<MSButton>(wrapper);
    split->openSubGraphTable();
    layOut(*split);
    layOut(*sides);
    std::weak_ptr<CustomTableView> branchTable = tableOf("s1"), sideTable = tableOf("m1");
    std::weak_ptr<CustomButton> gainRow = tableOf("s1")->tableButtons().front();
    std::weak_ptr<CustomButton> delayRow = tableOf("m1")->tableButtons().front();
    auto listening = [] {
        std::set<std::string> ids;
        for (const auto& registration : sharedIPCNotificationManager().IPCListeners())
            if (registration && registration->listener) ids.insert(registration->listener->associatedPluginID());
        return ids;
    };
    for (const char* id : {"s1", "m1", "g1", "d1"}) EXPECT_TRUE(listening().count(id)) << id;

    split->prepareForRemoval();
    sides->prepareForRemoval();
    EXPECT_TRUE(subGraphTables().empty());
    for (const char* id : {"s1", "m1", "g1", "d1"}) EXPECT_FALSE(listening().count(id)) << id;
    EXPECT_FALSE(split->escKeyMonitor);
    latency("s1", archived(fnd::Value(480.0f)));
    for (const char* id : {"s1", "m1", "g1", "d1"}) deliver("Plugin.Bypass.Value", id, archived(fnd::Value(true)));
    EXPECT_EQ(split->subGraphLatency, 0u);
    for (const auto& s : {splitter, wrapper, gain, delay}) EXPECT_FALSE(s->pluginBypassed) << s->id;

    main.pump();
    EXPECT_TRUE(branchTable.expired());
    EXPECT_TRUE(sideTable.expired());
    EXPECT_TRUE(gainRow.expired());
    EXPECT_TRUE(delayRow.expired());
}
