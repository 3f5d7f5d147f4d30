// The preset rules: their ticks, the device, sample-rate, set-rate, launch and disconnection
// rules, the conflicts between them, and what is stored and sent.
#include <fstream>
#include <iterator>

#include "PresetMenuTestSupport.h"

using namespace presetmenutest;

namespace {

const Titles kRules = {"Preset Rules"};

Titles rulePath(const std::string& rule) { return {"Preset Rules", rule}; }

class PresetRules : public PresetMenuTest {
protected:
    // The rules submenu of the preset's menu as it showed, and its disconnection submenu.
    std::vector<appkit::RenderedItem> rules(const std::string& name) { return find(open(name).items, kRules)->submenu; }
    Titles tickedDisconnection(const std::string& name) {
        return ticked(find(open(name).items, {"Preset Rules", "Load Preset On Device Disconnection"})->submenu);
    }
    std::string fileBytes(const std::string& name) {
        std::ifstream in(presetFile(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Titles launchPresets() {
        Titles names;
        for (const auto& p : globalPresets())
            if (p->isLaunchPreset) names.push_back(p->name);
        return names;
    }
};

class PresetRulesWithoutVirtualDevice : public PresetRules {
protected:
    // In place of the fixture's server for the test's scope.
    ca::ScopedSimulatedAudioServer serverWithoutVirtualDevice{hardware(std::nullopt)};
};

}  // namespace

// Each tick shows the rule of the menu's preset; the rate rules are on only at the virtual
// device's rate (48000 here).
TEST_F(PresetRules, TicksShowTheMenusPreset) {
    EXPECT_EQ(ticked(rules("Beta")), Titles{});
    EXPECT_EQ(tickedDisconnection("Beta"), Titles{});

    auto beta = preset("Beta");
    beta->isLaunchPreset = true;
    beta->autoLoadWithDevice = true;
    beta->autoLoadWithSampleRate = 48000;
    beta->setSampleRateOnLoad = 48000;
    beta->presetToLoadOnDeviceDisconnect = "Gamma-id";
    EXPECT_EQ(ticked(rules("Beta")), (Titles{"Default / Launch Preset", "Load On Device Connection",
                                            "Load For The Current Sample Rate", "Set Sample Rate On Load"}));
    EXPECT_EQ(tickedDisconnection("Beta"), Titles{"Gamma"});
    EXPECT_EQ(ticked(rules("Alpha")), Titles{}) << "another preset's rules";

    beta->autoLoadWithSampleRate = 96000;
    beta->setSampleRateOnLoad = 44100;
    EXPECT_EQ(ticked(rules("Beta")), (Titles{"Default / Launch Preset", "Load On Device Connection"}));
}

// One preset at most stays bound to a device and data source; switching the rule off still
// writes the device's data source. The list is stored and the engine hears of it.
TEST_F(PresetRules, DeviceRuleIsExclusivePerDeviceAndDataSource) {
    preset("Gamma")->associatedOutputUID = "elsewhere";
    preset("Gamma")->autoLoadWithDevice = true;
    preset("Gamma")->dataSource = kDataSource;
    engineCalls();

    choose("Alpha", rulePath("Load On Device Connection"));
    choose("Beta", rulePath("Load On Device Connection"));
    EXPECT_FALSE(preset("Alpha")->autoLoadWithDevice);
    EXPECT_EQ(preset("Alpha")->dataSource, 0u);
    EXPECT_TRUE(preset("Beta")->autoLoadWithDevice);
    EXPECT_EQ(preset("Beta")->dataSource, kDataSource);
    EXPECT_TRUE(preset("Gamma")->autoLoadWithDevice) << "bound to another device";
    EXPECT_EQ(options(presetFile("Beta")).at("autoLoadOnDeviceDiscovery"), fnd::Value(true));
    EXPECT_EQ(options(presetFile("Alpha")).at("autoLoadOnDeviceDiscovery"), fnd::Value(false));
    EXPECT_EQ(engineCalls(), (Titles{"Preset.GUI.Update", "Preset.GUI.Update"}));

    preset("Beta")->dataSource = 0;
    choose("Beta", rulePath("Load On Device Connection"));
    EXPECT_FALSE(preset("Beta")->autoLoadWithDevice);
    EXPECT_EQ(preset("Beta")->dataSource, kDataSource);
    EXPECT_EQ(options(presetFile("Beta")).at("dataSource"), fnd::Value(std::int64_t{kDataSource}));
}

// The stored rate decides: a binding to another rate is cleared, not moved. Either way every
// other preset bound to the current rate loses its binding, every launch flag goes (also when
// switching off), and nothing is written to the files.
TEST_F(PresetRules, SampleRateRuleBindsClearsAndTakesTheRate) {
    const std::string betaFile = fileBytes("Beta");
    preset("Beta")->autoLoadWithSampleRate = 96000;
    preset("Gamma")->autoLoadWithSampleRate = 48000;
    choose("Beta", rulePath("Load For The Current Sample Rate"));
    EXPECT_EQ(preset("Beta")->autoLoadWithSampleRate, 0);
    EXPECT_EQ(preset("Gamma")->autoLoadWithSampleRate, 0);

    preset("Gamma")->autoLoadWithSampleRate = 48000;
    preset("Alpha")->autoLoadWithSampleRate = 96000;
    choose("Beta", rulePath("Load For The Current Sample Rate"));
    EXPECT_EQ(preset("Beta")->autoLoadWithSampleRate, 48000);
    EXPECT_EQ(preset("Gamma")->autoLoadWithSampleRate, 0);
    EXPECT_EQ(preset("Alpha")->autoLoadWithSampleRate, 96000) << "another rate";

    preset("Alpha")->isLaunchPreset = true;
    engineCalls();
    choose("Beta", rulePath("Load For The Current Sample Rate"));  // switching off asks nothing
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(preset("Beta")->autoLoadWithSampleRate, 0);
    EXPECT_EQ(launchPresets(), Titles{});
    EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});
    EXPECT_EQ(fileBytes("Beta"), betaFile);
}

// Switching the rate rule on over a launch preset asks first; Cancel changes nothing.
TEST_F(PresetRules, SampleRateRuleOverALaunchPresetAsksFirst) {
    preset("Alpha")->isLaunchPreset = true;
    engineCalls();
    alerts->answer(appkit::kAlertFirstButtonReturn);
    choose("Beta", rulePath("Load For The Current Sample Rate"));
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "This rule overrides any launch preset you may have chosen previously.");
    EXPECT_EQ(shown[0].informativeText,
              std::optional<std::string>("Choosing this option will mean that on launch Voxtrel will load this preset if the "
                                         "output device is set to 48000"));
    EXPECT_EQ(shown[0].buttons, (Titles{"Cancel", "OK"}));
    EXPECT_EQ(launchPresets(), Titles{"Alpha"});
    EXPECT_EQ(preset("Beta")->autoLoadWithSampleRate, 0);
    EXPECT_EQ(engineCalls(), Titles{});

