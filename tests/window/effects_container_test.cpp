// The effects container's header: the buffer menu's ticks and choice, the global bypass, the
// Option-click that removes every stage, the add-plug-in menu and the header's layout, with the
// main window built as start-up builds it and an in-process engine stand-in.
#include <QAccessible>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ContainerTestSupport.h"
#include "buttons/PluginButton.h"
#include "buttons/PresetButton.h"
#include "engine/EngineIPC.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "shell/vxModelController.h"
#include "themes/ColouredButtons.h"
#include "themes/Globals.h"
#include "window/ChainRebuild.h"

namespace {

using appkit::rounded;

using enginetest::pumpUntil;

TEST(BufferMenuTicks, TheEngineRunsTwiceTheChosenSizeFrom88200HzOn) {
    // The ticked title for each size at each rate; "" for none.
    struct Case {
        std::uint32_t size;
        const char* below;  // 44100 Hz
        const char* above;  // 88200 and 96000 Hz
    };
    const Case cases[] = {
        {4096, "", "High Latency"},        {2048, "High Latency", "Normal Latency"},
        {512, "Normal Latency", "Low Latency"}, {128, "Low Latency", "Extreme Low Latency"},
        {32, "Extreme Low Latency", ""},   {1024, "", ""},
    };
    for (const auto& c : cases) {
        for (const double rate : {44100.0, 88200.0, 96000.0}) {
            SCOPED_TRACE(std::to_string(c.size) + " frames at " + std::to_string(rate));
            const std::string expected = rate >= 88200 ? c.above : c.below;
            const auto ticks = bufferMenuTicks(c.size, rate);
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                EXPECT_EQ(ticks[i], expected == kBufferMenuEntries[i].title) << kBufferMenuEntries[i].title;
            }
        }
    }
}

class EffectsContainer : public ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        appkit::setModifierFlagsSource([this] { return flags; });
        link.engine->sampleRate = 44100;
        preset = makeCurrent("chain");
        preset->name = "Chain";
        for (const auto& name : {"Equaliser", "Compressor"}) {
            auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
            stage->pluginName = name;
            stage->pluginPosition = static_cast<std::int64_t>(preset->plugins.size());
            preset->plugins.push_back(stage);
        }
        makeWindow();
        rebuildTableFromPreset(preset, window().effectsTableView());
        layOut();
        modelController().refresh(true);
    }

    EffectViewContainer& container() { return *window().effectsContainer; }
    std::vector<appkit::Alert> alertsShown() const { return alerts->shown(); }
    std::string lastAlert() const {
        const auto shown = alerts->shown();
        return shown.empty() ? "" : shown.back().messageText;
    }
    // The preset the stand-in holds now, decoded; null before the first.
    std::shared_ptr<PresetStruct> enginePreset() {
        if (link.services.launches() == 0) return nullptr;
        return fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(link.standin().currentPreset());
    }
    // The messages the stand-in received, by name.
    std::vector<std::string> engineMessageNames() {
        std::vector<std::string> names;
        if (link.services.launches() == 0) return names;
        for (const auto& message : link.standin().decodedMessages()) names.push_back(message->type);
        return names;
    }
    // The titles ticked in the buffer menu as it showed last.
    std::vector<std::string> tickedOfLastShowing() const {
        std::vector<std::string> ticked;
        for (const auto& item : menus->shown().back().rendered.items) {
            if (item.state == appkit::ControlStateValue::on) ticked.push_back(item.title);
        }
        return ticked;
    }
    void optionClickContainer(appkit::EventModifierFlags held = appkit::kEventModifierFlagOption) {
        flags = held;
        QTest::mouseClick(&container(), Qt::LeftButton, {}, QPoint(container().width() / 2, 4));
        flags = 0;
    }

    appkit::EventModifierFlags flags = 0;
    std::shared_ptr<PresetStruct> preset;
};

}  // namespace

TEST_F(EffectsContainer, TheHeaderIsLaidOutFromTheElementSizes) {
    // At width 200, as the shipped theme sizes the elements: the bypass button at the left end
    // of the header band, the title after it, the clock where the (hidden) subtitle begins.
    auto& c = container();
    ASSERT_EQ(elementSize(ElementSize::fullWidth), 200);
    ASSERT_EQ(c.frame().height, 100);
    EXPECT_EQ(c.globalBypassButton->frame(), (appkit::Rect{9, 83, 14, 14}));
    EXPECT_EQ(c.headerTextField->frame().x, 23);
    EXPECT_EQ(c.bufferButton->frame(), (appkit::Rect{146, 83, 13, 13}));
    EXPECT_EQ(appkit::maxX(c.bufferButton->frame()), c.subTitle->frame().x);
    EXPECT_TRUE(c.subTitle->isHidden());
    // A second pass at the same width changes nothing.
    c.layoutContents();
    EXPECT_EQ(c.bufferButton->frame(), (appkit::Rect{146, 83, 13, 13}));

    EXPECT_EQ(c.accessibleName(), "Effects Container");
    EXPECT_EQ(c.globalBypassButton->accessibilityLabel(), "Global Bypass");
    EXPECT_EQ(c.bufferButton->accessibilityLabel(), "Buffer Selection Menu");
    EXPECT_EQ(c.actionButton->accessibilityLabel(), "Add Plugin");
    EXPECT_EQ(c.tableView->accessibleName(), "Effects Table");
    EXPECT_EQ(c.globalBypassButton->shortcutId(), "globalBypassButton");
    EXPECT_EQ(window().storedSettings().globalBypassShortcutId, "globalBypassButton");
}

