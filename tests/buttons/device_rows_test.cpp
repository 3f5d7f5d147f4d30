// The device rows offscreen, over a simulated device list and the recording engine peer: the
// device title rule of the four rows (with a device unplugged and plugged back), the warning
// glyph, the mix label and its reports, the mix slider, the menus each row opens by the event
// being handled, the main output's mute and rename, and the stage bypass of the mini-button with
// the bypass state a stage row derives from the preset.
#include <gtest/gtest.h>

#include <QAccessible>

#include <cmath>
#include <limits>

#include "buttons/AudioInButton.h"
#include "buttons/AudioOutButton.h"
#include "buttons/MainOutputButton.h"
#include "buttons/StageBypass.h"
#include "buttons/StageRowTestSupport.h"
#include "buttons/SubGraphOutputButton.h"
#include "engine/EngineIPC.h"
#include "menus/MenusNeighbours.h"
#include "model/CustomTableView.h"
#include "model/Defaults.h"
#include "model/Identifiers.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "model/SettingsVariables.h"
#include "model/SubGraph.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "shell/vxModelController.h"
#include "tests/menus/DeviceMenuTestSupport.h"
#include "tests/support/ModifierFlags.h"

namespace {

using Flags = appkit::EventModifierFlags;
using vxtest::kOption;
using vxtest::kShift;

constexpr const char* kMonitorArray = "Rehearsal Room Monitor Array";  // 28 characters
constexpr const char* kNineteen = "Nineteen Characters";                // 19
constexpr const char* kTwenty = "Twenty Characters Ok";                 // 20

using devmenutest::device;

// The machine of the walk, and two names at the length where titles are cut.
ca::HardwareConfiguration machine() {
    ca::HardwareConfiguration configuration;
    configuration.devices = {
        device("desk", "Desk Speakers", 0, 2),      device("headset", "USB Headset", 2, 2),
        device("monitors", kMonitorArray, 0, 2),    device("mic", "Desk Microphone", 2, 0),
        device("nineteen", kNineteen, 0, 2),        device("twenty", kTwenty, 0, 2),
    };
    configuration.defaultOutputUID = "desk";
    return configuration;
}

class DeviceRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        preset->associatedOutputUID = "desk";
        audioIn = stage("in1", subButtonType::audioInPlugin);
        audioOut = stage("out1", subButtonType::audioOut);
        splitter = stage("split1", subButtonType::splitter);
        preset->plugins = {audioIn, audioOut, splitter};
    }

    static std::string mixText(QtCustomButton& row) { return row.mixTitle()->stringValue(); }

    ca::ScopedSimulatedAudioServer audio{machine()};
    std::shared_ptr<PluginSettings> audioIn, audioOut, splitter;
};

}  // namespace

// MARK: titles

