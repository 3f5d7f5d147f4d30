// The delay row offscreen, over the recording engine peer: the typed delay (what is sent, what
// is refused), the answers that set the shown delay, the engine's delay reports, the title in
// milliseconds or samples with its unit read-out, the unit pop-up, and removal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "buttons/StageRowTestSupport.h"
#include "buttons/DelayButton.h"
#include "engine/EngineIPC.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/support/FakeMainWindow.h"

namespace {

std::optional<fnd::Value> parameterValue(const std::optional<fnd::Data>& data) {
    if (!data) return std::nullopt;
    const auto object = fnd::KeyedUnarchiver::unarchiveObject(*data);
    if (!object || !object->value()) return std::nullopt;
    return *object->value();
}

class DelayRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        preset->plugins = {delay};
        link.engine->sampleRate = 48000;
        showMilliseconds(false);
    }
    void TearDown() override {
        sharedDefaults().set("displayMsForDelay", std::nullopt, false);
        StageRowTest::TearDown();
    }

    // A shown row as the row factory leaves it, listed in the effects table.
    std::shared_ptr<DelayButton> delayRow(const std::string& pluginID = "d1") {
        auto row = stageRow<DelayButton>(pluginID);
        neighbours.effects->buttons.push_back(row);
        return row;
    }
    static void showMilliseconds(bool on) { sharedDefaults().set("displayMsForDelay", fnd::Value(on), false); }
    static std::string drawnTitle(QtCustomButton& row) {
        (void)row.grab();
        return row._title;
    }
    std::shared_ptr<PluginSettings> delay = stage("d1", subButtonType::delay);
};

}  // namespace

// MARK: typed delay

// The typed number in the unit shown, "Delay: " taken out, goes to the engine as whole samples
// cut toward zero; anything that is not a number whose count of samples fits 64 bits is refused
// and nothing is sent.
TEST_F(DelayRowTest, TypedDelayIsSentInWholeSamplesOrRefused) {
    auto row = delayRow();
    struct Case {
        const char* typed;
        bool milliseconds;
        std::optional<float> sent;  // none: refused
    };
    const Case cases[] = {
        {"480", false, 480.0f},   {"1.5", true, 72.0f},     {"10", true, 480.0f},      {"Delay: 100", false, 100.0f},
        {"10.9", false, 10.0f},   {"-5", false, -5.0f},     {"Delay: 1.5", true, 72.0f}, {"", false, std::nullopt},
        {"abc", false, std::nullopt},  {" 480", false, std::nullopt}, {"480 ", false, std::nullopt},
        {"1e300", false, std::nullopt}, {"1e300", true, std::nullopt}, {"inf", false, std::nullopt},
        {"inf", true, std::nullopt},   {"nan", false, std::nullopt},  {"1e19", false, std::nullopt},
        {"Delay:", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + (c.milliseconds ? "\" ms" : "\" smp"));
        showMilliseconds(c.milliseconds);
        const auto refusal = row->textEditCommitted(c.typed);
        const auto sent = sentOf("Plugin.Value.Set");
        if (!c.sent) {
            EXPECT_EQ(refusal, "What?!");
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(refusal, std::nullopt);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]->associatedPluginID, "d1");
        ASSERT_TRUE(parameterValue(sent[0]->param1));
        ASSERT_TRUE(parameterValue(sent[0]->param1)->integer());
        EXPECT_EQ(parameterValue(sent[0]->param1)->integer()->value, 0);
        ASSERT_TRUE(sent[0]->param2);
        EXPECT_EQ(unarchivedFloat(*sent[0]->param2), c.sent);
    }
}

// The engine's answer to the value sent asks for the value; the answer to that is shown. The
// typed text itself never is.
TEST_F(DelayRowTest, AnswersSetTheShownDelay) {
    auto row = delayRow();
    EXPECT_EQ(row->textEditCommitted("480"), std::nullopt);
    EXPECT_EQ(drawnTitle(*row), "0");
    const auto set = sentOf("Plugin.Value.Set");
    ASSERT_EQ(set.size(), 1u);
    answer(*set[0]);
    const auto get = sentOf("Plugin.Value.Get");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0]->associatedPluginID, "d1");
    ASSERT_TRUE(parameterValue(get[0]->param1));
    EXPECT_EQ(parameterValue(get[0]->param1)->integer()->value, 0);
    answer(*get[0], archived(fnd::Value(480.0)));
    EXPECT_EQ(row->delayValue, 480.0f);
    EXPECT_EQ(drawnTitle(*row), "480");

    // An answer without a value shows 0.
    row->textEditCommitted("96");
    answer(*sentOf("Plugin.Value.Set").at(0));
    answer(*sentOf("Plugin.Value.Get").at(0));
    EXPECT_EQ(row->delayValue, 0.0f);
}

