// The input-trim row offscreen, over the recording engine peer: the gain shown in decibels, the
// slider and typed values sent to the engine, the engine's gain, level and bypass reports; and
// the bypass handler the stage rows share, with its MIDI feedback on the in-memory MIDI system
// and rows that are torn down or gone before a queued report runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "buttons/GainButton.h"
#include "buttons/StageBypass.h"
#include "buttons/StageRowTestSupport.h"
#include "model/Defaults.h"
#include "model/MSGraph.h"
#include "model/MyMidiPacket.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "model/SubGraph.h"
#include "shortcuts/SystemShortcutMonitor.h"

namespace {

constexpr double kRefusalTime = 1.3;  // how long the title field shows a refusal

class GainRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        trim = stage("trim1", subButtonType::inputTrim);
        preset->plugins = {trim};
    }

    std::shared_ptr<GainButton> gainRow(const std::string& pluginID = "trim1") {
        auto row = stageRow<GainButton>(pluginID);
        draw(*row);
        return row;
    }
    // The gains sent to the engine since the last look, each for the trim stage.
    std::vector<float> gainsSent() {
        std::vector<float> gains;
        for (const auto& message : link.newlySent()) {
            if (message->type != "Plugin.Gain.Set") continue;
            EXPECT_EQ(message->associatedPluginID, "trim1");
            gains.push_back(message->param1 ? unarchivedFloat(*message->param1).value_or(-1) : -1);
        }
        return gains;
    }
    // Drops the test's row the way a table drops it last: detached, then released.
    void destroy(std::shared_ptr<GainButton>& row) {
        row->setParent(nullptr);
        std::erase(rows, std::static_pointer_cast<QtCustomButton>(row));
        row.reset();
    }
    std::size_t registrations() const { return sharedIPCNotificationManager().IPCListeners().size(); }

    std::shared_ptr<PluginSettings> trim;
};

}  // namespace

// MARK: the gain

// The title is the gain in decibels; assistive software hears it after the row's kind.
TEST_F(GainRowTest, TitleShowsTheGainInDecibels) {
    auto row = gainRow();
    EXPECT_EQ(row->_title, "0.0 dB");  // a new stage, at 0.5
    EXPECT_EQ(shownTitle(*row), "0.0 dB");
    EXPECT_EQ(spoken(*row), "Trim Plugin: 0.0 dB");
    EXPECT_EQ(row->bypassButton()->accessibilityLabel(), "Bypass Trim Plugin 0.0 dB");

    const std::pair<float, const char*> cases[] = {{0.5f, "0.0 dB"}, {1.0f, "6.0 dB"}, {0.25f, "-6.0 dB"}, {0.0f, "-inf dB"}};
    for (const auto& [gain, title] : cases) {
        row->showValue(gain);
        EXPECT_EQ(row->_title, title);
        EXPECT_EQ(shownTitle(*row), title);
        EXPECT_EQ(spoken(*row), std::string("Trim Plugin: ") + title);
    }
}

// Set up as a working row: mini-button and meter shown, no dotted border, renamable by a double
// click, the meter left of the slider, the slider carrying the row's ids once drawn, and the
// stage menu of its chain.
TEST_F(GainRowTest, SetUpLayoutAndStageMenu) {
    recordMenus();
    auto row = gainRow();
    EXPECT_FALSE(row->bypassButton()->isHidden());
    EXPECT_FALSE(row->signalView()->isHidden());
    EXPECT_FALSE(row->showDottedBorder);
    EXPECT_TRUE(row->titleTextField()->doubleClickable);
    EXPECT_TRUE(row->canDrag);

    const appkit::Rect slider = appkit::frameOf(*row->customSlider());
    const appkit::Rect meter = appkit::frameOf(*row->signalView());
    const double side = appkit::rounded(elementSize(ElementSize::buttonHeight) / 1.4);
    EXPECT_EQ(meter.width, side);
    EXPECT_EQ(meter.height, side);
    EXPECT_LT(meter.x, slider.x);
    EXPECT_LE(meter.y + meter.height, slider.y + slider.height);
    EXPECT_EQ(row->customSlider()->associatedPlugin, "trim1");
    EXPECT_EQ(row->customSlider()->associatedPreset, preset->id);

    row->openMenu(row.get());
    ASSERT_TRUE(row->viewMenu());
    EXPECT_EQ(row->viewMenu()->itemAtIndex(0)->title(), "stage " + preset->storageID + " trim1");
    EXPECT_EQ(stageMenuFlags, fixedStageMenuFlags());
    EXPECT_EQ(menus->shown().back().menu, row->viewMenu());
}