// One rule names the device of all four rows: the stored name, else the present device's name
// cut to 19 characters, else the select text without a UID and the missing text with one.
TEST_F(DeviceRowTest, DeviceTitleRuleOfTheFourRows) {
    struct Case {
        const char* name;
        const char* uid;
        const char* input;   // the audio-in row's title
        const char* output;  // the audio-out and branch rows' title
        const char* main;    // the main output's title
    };
    const Case cases[] = {
        {"", "", "Select Input", "Select Output", "Select Output"},
        {"", "headset", "USB Headset", "USB Headset", "USB Headset"},
        {"", "monitors", "Rehearsal Room Moni", "Rehearsal Room Moni", "Rehearsal Room Moni"},
        {"", "nineteen", kNineteen, kNineteen, kNineteen},
        {"", "twenty", "Twenty Characters O", "Twenty Characters O", "Twenty Characters O"},
        // A device that is gone: the main output names the output its preset falls back to.
        {"", "gone", "Input Missing", "Output Missing", "Desk Speakers"},
        {"Stored", "gone", "Stored", "Stored", "Stored"},
        {"Stored", "", "Stored", "Stored", "Stored"},
    };
    auto in = stageRow<AudioInButton>("in1");
    auto out = stageRow<AudioOutButton>("out1");
    auto branch = stageRow<SubGraphOutputButton>("split1");
    auto mainOutput = stageRow<MainOutputButton>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.uid);
        for (const auto& s : {audioIn, audioOut}) {
            s->associatedAudioDeviceName = c.name;
            s->associatedAudioDeviceUID = c.uid;
        }
        splitter->subGraph->associatedOutputName = c.name;
        splitter->subGraph->subGraphOutputUID = c.uid;
        preset->associatedOutputName = c.name;
        preset->associatedOutputUID = c.uid;
        for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{in.get(), out.get(), branch.get(), mainOutput.get()})
            draw(*row);
        EXPECT_EQ(in->_title, c.input);
        EXPECT_EQ(out->_title, c.output);
        EXPECT_EQ(branch->_title, c.output);
        EXPECT_EQ(mainOutput->_title, c.main);
        EXPECT_EQ(spoken(*in), std::string("Audio Input: ") + c.input);
        EXPECT_EQ(spoken(*out), std::string("Audio Output: ") + c.output);
        EXPECT_EQ(spoken(*branch), std::string("Audio Splitter Output: ") + c.output);
        EXPECT_EQ(spoken(*mainOutput), std::string("Main Output: ") + c.main);
        EXPECT_EQ(mainOutput->bypassButton()->accessibilityLabel(), std::string("Bypass Main Output ") + c.main);
        EXPECT_EQ(out->bypassButton()->accessibilityLabel(), std::string("Bypass Audio Output ") + c.output);
        EXPECT_EQ(branch->bypassButton()->accessibilityLabel(), std::string("Bypass Audio Splitter Output ") + c.output);
        EXPECT_EQ(in->bypassButton()->accessibilityLabel(), "Bypass Audio Input");
    }
}

// An unplugged device leaves its UID in the preset; its name returns with it. The branch and main
// output rows show the warning glyph in the mini-button's place meanwhile; a stage without a
// stored name reads "Output Missing".
TEST_F(DeviceRowTest, UnpluggedDeviceShowsMissingAndComesBackWithItsName) {
    audioOut->associatedAudioDeviceUID = "monitors";
    splitter->subGraph->subGraphOutputUID = "monitors";
    preset->associatedOutputUID = "monitors";
    auto out = stageRow<AudioOutButton>("out1");
    auto branch = stageRow<SubGraphOutputButton>("split1");
    auto mainOutput = stageRow<MainOutputButton>();
    const auto look = [&] {
        for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{out.get(), branch.get(), mainOutput.get()}) draw(*row);
    };

    audio.hardware().removeDevice("monitors");
    look();
    EXPECT_EQ(out->_title, "Output Missing");
    EXPECT_EQ(branch->_title, "Output Missing");
    EXPECT_EQ(mainOutput->_title, "Desk Speakers");
    for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{branch.get(), mainOutput.get()}) {
        EXPECT_FALSE(row->warningImage()->isHidden());
        EXPECT_TRUE(row->bypassButton()->isHidden());
    }
    EXPECT_EQ(audioOut->associatedAudioDeviceUID, "monitors");
    EXPECT_EQ(preset->associatedOutputUID, "monitors");

    audio.hardware().addDevice(device("monitors", kMonitorArray, 0, 2));
    look();
    for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{out.get(), branch.get(), mainOutput.get()})
        EXPECT_EQ(row->_title, "Rehearsal Room Moni");
    for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{branch.get(), mainOutput.get()}) {
        EXPECT_TRUE(row->warningImage()->isHidden());
        EXPECT_FALSE(row->bypassButton()->isHidden());
    }
}

// Rows of a stage that is not in the preset take its bypass state (enabled without one) and
// draw nothing else: their title stays.
TEST_F(DeviceRowTest, RowsWithoutTheirStageDrawNothing) {
    auto in = stageRow<AudioInButton>("gone");
    auto out = stageRow<AudioOutButton>("");
    for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{in.get(), out.get()}) {
        row->_title = "Kept";
        draw(*row);
        EXPECT_EQ(row->_title, "Kept");
        EXPECT_FALSE(row->_enabled());
    }
}

// MARK: renaming