    alerts->answer(appkit::kAlertSecondButtonReturn);
    choose("Beta", rulePath("Load For The Current Sample Rate"));
    EXPECT_EQ(launchPresets(), Titles{});
    EXPECT_EQ(launchPresetName(), "Default Preset") << "the launch name stays";
    EXPECT_EQ(preset("Beta")->autoLoadWithSampleRate, 48000);
}

// Without the virtual device the rate rules use 44100.
TEST_F(PresetRulesWithoutVirtualDevice, RateRulesUse44100) {
    preset("Alpha")->isLaunchPreset = true;
    alerts->answer(appkit::kAlertSecondButtonReturn);
    choose("Beta", rulePath("Load For The Current Sample Rate"));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(alerts->shown()[0].informativeText->ends_with(" 44100"));
    EXPECT_EQ(preset("Beta")->autoLoadWithSampleRate, 44100);
    choose("Beta", rulePath("Set Sample Rate On Load"));
    EXPECT_EQ(preset("Beta")->setSampleRateOnLoad, 44100);
}

// "Set Sample Rate On Load" takes the current rate, or 0 when switched off; nothing is stored.
TEST_F(PresetRules, SetRateOnLoadFollowsTheTick) {
    const std::string betaFile = fileBytes("Beta");
    engineCalls();
    choose("Beta", rulePath("Set Sample Rate On Load"));
    EXPECT_EQ(preset("Beta")->setSampleRateOnLoad, 48000);
    choose("Beta", rulePath("Set Sample Rate On Load"));
    EXPECT_EQ(preset("Beta")->setSampleRateOnLoad, 0);
    EXPECT_EQ(engineCalls(), (Titles{"Preset.GUI.Update", "Preset.GUI.Update"}));
    EXPECT_EQ(fileBytes("Beta"), betaFile);
}