TEST_F(EffectsContainer, TheClockTicksWhatTheEngineRunsAtAndAChoiceGoesToThePresetAndTheEngine) {
    auto& c = container();
    ASSERT_EQ(link.engine->bufferSize, 512U);
    // Either button's press opens the menu below the clock, its first item at the top.
    for (const auto button : {Qt::LeftButton, Qt::RightButton}) {
        menus->dismiss();
        QTest::mousePress(c.bufferButton, button);
        QTest::mouseRelease(c.bufferButton, button);
    }
    ASSERT_EQ(menus->shown().size(), 2U);
    const auto& first = menus->shown().front();
    EXPECT_EQ(first.rendered.titles(),
              (std::vector<std::string>{"High Latency", "Normal Latency", "Low Latency", "Extreme Low Latency"}));
    EXPECT_EQ(first.view, c.bufferButton);
    EXPECT_EQ(first.location, QPointF(0, rounded(c.bufferButton->frame().height * 1.3)));
    EXPECT_EQ(first.positioningItem, c.bufferMenu->itemAtIndex(0));
    EXPECT_EQ(tickedOfLastShowing(), std::vector<std::string>{"Normal Latency"});

    // The choice goes to the engine with the preset; the engine reports its new size, and the
    // tick follows.
    menus->choose({"Low Latency"});
    c.openBufferMenu(c.bufferButton);
    EXPECT_EQ(preset->bufferSize, 128U);
    ASSERT_TRUE(pumpUntil(main, [&] { return link.engine->bufferSize == 128; }));
    ASSERT_TRUE(enginePreset());
    EXPECT_EQ(enginePreset()->bufferSize, 128U);
    EXPECT_EQ(globalBufferSize(), 128U);
    menus->dismiss();
    c.openBufferMenu(c.bufferButton);
    EXPECT_EQ(tickedOfLastShowing(), std::vector<std::string>{"Low Latency"});
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(EffectsContainer, NoBufferSizeIsSetDuringARecording) {
    auto& c = container();
    sharedEngineConnection()->sendPresetToEngine(preset);
    ASSERT_TRUE(pumpUntil(main, [&] { return enginePreset() != nullptr; }));
    const auto engineBefore = link.standin().currentPreset();
    link.engine->setNumberOfRecorders(1);
    menus->choose({"Extreme Low Latency"});
    c.openBufferMenu(c.bufferButton);
    EXPECT_EQ(lastAlert(), "You can't set the buffer size during an active recording session!");
    ASSERT_EQ(alertsShown().size(), 1U);
    EXPECT_EQ(alertsShown()[0].buttons, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(preset->bufferSize, 512U);
    main.pump();
    EXPECT_EQ(link.standin().currentPreset(), engineBefore);
    EXPECT_EQ(link.engine->bufferSize, 512U);
}

TEST_F(EffectsContainer, TheBypassFlipsTheStateThenSavesAndSyncsThenRefreshesThenSendsThePreset) {
    auto& c = container();
    std::vector<std::string> steps;
    auto sync = settingsNeighbours().syncDefaultsWithEngine;
    settingsNeighbours().syncDefaultsWithEngine = [&, sync] {
        const auto stored = sharedDefaults().value("globalBypass");
        steps.push_back(std::string("sync: state ") + (globalBypassOn() ? "on" : "off") + ", stored " +
                        (stored && stored->boolean() && *stored->boolean() ? "on" : "off"));
        sync();
    };
    shellNeighbours().themeEditorIsVisible = [&] {
        steps.push_back(std::string("refresh: table alpha ") + std::to_string(c.tableView->alphaValue()));
        return false;
    };
    const auto sentBefore = engineMessageNames().size();

    c.globalBypassButton->performClick();
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0], "sync: state on, stored on");
    EXPECT_EQ(steps[1].rfind("refresh", 0), 0U);
    // The refresh rebuilt the window: the table dimmed, the bypass glyph swapped.
    EXPECT_EQ(c.tableView->alphaValue(), 0.4);
    EXPECT_EQ(c.globalBypassButton->image(), colouredButtons().containerGlyphDisabled.lastImage);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(c.globalBypassButton);
    EXPECT_EQ(spoken->role(), QAccessible::CheckBox);
    EXPECT_TRUE(spoken->state().checked);
    // Then the preset: the stand-in has it after the settings.
    ASSERT_TRUE(pumpUntil(main, [&] {
        const auto names = engineMessageNames();
        return std::find(names.begin() + static_cast<std::ptrdiff_t>(sentBefore), names.end(),
                         "DefaultSettings.Update") != names.end();
    }));

    // Option with Shift toggles back; Option alone offers the shortcut instead.
    flags = appkit::kEventModifierFlagOption | appkit::kEventModifierFlagShift;
    c.globalBypassButton->performClick();
    EXPECT_FALSE(globalBypassOn());
    EXPECT_EQ(c.tableView->alphaValue(), 1.0);
    EXPECT_EQ(c.globalBypassButton->image(), colouredButtons().containerGlyphEnabled.lastImage);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(c.globalBypassButton)->state().checked);
    steps.clear();
    flags = appkit::kEventModifierFlagOption;
    c.globalBypassButton->performClick();
    flags = 0;
    EXPECT_FALSE(globalBypassOn());
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(c.globalBypassButton->popOverShortcutView);
    c.globalBypassButton->shortCutPopOverClosed();
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(EffectsContainer, NoBypassDuringARecording) {
    auto& c = container();
    link.engine->setNumberOfRecorders(1);
    int syncs = 0;
    settingsNeighbours().syncDefaultsWithEngine = [&] { ++syncs; };
    c.globalBypassButton->performClick();
    EXPECT_EQ(lastAlert(), "You can't bypass plugins during an active recording session!");
    EXPECT_FALSE(globalBypassOn());
    const auto stored = sharedDefaults().value("globalBypass");
    EXPECT_FALSE(stored && stored->boolean() && *stored->boolean());
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(c.tableView->alphaValue(), 1.0);
}