// A rename stores the typed text where each row's name lives and the title shows it; an empty
// name gives the device's own name back. The audio-in row also sends the preset's update.
TEST_F(DeviceRowTest, RenameStoresTheNameAndAnEmptyNameFallsBackToTheDevice) {
    audioIn->associatedAudioDeviceUID = "headset";
    audioOut->associatedAudioDeviceUID = "headset";
    splitter->subGraph->subGraphOutputUID = "headset";
    preset->associatedOutputUID = "desk";
    auto in = stageRow<AudioInButton>("in1");
    auto out = stageRow<AudioOutButton>("out1");
    auto branch = stageRow<SubGraphOutputButton>("split1");
    auto mainOutput = stageRow<MainOutputButton>();
    const std::vector<std::pair<QtCustomButton*, std::string>> rowsAndDevices{
        {in.get(), "USB Headset"}, {out.get(), "USB Headset"}, {branch.get(), "USB Headset"}, {mainOutput.get(), "Desk Speakers"}};
    link.newlySent();
    for (const auto& [row, deviceName] : rowsAndDevices) {
        EXPECT_EQ(row->textEditCommitted("Desk"), std::nullopt);
        draw(*row);
        EXPECT_EQ(row->_title, "Desk");
        EXPECT_EQ(row->textEditCommitted(""), std::nullopt);
        draw(*row);
        EXPECT_EQ(row->_title, deviceName);
    }
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"Preset.GUI.Update", "Preset.GUI.Update"}));

    mainOutput->textEditCommitted("Desk");
    EXPECT_EQ(preset->customOutputName, "Desk");
    EXPECT_EQ(preset->associatedOutputName, "Desk");
    draw(*mainOutput);
    EXPECT_EQ(spoken(*mainOutput), "Main Output: Desk");

    // A branch row whose splitter has no branch stores nothing; a stage gone stores nothing.
    splitter->subGraph.reset();
    EXPECT_EQ(branch->textEditCommitted("Lost"), std::nullopt);
    preset->plugins = {};
    EXPECT_EQ(in->textEditCommitted("Lost"), std::nullopt);
    EXPECT_EQ(audioIn->associatedAudioDeviceName, "");
    EXPECT_EQ(sentNames(), std::vector<std::string>{"Preset.GUI.Update"});
}

// MARK: the mix level

// "Plugin.Mix.Value" for the row's stage shows the level cut toward zero and stores it; the slider
// waits for the next layout. A level that is no finite number, or no number, leaves it all as it
// was. Reports reach the row by the id the factory gave it after it registered.
TEST_F(DeviceRowTest, MixReportsShowAndStoreTheLevel) {
    auto in = stageRow<AudioInButton>("in1");
    draw(*in);
    EXPECT_EQ(mixText(*in), "Mix: 50%");

    struct Case {
        std::optional<fnd::Data> param1;
        const char* label;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {archived(fnd::Value(0.25)), "Mix: 25%", 0.25f},
        {archived(fnd::Value(0.999)), "Mix: 99%", 0.999f},
        {archived(fnd::Value(static_cast<double>(nan))), "Mix: 99%", 0.999f},
        {archived(fnd::Value(std::numeric_limits<double>::infinity())), "Mix: 99%", 0.999f},
        {archived(fnd::Value(std::string("loud"))), "Mix: 99%", 0.999f},
        {std::nullopt, "Mix: 50%", 0.5f},
        {archived(fnd::Value(1.0)), "Mix: 100%", 1.0f},
    };
    for (const Case& c : cases) {
        deliver("Plugin.Mix.Value", "in1", c.param1);
        EXPECT_EQ(mixText(*in), c.label);
        EXPECT_FLOAT_EQ(audioIn->sliderVal, c.stored);
    }
    EXPECT_DOUBLE_EQ(in->customSlider()->doubleValue(), 0.5);
    in->setFrameSize({in->frame().width, in->frame().height});
    EXPECT_DOUBLE_EQ(in->customSlider()->doubleValue(), 1.0);

    deliver("Plugin.Mix.Value", "other", archived(fnd::Value(0.1)));
    EXPECT_EQ(mixText(*in), "Mix: 100%");

    // A stage level that is no number leaves the label as it was.
    audioIn->sliderVal = nan;
    draw(*in);
    EXPECT_EQ(mixText(*in), "Mix: 100%");
}