// The launch rule is refused while any preset, its own included, has a rate rule; switching it
// off always works and sends nothing.
TEST_F(PresetRules, LaunchRuleRefusedBesideRateRulesAndAlwaysSwitchesOff) {
    for (const char* withRate : {"Gamma", "Beta"}) {
        SCOPED_TRACE(withRate);
        preset(withRate)->autoLoadWithSampleRate = 96000;
        const auto before = alerts->shown().size();
        choose("Beta", rulePath("Default / Launch Preset"));
        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().messageText,
                  "You can't use this rule when there are other presets set to auto load on sample rate change");
        EXPECT_EQ(shown.back().buttons, Titles{"Cancel"});
        EXPECT_EQ(shown.back().iconName, "AppIcon");
        EXPECT_EQ(launchPresets(), Titles{});
        preset(withRate)->autoLoadWithSampleRate = 0;
    }

    preset("Beta")->isLaunchPreset = true;
    preset("Gamma")->autoLoadWithSampleRate = 96000;
    launchPresetName() = "Beta";
    engineCalls();
    choose("Beta", rulePath("Default / Launch Preset"));
    EXPECT_EQ(launchPresets(), Titles{});
    EXPECT_EQ(launchPresetName(), "");
    EXPECT_EQ(engineCalls(), Titles{});
}

// Switching the launch rule on moves it to the menu's preset, rebuilds the rows and tells the engine.
TEST_F(PresetRules, LaunchRuleMovesToTheMenusPreset) {
    preset("Alpha")->isLaunchPreset = true;
    row("Beta").preSpinnerTitle = "stale";
    engineCalls();
    choose("Beta", rulePath("Default / Launch Preset"));
    EXPECT_EQ(launchPresets(), Titles{"Beta"});
    EXPECT_EQ(launchPresetName(), "Beta");
    EXPECT_EQ(row("Beta").preSpinnerTitle, "Beta") << "the preset buttons were rebuilt";
    EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});
}

// The disconnection rule takes the chosen preset, is cleared by choosing it again, may name the
// preset itself, and is stored at once.
TEST_F(PresetRules, DisconnectionRuleTogglesAndIsStored) {
    const auto choice = [](const char* target) { return Titles{"Preset Rules", "Load Preset On Device Disconnection", target}; };
    engineCalls();
    choose("Beta", choice("Gamma"));
    EXPECT_EQ(preset("Beta")->presetToLoadOnDeviceDisconnect, "Gamma-id");
    EXPECT_EQ(options(presetFile("Beta")).at("presetToLoadOnDeviceDisconnect"), fnd::Value("Gamma-id"));
    EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});

    choose("Beta", choice("Gamma"));
    EXPECT_EQ(preset("Beta")->presetToLoadOnDeviceDisconnect, "");
    EXPECT_EQ(options(presetFile("Beta")).at("presetToLoadOnDeviceDisconnect"), fnd::Value(""));

    choose("Beta", choice("Beta"));
    EXPECT_EQ(preset("Beta")->presetToLoadOnDeviceDisconnect, "Beta-id");
}