// Answers that come after the row is gone reach nothing and send nothing.
TEST_F(DelayRowTest, AnswersAfterTheRowIsGoneAreIgnored) {
    auto row = delayRow();
    row->textEditCommitted("480");
    const auto firstSet = sentOf("Plugin.Value.Set");
    row->textEditCommitted("960");
    const auto secondSet = sentOf("Plugin.Value.Set");
    answer(*secondSet.at(0));
    const auto pendingGet = sentOf("Plugin.Value.Get");
    ASSERT_EQ(pendingGet.size(), 1u);

    row->prepareForRemoval();
    neighbours.effects->buttons.clear();
    rows.clear();
    row->setParent(nullptr);
    row.reset();
    answer(*firstSet.at(0));
    EXPECT_TRUE(sentOf("Plugin.Value.Get").empty());
    answer(*pendingGet[0], archived(fnd::Value(960.0)));
}

// MARK: reports and removal

// "Plugin.Delay.Set.Response" sets the shown delay; without a number it shows 0. After removal
// neither the delay nor the bypass reports reach the row.
TEST_F(DelayRowTest, DelayReportsUntilRemoval) {
    auto row = delayRow();
    deliver("Plugin.Delay.Set.Response", "d1", archived(fnd::Value(96.0)));
    EXPECT_EQ(drawnTitle(*row), "96");
    deliver("Plugin.Delay.Set.Response", "d1", archived(fnd::Value(std::string("long"))));
    EXPECT_EQ(drawnTitle(*row), "0");
    deliver("Plugin.Delay.Set.Response", "d1", archived(fnd::Value(96.0)));
    deliver("Plugin.Delay.Set.Response", "d1", std::nullopt);
    EXPECT_EQ(row->delayValue, 0.0f);

    const auto before = sharedIPCNotificationManager().IPCListeners().size();
    row->prepareForRemoval();
    EXPECT_EQ(sharedIPCNotificationManager().IPCListeners().size(), before - 2);
    deliver("Plugin.Delay.Set.Response", "d1", archived(fnd::Value(96.0)));
    deliver("Plugin.Bypass.Value", "d1", archived(fnd::Value(true)));
    EXPECT_EQ(row->delayValue, 0.0f);
    EXPECT_FALSE(delay->pluginBypassed);
}

// MARK: drawing

// The delay in the unit shown: milliseconds rounded by half a sample and cut, or whole samples;
// a number that is not finite or beyond 64 bits (a sample rate of 0 among them) shows 0. The
// read-out names the unit at the row's right edge.
TEST_F(DelayRowTest, TitleShowsTheDelayInTheUnit) {
    auto row = delayRow();
    struct Case {
        float delay;
        double rate;
        bool milliseconds;
        const char* title;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {480, 48000, true, "10"}, {480, 48000, false, "480"}, {479, 48000, true, "9"},  {-5, 48000, false, "-5"},
        {10.9f, 48000, false, "10"}, {480, 0, true, "0"},     {nan, 48000, false, "0"}, {nan, 48000, true, "0"},
        {1e30f, 48000, false, "0"},  {1e30f, 1e-9, true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " at " + std::to_string(c.rate) + (c.milliseconds ? " ms" : " smp"));
        row->delayValue = c.delay;
        link.engine->sampleRate = c.rate;
        showMilliseconds(c.milliseconds);
        EXPECT_EQ(drawnTitle(*row), c.title);
        EXPECT_EQ(shownTitle(*row), c.title);
        EXPECT_EQ(row->latencyReadout()->title(), c.milliseconds ? "ms" : "smp");
        // In the theme's subtitle colour, never the plain black of an unstyled title.
        EXPECT_EQ(row->latencyReadout()->attributedTitle().foregroundColor,
                  appkit::colorFromQt(colourForKey("Main Container(s) Subtitle Font Colour: Normal")));
        EXPECT_FALSE(row->latencyReadout()->isHidden());
        const appkit::Rect readout = row->latencyReadout()->frame();
        EXPECT_NEAR(readout.x + readout.width, 200 - elementSize(ElementSize::inset), 1.0);
        EXPECT_GT(readout.width, 0);
    }
    EXPECT_TRUE(row->isDelayButton());
    EXPECT_TRUE(row->titleTextField()->doubleClickable);
    EXPECT_FALSE(row->bypassButton()->isHidden());
    EXPECT_EQ(row->bypassButton()->accessibilityLabel(), "Bypass Delay Plugin");

    // The read-out gives way to a rename, and stays away while the row draws meanwhile.
    row->titleEditingBegan();
    (void)row->grab();
    EXPECT_TRUE(row->latencyReadout()->isHidden());
    row->titleEditingEnded();
    EXPECT_FALSE(row->latencyReadout()->isHidden());
}