// Moving the slider only asks the engine; label and stage follow its answer.
TEST_F(DeviceRowTest, SliderSendsTheMixToTheEngine) {
    auto in = stageRow<AudioInButton>("in1");
    draw(*in);
    link.newlySent();
    const QRect slider = in->customSlider()->geometry();
    QTest::mouseClick(in->customSlider(), Qt::LeftButton, {}, QPoint(slider.width() - 1, slider.height() / 2));
    const auto sent = link.newlySent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()->type, "Plugin.Mix.Set");
    EXPECT_EQ(sent.back()->associatedPluginID, "in1");
    ASSERT_TRUE(sent.back()->param1);
    EXPECT_FLOAT_EQ(*unarchivedFloat(*sent.back()->param1), 1.0f);
    EXPECT_EQ(mixText(*in), "Mix: 50%");
    EXPECT_FLOAT_EQ(audioIn->sliderVal, 0.5f);
}

// The audio-in row is two bands tall: title above; slider, label and meter below.
TEST_F(DeviceRowTest, AudioInputLaysOutItsLowerBand) {
    auto in = stageRow<AudioInButton>("in1");
    const double band = elementSize(ElementSize::buttonHeight);
    EXPECT_EQ(in->preferredSize().height, 2 * band);
    const appkit::Rect slider = appkit::frameOf(*in->customSlider());
    EXPECT_EQ(slider, (appkit::Rect{100, band, appkit::rounded(200 / 2.1), band}));
    const appkit::Rect label = appkit::frameOf(*in->mixTitle());
    EXPECT_EQ(label.y, band);
    EXPECT_EQ(label.width, appkit::rounded(200 - slider.width - elementSize(ElementSize::padding)));
    EXPECT_FALSE(in->signalView()->isHidden());
    EXPECT_LT(appkit::frameOf(*in->signalView()).x, slider.x);
    EXPECT_FALSE(in->bypassButton()->isHidden());
    EXPECT_TRUE(in->isSliderButton());
}

// MARK: menus

// A click on the audio-in and audio-out rows gives the device menu of their place, any other
// opening the stage menu of their chain; the branch and main output rows always give the device
// menu.
TEST_F(DeviceRowTest, MenusFollowTheEventBeingHandled) {
    recordMenus();
    auto in = stageRow<AudioInButton>("in1");
    auto out = stageRow<AudioOutButton>("out1");
    auto branch = stageRow<SubGraphOutputButton>("split1");
    auto mainOutput = stageRow<MainOutputButton>();
    const std::string stageMenu = "stage " + preset->storageID + " ";
    struct Case {
        QtCustomButton* row;
        std::optional<appkit::EventType> event;
        std::string first;
    };
    const Case cases[] = {
        {in.get(), appkit::EventType::leftMouseUp, "device 2 in1"},
        {in.get(), appkit::EventType::rightMouseDown, stageMenu + "in1"},
        {in.get(), appkit::EventType::keyDown, stageMenu + "in1"},
        {out.get(), appkit::EventType::leftMouseUp, "device 3 out1"},
        {out.get(), std::nullopt, stageMenu + "out1"},
        {branch.get(), appkit::EventType::rightMouseDown, "device 1 split1"},
        {mainOutput.get(), appkit::EventType::keyDown, "device 0 "},
    };
    for (const Case& c : cases) {
        appkit::setCurrentEventType(c.event);
        c.row->openMenu(c.row);
        ASSERT_TRUE(c.row->viewMenu());
        EXPECT_EQ(c.row->viewMenu()->itemAtIndex(0)->title(), c.first);
        EXPECT_EQ(menus->shown().back().menu, c.row->viewMenu());
    }

    // The stage menus carry no Touch Bar, shortcut or MIDI entry; in a nested table no splitter
    // or mid/side entry either.
    using enum pluginMenuFlags;
    const PluginMenuFlagList mainChain{remove,   rename,    seperator, seperator, gain,      stereomono, audioin, audioout,
                                       splitter, mswrapper, recorder,  delay,     seperator, search,     plugins};
    const PluginMenuFlagList nested{remove,   rename,   seperator, gain,      stereomono, audioin,
                                    audioout, recorder, delay,     seperator, search,     plugins};
    const auto branchTable = std::make_shared<CustomTableView>();
    branchTable->_tableType = tableType::subTable;
    for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{in.get(), out.get()}) {
        appkit::setCurrentEventType(appkit::EventType::rightMouseDown);
        row->p_associatedTableView.reset();
        row->openMenu(row);
        EXPECT_EQ(stageMenuFlags, mainChain);
        row->p_associatedTableView = branchTable;
        row->openMenu(row);
        EXPECT_EQ(stageMenuFlags, nested);
        row->p_associatedTableView.reset();
    }

    // A real click: the device menu, and the press ends as the base's click ends it.
    for (QtCustomButton* row : std::initializer_list<QtCustomButton*>{in.get(), out.get()}) {
        const std::size_t before = menus->shown().size();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(150, 5));
        ASSERT_EQ(menus->shown().size(), before + 1);
        EXPECT_EQ(menus->shown().back().menu->itemAtIndex(0)->title().rfind("device", 0), 0u);
        EXPECT_EQ(row->alphaValue(), 1.0);
        EXPECT_FALSE(pressedButton());
    }
}