// The slider's ends send 1 and 0 and show them; the stage keeps its value until the engine
// reports, so the next drawing shows the stored value again.
TEST_F(GainRowTest, SliderEndsSendTheGainAndLeaveTheStoredValue) {
    auto row = gainRow();
    gainsSent();
    const QRect bar = row->customSlider()->geometry();
    const std::pair<int, std::pair<float, const char*>> ends[] = {{bar.width() - 1, {1.0f, "6.0 dB"}},
                                                                  {0, {0.0f, "-inf dB"}}};
    for (const auto& [x, expected] : ends) {
        QTest::mouseClick(row->customSlider(), Qt::LeftButton, {}, QPoint(x, bar.height() / 2));
        const auto gains = gainsSent();
        ASSERT_FALSE(gains.empty());
        EXPECT_EQ(gains.back(), expected.first);
        EXPECT_EQ(row->_title, expected.second);
        EXPECT_EQ(trim->sliderVal, 0.5f);
    }
    draw(*row);
    EXPECT_EQ(row->_title, "0.0 dB");
}

// A typed decibel value moves the slider on the next turn of the main queue and sends it; above
// 6 dB the slider stands at its top. A NaN is accepted and does nothing; a text that is not a
// number whole is refused and sends nothing.
TEST_F(GainRowTest, TypedDecibelsMoveTheSliderOnTheNextTurn) {
    auto row = gainRow();
    gainsSent();
    struct Case {
        const char* text;
        float gain;
        float tolerance;
        const char* title;
    };
    const Case cases[] = {
        {"3", 0.7063f, 1e-4f, "3.0 dB"},       {"6", 0.9976f, 1e-4f, "6.0 dB"},
        {"10", 1.0f, 0, "6.0 dB"},             {"-120", 5e-7f, 1e-11f, "-120.0 dB"},
        {"inf", 1.0f, 0, "6.0 dB"},            {"-inf", 0.0f, 0, "-inf dB"},
        {"1e300", 1.0f, 0, "6.0 dB"},          {"-6", 0.2506f, 1e-4f, "-6.0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(row->textEditCommitted(c.text), std::nullopt);
        EXPECT_TRUE(gainsSent().empty());  // not before the field has finished its commit
        main.pump();
        const auto gains = gainsSent();
        ASSERT_EQ(gains.size(), 1u);
        EXPECT_NEAR(gains[0], c.gain, c.tolerance);
        EXPECT_NEAR(row->customSlider()->doubleValue(), c.gain, c.tolerance);
        EXPECT_EQ(row->_title, c.title);
    }

    EXPECT_EQ(row->textEditCommitted("nan"), std::nullopt);
    for (const char* refused : {"", "abc", " 3", "3 ", "0x10", "6 dB"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(row->textEditCommitted(refused), "What?!");
    }
    main.pump();
    EXPECT_TRUE(gainsSent().empty());
    EXPECT_EQ(row->_title, "-6.0 dB");

    // A row gone before the next turn is not reached.
    row->textEditCommitted("3");
    destroy(row);
    main.pump();
    EXPECT_TRUE(gainsSent().empty());
}

// Typed into the title as a user types: "-6" shows "-6.0 dB" and sends its gain; "abc" shows
// "What?!" for the refusal's time, also when the row draws meanwhile, then the old title for
// good, and sends nothing; so does Escape.
TEST_F(GainRowTest, TypedValueThroughTheTitleField) {
    auto row = gainRow();
    BlankTextField* field = row->titleTextField();
    const auto type = [&](const char* text) {
        field->startEditing(row);
        settle();
        field->setStringValue(text);
        field->finishEditing();
    };
    type("-6");
    main.pump();
    EXPECT_EQ(row->_title, "-6.0 dB");
    EXPECT_EQ(shownTitle(*row), "-6.0 dB");
    const auto gains = gainsSent();
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_NEAR(gains[0], 0.2506f, 1e-4f);

    type("abc");
    EXPECT_EQ(field->stringValue(), "What?!");
    draw(*row);  // the row draws its value on every pass, but not over the refusal
    EXPECT_EQ(field->stringValue(), "What?!");
    main.advance(kRefusalTime);
    EXPECT_EQ(shownTitle(*row), "-6.0 dB");
    main.advance(kRefusalTime);  // the old title it restored is not refused in turn
    EXPECT_EQ(shownTitle(*row), "-6.0 dB");
    EXPECT_EQ(row->_title, "-6.0 dB");
    EXPECT_FALSE(field->doubleClickEditing);

    // Escape restores the old title, which changes nothing.
    field->startEditing(row);
    settle();
    field->setStringValue("9");
    field->cancelOperation();
    main.advance(kRefusalTime);
    EXPECT_EQ(shownTitle(*row), "-6.0 dB");
    EXPECT_TRUE(gainsSent().empty());
}

// MARK: reports

// "Plugin.Gain.Value" brings stage, slider and title together; one without a finite Float is
// ignored; for a stage the preset no longer holds the slider and title follow, the preset not.
TEST_F(GainRowTest, GainReportsSetStageSliderAndTitle) {
    auto row = gainRow();
    deliver("Plugin.Gain.Value", "trim1", archived(fnd::Value(0.25)));
    EXPECT_EQ(trim->sliderVal, 0.25f);
    EXPECT_EQ(row->customSlider()->doubleValue(), 0.25);
    EXPECT_EQ(row->_title, "-6.0 dB");

    for (const auto& ignored : {std::optional<fnd::Data>(), std::optional(archived(fnd::Value(std::string("loud")))),
                                std::optional(archived(fnd::Value(std::numeric_limits<double>::quiet_NaN()))),
                                std::optional(archived(fnd::Value(std::numeric_limits<double>::infinity())))}) {
        deliver("Plugin.Gain.Value", "trim1", ignored);
        EXPECT_EQ(trim->sliderVal, 0.25f);
        EXPECT_EQ(row->customSlider()->doubleValue(), 0.25);
        EXPECT_EQ(row->_title, "-6.0 dB");
    }
    deliver("Plugin.Gain.Value", "other", archived(fnd::Value(1.0)));
    EXPECT_EQ(row->_title, "-6.0 dB");

    preset->plugins = {};
    deliver("Plugin.Gain.Value", "trim1", archived(fnd::Value(1.0)));
    EXPECT_EQ(row->customSlider()->doubleValue(), 1.0);
    EXPECT_EQ(row->_title, "6.0 dB");
    EXPECT_EQ(trim->sliderVal, 0.25f);
}

// The level shows on the meter; level and bypass reports without a parameter of their type
// change nothing.
TEST_F(GainRowTest, LevelAndBypassReportsWithoutTheirParameterAreIgnored) {
    auto row = gainRow();
    deliver("Plugin.Signal.Level", "trim1", archived(fnd::Value(0.05)));
    EXPECT_NEAR(row->signalView()->alphaValue(), 0.5, 1e-6);
    const bool enabled = row->_enabled();
    for (const auto& ignored : {std::optional<fnd::Data>(), std::optional(archived(fnd::Value(std::string("on"))))}) {
        deliver("Plugin.Signal.Level", "trim1", ignored);
        EXPECT_NEAR(row->signalView()->alphaValue(), 0.5, 1e-6);
        deliver("Plugin.Bypass.Value", "trim1", ignored);
        EXPECT_EQ(row->_enabled(), enabled);
        EXPECT_FALSE(trim->pluginBypassed);
    }
}

// MARK: the shared bypass handler

namespace {

// Feedback goes out as it does in the application, through the MIDI listener, to the
// destination paired with the controller "Pads".
class BypassHandlerTest : public GainRowTest {
protected:
    void SetUp() override {
        GainRowTest::SetUp();
        shortcutManager().setMonitor(std::make_shared<SystemShortcutMonitor>());
        padsOut = midi->addDestination("Pads Out");
        midi->setPairedDestination(pads, padsOut);
    }
    void TearDown() override {
        shortcutManager().setMonitor(monitor);
        sharedDefaults().set("DisablePluginsOnBypass", std::nullopt, false);
        GainRowTest::TearDown();
    }
    // A controller message of Pads bound to the row's mini-button.
    std::shared_ptr<ShortcutNotification> bindBypass(GainButton& row, std::vector<std::uint8_t> bytes,
                                                     const std::string& source = "Pads") {
        row.bypassButton()->setShortcutId("trim-bypass");
        auto binding = ShortcutNotification::initWithID("trim-bypass", nullptr,
                                                        std::make_shared<MyMidiPacket>(std::move(bytes), source));
        shortcutManager().notifications.push_back(binding);
        return binding;
    }
    // The messages sent to Pads' destination since the last look.
    std::vector<std::vector<std::uint8_t>> feedback() {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t i = seen_; i < midi->sent.size(); ++i)
            if (midi->sent[i].destination == padsOut) out.push_back(midi->sent[i].packet.data);
        seen_ = midi->sent.size();
        return out;
    }
    void bypassReport(bool bypassed, bool pump = true) { deliver("Plugin.Bypass.Value", "trim1", archived(fnd::Value(bypassed)), std::nullopt, pump); }

    coremidi::MIDIObjectRef padsOut = 0;

private:
    std::size_t seen_ = 0;
};

using Messages = std::vector<std::vector<std::uint8_t>>;

}  // namespace

// A report shows on the mini-button, is recorded as the stage's pluginBypassed, and the
// controller bound to the mini-button hears 127 or 0 on its own status and data byte. The
// preset is neither sent nor stored.
TEST_F(BypassHandlerTest, ReportShowsRecordsAndEchoesToTheBoundController) {
    auto row = gainRow();
    bindBypass(*row, {0xB0, 0x10, 0x45});
    feedback();
    link.newlySent();
    for (const bool bypassed : {true, false, true}) {
        SCOPED_TRACE(bypassed);
        bypassReport(bypassed);
        EXPECT_EQ(row->_enabled(), !bypassed);
        EXPECT_EQ(row->bypassButton()->image(), bypassed ? row->bypassedImage : row->unbypassedImage);
        EXPECT_EQ(trim->pluginBypassed, bypassed);
        EXPECT_EQ(feedback(), (Messages{{0xB0, 0x10, static_cast<std::uint8_t>(bypassed ? 0x7F : 0x00)}}));
    }
    EXPECT_TRUE(link.newlySent().empty());
    EXPECT_TRUE(trim->enabled);
}

// What the next drawing shows after a report: the report itself with "DisablePluginsOnBypass"
// stored as false, the user's switch (enabled) with the setting missing.
TEST_F(BypassHandlerTest, TheNextDrawingShowsThePresetsState) {
    auto row = gainRow();
    sharedDefaults().set("DisablePluginsOnBypass", fnd::Value(false), false);
    bypassReport(true);
    draw(*row);
    EXPECT_FALSE(row->_enabled());
    EXPECT_EQ(row->bypassButton()->image(), row->bypassedImage);

    sharedDefaults().set("DisablePluginsOnBypass", std::nullopt, false);
    draw(*row);
    EXPECT_TRUE(row->_enabled());
    EXPECT_EQ(row->bypassButton()->image(), row->unbypassedImage);
}

// No binding, a binding without MIDI, one of a controller that is not connected, or a stored
// message of two bytes (no MIDI message to answer with): the look changes, nothing is sent.
TEST_F(BypassHandlerTest, NoFeedbackWithoutAnAnswerableBinding) {
    auto row = gainRow();
    feedback();
    bypassReport(true);
    EXPECT_FALSE(row->_enabled());

    row->bypassButton()->setShortcutId("trim-bypass");
    shortcutManager().notifications.push_back(
        ShortcutNotification::initWithID("trim-bypass", std::make_shared<KeyShortcut>(40, appkit::kEventModifierFlagCommand), nullptr));
    bypassReport(false);
    shortcutManager().notifications.clear();
    bindBypass(*row, {0xB0, 0x10, 0x45}, "Unplugged");
    bypassReport(true);
    shortcutManager().notifications.clear();
    bindBypass(*row, {0xB0, 0x10});
    bypassReport(false);
    EXPECT_TRUE(row->_enabled());
    EXPECT_TRUE(feedback().empty());
}

// A report for a stage the current preset does not hold (another preset is loading) changes the
// row's look only.
TEST_F(BypassHandlerTest, ReportForAStageNotInThePresetChangesTheLookOnly) {
    auto row = gainRow();
    auto other = stage("other", subButtonType::inputTrim);
    preset->plugins = {other};
    bypassReport(true);
    EXPECT_FALSE(row->_enabled());
    EXPECT_EQ(row->bypassButton()->image(), row->bypassedImage);
    EXPECT_FALSE(trim->pluginBypassed);
    EXPECT_FALSE(other->pluginBypassed);
}

// A row torn down after a report came, before its queued handling runs, is not reached: the
// registry no longer holds its three registrations. Nor is a row that is gone; nothing crashes.
TEST_F(BypassHandlerTest, RowsTornDownOrGoneAreNotReached) {
    auto row = gainRow();
    bindBypass(*row, {0xB0, 0x10, 0x45});
    feedback();
    const auto before = registrations();
    bypassReport(true, false);
    deliver("Plugin.Gain.Value", "trim1", archived(fnd::Value(0.25)), std::nullopt, false);
    row->prepareForRemoval();
    EXPECT_EQ(registrations(), before - 3);
    EXPECT_TRUE(row->pluginBypassNotification.expired());
    EXPECT_TRUE(row->gainChangeNotification.expired());
    EXPECT_TRUE(row->signalLevelNotification.expired());
    main.pump();
    EXPECT_TRUE(row->_enabled());
    EXPECT_FALSE(trim->pluginBypassed);
    EXPECT_EQ(trim->sliderVal, 0.5f);
    EXPECT_TRUE(feedback().empty());

    auto gone = gainRow();
    bypassReport(true, false);
    destroy(gone);
    EXPECT_EQ(registrations(), before - 3);
    main.pump();
    EXPECT_FALSE(trim->pluginBypassed);
    bypassReport(true);
    EXPECT_FALSE(trim->pluginBypassed);
}

// MARK: the stage of a row

// Within a lookup scope a row finds the stage the walk of the preset finds: on any level, the
// first of an id twice, none for an empty id or one no stage has. A stage whose id changes, or a
// preset that is no longer the current one, is found as the walk finds it too.
TEST_F(BypassHandlerTest, ALookupScopeFindsTheStagesTheWalkFinds) {
    auto branch = stage("branch1", subButtonType::splitter);
    auto inner = stage("inner1", subButtonType::none);
    auto twin = stage("trim1", subButtonType::none);
    branch->subGraph->plugins = {inner, twin};
    preset->plugins = {trim, branch};
    auto rowFor = [](const std::string& id) {
        CustomButton row;
        row.associatedPluginID = id;
        return stageOfRow(row);
    };
    const std::vector<std::string> ids{"trim1", "branch1", "inner1", "unknown", ""};
    const std::vector<std::shared_ptr<PluginSettings>> walked{trim, branch, inner, nullptr, nullptr};
    auto expectWalked = [&] {
        for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(rowFor(ids[i]), walked[i]) << ids[i];
    };
    expectWalked();
    {
        const StageLookupScope outer;
        {
            const StageLookupScope nested;
            expectWalked();
        }
        expectWalked();
        inner->id = "renamed";
        EXPECT_EQ(rowFor("inner1"), nullptr);
        EXPECT_EQ(rowFor("renamed"), inner);
        inner->id = "inner1";
        const auto current = preset;
        makeCurrent("p2");
        EXPECT_EQ(rowFor("trim1"), nullptr);
        currentPreset() = current;
        expectWalked();
    }
    expectWalked();
}

// Outside a scope too, the row's stage is the one the walk finds after each change to the preset:
// stages inserted, removed, replaced by a copy with the same id, moved, renamed, and a sub-chain
// replaced. Every id is asked for after each change, so a place remembered from before is tested.
TEST_F(BypassHandlerTest, TheStageOfARowFollowsEveryChangeToThePreset) {
    auto branch = stage("branch1", subButtonType::splitter);
    auto mid = stage("mid1", subButtonType::ms);
    mid->msGraph = std::make_shared<MSGraph>();
    auto inner = stage("inner1", subButtonType::none);
    auto side = stage("side1", subButtonType::none);
    branch->subGraph->plugins = {inner};
    mid->msGraph->plugins = {side};
    auto a = stage("a", subButtonType::none), b = stage("b", subButtonType::none), c = stage("c", subButtonType::none);
    preset->plugins = {trim, a, branch, b, mid, c};
    const std::vector<std::string> ids{"trim1", "a", "b", "c", "d", "branch1", "mid1", "inner1", "side1", "copy", ""};
    auto expectWalked = [&](const std::string& step) {
        for (const auto& id : ids) {
            CustomButton row;
            row.associatedPluginID = id;
            const auto walked = id.empty() ? nullptr : pluginInAllPlugins(*preset, id);
            EXPECT_EQ(stageOfRow(row), walked) << step << ": " << id;
        }
    };
    auto& chain = preset->plugins;
    const std::vector<std::pair<std::string, std::function<void()>>> steps{
        {"made", [] {}},
        {"inserted first", [&] { chain.insert(chain.begin(), stage("d", subButtonType::none)); }},
        {"removed", [&] { std::erase(chain, a); }},
        {"replaced by a copy", [&] { *std::find(chain.begin(), chain.end(), b) = stage("b", subButtonType::none); }},
        {"moved", [&] { std::reverse(chain.begin(), chain.end()); }},
        {"renamed", [&] { c->id = "copy"; }},
        {"branch replaced", [&] {
             branch->subGraph = SubGraph::initWithPluginID(std::nullopt, "branch1", preset->id);
             branch->subGraph->plugins = {stage("inner1", subButtonType::none)};
         }},
        {"mid/side chain emptied", [&] { mid->msGraph->plugins.clear(); }},
        {"removed everywhere", [&] { chain.clear(); }},
    };
    for (const auto& [name, change] : steps) {
        change();
        expectWalked(name);
    }
}