// A delay row's drawing makes no view: its views are all made by its set-up, or when a caller
// asks for one, never in the middle of a paint. (The big title, which no delay row shows, stays
// unmade.)
TEST_F(DelayRowTest, DrawingMakesNoView) {
    auto row = delayRow();
    auto children = [&] { return row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); };
    const auto before = children();
    (void)row->grab();
    EXPECT_EQ(children(), before);
    (void)row->grab();
    EXPECT_EQ(children(), before);
    // A big title made and shown elsewhere is still hidden by the drawing.
    row->bigTitle()->setHidden(false);
    (void)row->grab();
    EXPECT_TRUE(row->bigTitle()->isHidden());
}

// MARK: the unit pop-up

// A click on the read-out offers both units with the current one ticked; the choice is stored and
// every delay row draws in it. The container's drag ends and the row is opaque again.
TEST_F(DelayRowTest, UnitPopUpSwitchesEveryDelayRow) {
    FakeMainWindow window;
    window.effects = neighbours.effects;
    window.present = true;
    auto first = delayRow();
    auto second = delayRow("d2");
    first->delayValue = 480;
    second->delayValue = 960;
    EXPECT_EQ(drawnTitle(*first), "480");
    EXPECT_EQ(drawnTitle(*second), "960");
    first->setAlphaValue(0.5);

    menus->choose({"MS"});
    QTest::mouseClick(first->latencyReadout(), Qt::LeftButton);
    ASSERT_EQ(menus->shown().size(), 1u);
    const appkit::MenuShowing shown = menus->shown()[0];
    EXPECT_EQ(shown.rendered.titles(), (std::vector<std::string>{"MS", "Samples"}));
    EXPECT_EQ(shown.rendered.items[0].state, appkit::ControlStateValue::off);
    EXPECT_EQ(shown.rendered.items[1].state, appkit::ControlStateValue::on);
    EXPECT_EQ(shown.rendered.items[0].action, "setMSvsSamples:");
    EXPECT_EQ(shown.view, first->latencyReadout());
    EXPECT_EQ(shown.chosen, std::vector<std::string>{"MS"});
    EXPECT_EQ(sharedDefaults().value("displayMsForDelay"), fnd::Value(true));
    EXPECT_EQ(window.calls, std::vector<std::string>{"endEffectsContainerDrag"});
    EXPECT_EQ(first->alphaValue(), 1.0);

    // Both rows were marked for drawing: the next paint shows the new unit.
    QApplication::processEvents();
    EXPECT_EQ(first->_title, "10");
    EXPECT_EQ(second->_title, "20");

    EXPECT_EQ(second->latencyReadout()->title(), "ms");

    // Opened again, the same menu ticks the new unit.
    menus->choose({"Samples"});
    first->openDelayMenu(first->latencyReadout());
    ASSERT_EQ(menus->shown().size(), 2u);
    EXPECT_EQ(menus->shown()[1].menu, shown.menu);
    EXPECT_EQ(menus->shown()[1].rendered.items[0].state, appkit::ControlStateValue::on);
    EXPECT_EQ(menus->shown()[1].rendered.items[1].state, appkit::ControlStateValue::off);
    EXPECT_EQ(sharedDefaults().value("displayMsForDelay"), fnd::Value(false));

    // The row's own menu is the stage menu of a stage that cannot be renamed.
    recordMenus();
    second->openMenu(second.get());
    EXPECT_EQ(second->viewMenu()->itemAtIndex(0)->title(), "stage " + preset->storageID + " d2");
    EXPECT_EQ(stageMenuFlags, fixedStageMenuFlags());
}

// A row whose stage id changes (its stage moved, replaced or given a new id) hears the reports of
// its new id only, and a row of no stage those that name none; its listeners carry its preset too.
TEST_F(DelayRowTest, ReportsReachTheRowUnderItsStagesIdAsItChanges) {
    auto row = delayRow();
    double next = 10;
    const auto heard = [&](const std::string& id) {
        const float before = row->delayValue;
        deliver("Plugin.Delay.Set.Response", id, archived(fnd::Value(next)));
        next += 10;
        return row->delayValue != before;
    };
    for (const std::string id : {"d1", "d2", "", "d1"}) {
        SCOPED_TRACE(id);
        row->associatedPluginID = id;
        row->associatedPresetID = "preset of " + id;
        row->syncListenerIDs();
        for (const std::string other : {"d1", "d2", ""}) EXPECT_EQ(heard(other), other == id) << other;
        const auto registrations = sharedIPCNotificationManager().IPCListeners();
        EXPECT_EQ(std::count_if(registrations.begin(), registrations.end(),
                                [&](const auto& r) { return r->listener && r->listener->associatedPresetID() == row->associatedPresetID; }),
                  2);
    }
}