TEST_F(EffectsContainer, ANewSetOfBindingsReachesEveryRowItsBypassButtonAndTheGlobalBypass) {
    auto* row = chainRow(window().effectsTableView()->tableButtons().at(0).get());
    ASSERT_NE(row, nullptr);
    row->setShortcutId("row");
    row->bypassButton()->setShortcutId("row-bypass");
    // The bindings a preset switch makes, after the buttons took their ids.
    shortcutManager().notifications.clear();
    auto bind = [](const std::string& id) {
        auto binding = ShortcutNotification::initWithID(id, std::make_shared<KeyShortcut>(40, appkit::kEventModifierFlagCommand), nullptr);
        shortcutManager().notifications.push_back(binding);
        return binding;
    };
    const auto rowBinding = bind("row");
    const auto bypassBinding = bind("row-bypass");
    const auto globalBinding = bind(std::string(kGlobalBypassShortcutID));
    // A row whose mini-button nobody asked for yet (a preset row out of sight) gets none made.
    auto unseen = makeRow<PresetButton>();
    window().presetsTableView()->appendContainerButton(unseen);
    // A stage row out of sight whose mini-button waits with its shortcut gets it made for its
    // binding; one whose shortcut has no binding still waits.
    auto waiting = makeRow<PluginButton>();
    waiting->setBypassShortcut("waiting-bypass", nullptr);
    auto unbound = makeRow<PluginButton>();
    unbound->setBypassShortcut("unbound-bypass", nullptr);
    window().effectsTableView()->appendContainerButton(waiting);
    window().effectsTableView()->appendContainerButton(unbound);
    const auto waitingBinding = bind("waiting-bypass");

    shortcutManager().relinkButtons();
    EXPECT_EQ(row->shortcutNotification, rowBinding);
    EXPECT_EQ(row->bypassButton()->shortcutNotification, bypassBinding);
    EXPECT_EQ(unseen->madeBypassButton(), nullptr);
    ASSERT_NE(waiting->madeBypassButton(), nullptr);
    EXPECT_EQ(waiting->madeBypassButton()->shortcutNotification, waitingBinding);
    EXPECT_EQ(unbound->madeBypassButton(), nullptr);
    EXPECT_EQ(unbound->bypassShortcutId(), "unbound-bypass");
    EXPECT_EQ(container().globalBypassButton->shortcutId(), kGlobalBypassShortcutID);
    EXPECT_EQ(container().globalBypassButton->shortcutNotification, globalBinding);
}