// With the menus installed as start-up installs them, the main output's click shows the routing
// and rename items over the output devices.
TEST_F(DeviceRowTest, MainOutputClickShowsTheOutputDeviceMenu) {
    connectMenus();
    auto mainOutput = stageRow<MainOutputButton>();
    QTest::mouseClick(mainOutput.get(), Qt::LeftButton, {}, QPoint(150, 5));
    ASSERT_EQ(menus->shown().size(), 1u);
    const auto titles = menus->shown()[0].rendered.titles();
    ASSERT_GE(titles.size(), 6u);
    EXPECT_EQ((std::vector<std::string>(titles.begin(), titles.begin() + 6)),
              (std::vector<std::string>{"Routing", "Rename", "-", "Desk Speakers", "USB Headset", "Rehearsal Room M..."}));
}

// MARK: the main output's mute

// A mute click flips the preset's output, marks the engine's preset unloaded, spins the current
// preset's row, rebuilds the window and resets the engine once; Option only assigns the
// mini-button's shortcut. The next drawing shows the state, on the glyph and as a checked toggle.
TEST_F(DeviceRowTest, MuteClickResetsTheEngineOncePerClick) {
    auto mainOutput = stageRow<MainOutputButton>();
    neighbours.presets->buttons = {enginetest::button("Other"), enginetest::button(preset->name),
                                   enginetest::button(preset->name)};
    BlankButton* mute = mainOutput->bypassButton();
    mute->setShortcutId("mute-id");
    draw(*mainOutput);
    link.newlySent();

    struct Case {
        Flags flags;
        bool mutedAfter;
        bool reset;
    };
    for (const Case& c : {Case{kOption, false, false}, Case{0, true, true}, Case{kShift, false, true},
                          Case{kOption, false, false}}) {
        SCOPED_TRACE(c.flags);
        neighbours.calls.clear();
        link.engine->presetLoaded = true;
        flags = c.flags;
        mainOutput->secondaryButtonAction(mute);
        flags = 0;
        EXPECT_EQ(preset->outputMuted, c.mutedAfter);
        // (A second shortcut popover closes the first, which sends its own update.)
        const auto sent = sentNames();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "Preset.Reset"), c.reset ? 1 : 0);
        EXPECT_EQ(link.engine->presetLoaded.load(), !c.reset);
        EXPECT_EQ(std::count(neighbours.calls.begin(), neighbours.calls.end(), "spin " + preset->name), c.reset ? 1 : 0);
        EXPECT_EQ(std::count(neighbours.calls.begin(), neighbours.calls.end(), "reloadMainMenu"), c.reset ? 1 : 0);
        draw(*mainOutput);
        EXPECT_EQ(mainOutput->_enabled(), !c.mutedAfter);
        EXPECT_EQ(mute->image(), c.mutedAfter ? mainOutput->bypassedImage : mainOutput->unbypassedImage);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(mute)->state().checked, c.mutedAfter);
    }
    EXPECT_TRUE(shownPopover());
}