TEST_F(EffectsContainer, AnOptionClickOffersRemoveAllOnlyForAListedPresetWithStages) {
    optionClickContainer();
    ASSERT_EQ(menus->shown().size(), 1U);
    EXPECT_EQ(menus->shown()[0].rendered.titles(), std::vector<std::string>{"Remove All Plugins From Preset"});
    EXPECT_EQ(menus->shown()[0].view, &container());
    EXPECT_EQ(container().removeAllButtonsMenu, menus->shown()[0].menu);

    // A plain click, a preset with no stages and a current preset nobody lists offer nothing.
    optionClickContainer(0);
    makeCurrent("empty");
    optionClickContainer();
    currentPreset() = preset;
    currentPresetID() = "gone";
    optionClickContainer();
    EXPECT_EQ(menus->shown().size(), 1U);
    // The press is the container's as any press: it is the pressed container.
    EXPECT_EQ(pressedContainer(), nullptr);  // released again
}

TEST_F(EffectsContainer, RemoveAllEmptiesStoresShowsAndSendsTheChainOnlyWhenConfirmed) {
    auto& c = container();
    const auto rowsBefore = c.tableView->containerButtons.size();
    ASSERT_EQ(rowsBefore, 3U);  // two stages and the main output

    // Cancel (the first button) leaves everything.
    alerts->answer(appkit::kAlertFirstButtonReturn);
    menus->choose({"Remove All Plugins From Preset"});
    optionClickContainer();
    ASSERT_EQ(alertsShown().size(), 1U);
    const auto confirmation = alertsShown()[0];
    EXPECT_EQ(confirmation.messageText, "Are you sure you want to delete all plugins from this preset?");
    EXPECT_EQ(confirmation.informativeText, "This action cannot be undone!");
    EXPECT_EQ(confirmation.buttons, (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_EQ(preset->plugins.size(), 2U);
    EXPECT_EQ(c.tableView->containerButtons.size(), rowsBefore);

    // During a recording nothing is asked and nothing changes.
    link.engine->setNumberOfRecorders(1);
    c.removeAllPlugins();
    EXPECT_EQ(lastAlert(), "You can't change presets during an active recording session!");
    EXPECT_EQ(alertsShown().size(), 2U);
    EXPECT_EQ(preset->plugins.size(), 2U);
    EXPECT_TRUE(loadPresetsFromFolder().empty());
    link.engine->setNumberOfRecorders(0);

    // OK: an empty chain, on disk, in the table and in the engine.
    alerts->answer(appkit::kAlertSecondButtonReturn);
    c.removeAllPlugins();
    EXPECT_TRUE(preset->plugins.empty());
    EXPECT_EQ(c.tableView->containerButtons.size(), 2U);
    const auto stored = loadPresetsFromFolder();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_TRUE(stored[0]->plugins.empty());
    ASSERT_TRUE(pumpUntil(main, [&] {
        const auto held = enginePreset();
        return held && held->id == "chain" && held->plugins.empty();
    }));
}

TEST_F(EffectsContainer, TheAddButtonShowsTheStageMenuForTheCurrentChain) {
    auto& c = container();
    // Without a menu, or with one that is no stage menu, nothing shows.
    c.perfomAction(c.actionButton);
    c.actionButtonMenu = std::make_shared<appkit::Menu>();
    c.perfomAction(c.actionButton);
    EXPECT_TRUE(menus->shown().empty());

    struct Call {
        std::string storageID;
        bool rebuild;
    };
    std::vector<Call> calls;
    windowNeighbours().setUpEffectsAddMenu = [&](appkit::Menu& menu, const std::string& storageID, bool rebuild) {
        calls.push_back({storageID, rebuild});
        if (rebuild) {
            menu.removeAllItems();
            menu.addItem(std::make_shared<appkit::MenuItem>("Gain"));
        }
        return true;
    };
    modelController().refresh(true);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].storageID, preset->storageID);
    EXPECT_FALSE(calls[0].rebuild);

    c.actionButton->performClick();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].storageID, preset->storageID);
    EXPECT_TRUE(calls[1].rebuild);
    ASSERT_EQ(menus->shown().size(), 1U);
    const auto& shown = menus->shown()[0];
    EXPECT_EQ(shown.rendered.minimumWidth, elementSize(ElementSize::fullWidth));
    EXPECT_EQ(shown.positioningItem, nullptr);
    EXPECT_EQ(shown.view, &c);
    const double x = c.superview()->frame().x - elementSize(ElementSize::padding);
    const double y = appkit::maxY(c.insideView->frame()) - elementSize(ElementSize::smallGap);
    EXPECT_EQ(shown.location, QPointF(x, c.frame().height - y));

    // A rebuilt menu with nothing in it shows nothing.
    windowNeighbours().setUpEffectsAddMenu = [](appkit::Menu& menu, const std::string&, bool) {
        menu.removeAllItems();
        return true;
    };
    c.actionButton->performClick();
    EXPECT_EQ(menus->shown().size(), 1U);
}