// "outputDeviceChange" shows the warning glyph unless the engine plays to the preset's device;
// a message without a UID changes nothing. The message names no stage, yet reaches the row the
// chain rebuild has given an id of its own.
TEST_F(DeviceRowTest, OutputChangeShowsTheWarningUntilTheNextDrawing) {
    auto mainOutput = stageRow<MainOutputButton>({}, false);
    mainOutput->associatedPluginID = newIdentifier();
    draw(*mainOutput);
    struct Case {
        std::optional<fnd::Data> param1;
        bool warning;
    };
    const Case cases[] = {
        {archived(fnd::Value(std::string("headset"))), true},
        {std::nullopt, true},
        {archived(fnd::Value(std::string("desk"))), false},
        {archived(fnd::Value(3.0)), false},
        {archived(fnd::Value(std::string("headset"))), true},
    };
    for (const Case& c : cases) {
        deliver("outputDeviceChange", "", c.param1);
        EXPECT_EQ(!mainOutput->warningImage()->isHidden(), c.warning);
    }
    draw(*mainOutput);
    EXPECT_TRUE(mainOutput->warningImage()->isHidden());

    const auto before = sharedIPCNotificationManager().IPCListeners().size();
    mainOutput->prepareForRemoval();
    EXPECT_EQ(sharedIPCNotificationManager().IPCListeners().size(), before - 1);
}

// MARK: the stage bypass

// The mini-button of a stage row flips the stage only while the engine has the preset loaded and
// the global bypass is off; exactly Option assigns its shortcut instead (here the mini-buttons take
// none, so Option does nothing, rather than sending their action to itself for ever). The branch
// output's mini-button never bypasses.
TEST_F(DeviceRowTest, MiniButtonGateOfTheStageRows) {
    auto in = stageRow<AudioInButton>("in1");
    auto out = stageRow<AudioOutButton>("out1");
    auto branch = stageRow<SubGraphOutputButton>("split1");
    struct Case {
        bool loaded;
        bool globalBypass;
        Flags flags;
        bool flips;
    };
    const Case cases[] = {
        {true, false, 0, true},        {true, false, kShift, true},  {true, false, kOption | kShift, true},
        {true, false, kOption, false}, {false, false, 0, false},     {true, true, 0, false},
        {false, true, 0, false},
    };
    const std::vector<std::pair<QtCustomButton*, std::shared_ptr<PluginSettings>>> stageRows{{in.get(), audioIn},
                                                                                              {out.get(), audioOut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loaded) + std::to_string(c.globalBypass) + std::to_string(c.flags));
        for (const auto& [row, s] : stageRows) {
            link.engine->presetLoaded = c.loaded;
            globalBypassOn() = c.globalBypass;
            const bool before = s->enabled;
            flags = c.flags;
            row->secondaryButtonAction(row->bypassButton());
            flags = 0;
            EXPECT_EQ(s->enabled != before, c.flips);
        }
        const bool before = splitter->enabled;
        flags = c.flags;
        branch->secondaryButtonAction(branch->bypassButton());
        flags = 0;
        EXPECT_EQ(splitter->enabled, before);
    }
}

// The bypass state a stage row shows: with "DisablePluginsOnBypass" stored as false the engine's
// report, otherwise the user's switch; a row without a stage shows enabled only in the first case.
TEST_F(DeviceRowTest, EnabledStateFromPreset) {
    auto row = makeRow<AudioOutButton>();
    struct Case {
        std::optional<fnd::Value> setting;
        bool enabled;
        bool bypassed;
        bool withStage;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, false, false, true, false},     {std::nullopt, true, true, true, true},
        {fnd::Value(false), false, false, true, true}, {fnd::Value(false), true, true, true, false},
        {fnd::Value(true), true, true, true, true},    {fnd::Value(0), false, false, true, false},
        {fnd::Value(std::string("no")), true, false, true, true},
        {std::nullopt, true, false, false, false},     {fnd::Value(false), true, true, false, true},
    };
    for (const Case& c : cases) {
        sharedDefaults().set("DisablePluginsOnBypass", c.setting, false);
        audioOut->enabled = c.enabled;
        audioOut->pluginBypassed = c.bypassed;
        row->associatedPluginID = c.withStage ? "out1" : "";
        EXPECT_EQ(enabledStateFromPreset(*row), c.shown);
    }

    // Drawn: a bypassed stage shows the bypassed glyph and a checked toggle.
    sharedDefaults().set("DisablePluginsOnBypass", std::nullopt, false);
    audioOut->enabled = false;
    auto out = stageRow<AudioOutButton>("out1");
    draw(*out);
    EXPECT_FALSE(out->_enabled());
    EXPECT_EQ(out->bypassButton()->image(), out->bypassedImage);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(out->bypassButton())->state().checked);
}
