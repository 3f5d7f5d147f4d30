// What choosing an item of the preferences menu does: settings flipped and handed to the
// engine, the virtual device, MIDI inputs, the updater, themes, the status item's look, the
// interface language, web pages, the login item and the uninstaller.
#include <unistd.h>

#include <set>

#include "PreferencesTestSupport.h"
#include "devices/EngineDeviceProperties.h"
#include "devices/SpawnedEngines.h"
#include "model/PresetManager.h"
#include "platform/appkit/LoginItems.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/vxModelController.h"
#include "tests/devices/DeviceTestSupport.h"
#include "themes/ThemeModel.h"
#include "tests/support/ScriptedPanelPresenter.h"

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

namespace {

class PreferencesActions : public prefstest::PreferencesTest {
protected:
    // What reached the engine since the last look: message types, and "preset" for a whole preset.
    Titles engineCalls() {
        engine.newlySent();  // every earlier call has arrived once its marker has
        Titles seen;
        for (const auto& event : engine.service().events()) {
            if (auto message = enginetest::sentMessage(event)) {
                if (message->type.rfind("marker", 0) != 0) seen.push_back(message->type);
            } else if (event.rfind("set ", 0) == 0) {
                seen.push_back("preset");
            } else {
                seen.push_back(event);
            }
        }
        Titles fresh(seen.begin() + static_cast<std::ptrdiff_t>(engineSeen_), seen.end());
        engineSeen_ = seen.size();
        return fresh;
    }

    ca::ScopedSimulatedAudioServer audio{prefstest::hardwareWithVirtualDevice(4)};
    enginetest::FakeEngineLink engine{{}, 5.0, true};

private:
    std::size_t engineSeen_ = 0;
};

}  // namespace

// Each toggle stores the opposite of its tick with sync; choosing it again turns it back.
TEST_F(PreferencesActions, TogglesStoreTheOppositeOfTheirTickWithSync) {
    struct Case {
        Titles path;
        const char* key;
        bool initiallyOn;  // as the menu shows an empty settings store
    };
    const Case cases[] = {
        {{"Audio Setup", "Enable Keyboard Volume"}, "Control System Volume", true},
        {{"Audio Setup", "Force Voxtrel as System Output"}, "Automatically Switch Selected Output", false},
        {{"Audio Setup", "Force Voxtrel as System Alerts Output"}, "systemAlertsToOutput", true},
        {{"Audio Setup", "Send Keyboard Volume To Hardware"}, "Send Keyboard Volume To Hardware", true},
        {{"Audio Setup", "Disable Plugin Processing on Bypass"}, "DisablePluginsOnBypass", true},
    };
    for (const auto& c : cases) {
        for (const bool expected : {!c.initiallyOn, c.initiallyOn}) {
            const int before = syncs;
            devicetest::LogCapture log;
            choose(c.path);
            EXPECT_EQ(stored(c.key), fnd::Value(expected)) << c.key;
            EXPECT_EQ(syncs, before + 1) << c.key;
            const auto lines = log.lines();
            if (std::string(c.key) == "Send Keyboard Volume To Hardware") {
                EXPECT_EQ(lines, Titles{std::string("Send Keyboard Volume To Hardware ") + (expected ? "true" : "false")});
            }
        }
    }
    // Only the bypass-processing toggle explains itself first, by what it is about to do.
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].messageText.rfind("With this setting disabled, plugins will be bypassed instantly", 0), 0u);
    EXPECT_EQ(shown[1].messageText,
              "With this setting enabled, plugins will be completely removed from the processing chain, resulting in "
              "reduced CPU but at the cost of a small pause in the audio.");
    EXPECT_EQ(shown[1].style, appkit::AlertStyle::Informational);
    EXPECT_EQ(shown[1].buttons, Titles{"OK"});
    EXPECT_EQ(shown[1].iconName, "AppIcon");
    EXPECT_EQ(shown[1].informativeText, std::nullopt);
}

TEST_F(PreferencesActions, SyncIOClockWritesTheFileAndSendsSettingsThenThePreset) {
    choose({"Audio Setup", "Sync I/O Clock Rate"});
    EXPECT_EQ(stored("Latency Fix"), fnd::Value(false));
    const auto file = fnd::readPropertyListFile(settingsFile());
    ASSERT_TRUE(file);
    EXPECT_EQ(*file->find("Latency Fix"), fnd::Value(false));
    // The sync handler stands in for the stored-with-sync message; the action sends its own too.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(engineCalls(), (Titles{"DefaultSettings.Update", "preset"}));
}

TEST_F(PreferencesActions, SampleRateIsSetOnTheVirtualDevice) {
    choose({"Sample Rate", "96000"});
    EXPECT_EQ(audio.hardware().device(std::string(kEngineDeviceUID))->description().nominalSampleRate, 96000.0);
    EXPECT_EQ(audio.hardware().device("builtin")->description().nominalSampleRate, 44100.0);
    audio.hardware().removeDevice(std::string(kEngineDeviceUID));
    choose({"Sample Rate", "48000"});  // nothing to set
    EXPECT_EQ(audio.hardware().device("builtin")->description().nominalSampleRate, 44100.0);
}

TEST_F(PreferencesActions, ChannelCountFetchesThePresetThenRenumbersSetsTheDeviceAndEndsTheEngines) {
    auto second = PresetStruct::initWithID("p2", "Preset Two");
    second->position = 7;
    globalPresets().push_back(second);
    recordSpawnedEngine(getpid());  // not our child, so recorded only: it is forgotten, never signalled

    choose({"Audio Setup", "Channel Count", "6"});
    EXPECT_EQ(engineCalls(), Titles{"get"});
    ASSERT_TRUE(pumpUntil([] { return spawnedEngines().empty(); }));
    EXPECT_EQ(audio.hardware().device(std::string(kEngineDeviceUID))->description().customProperties.at(
                  ca::kVoxtrelDevicePropertyChannelCount),
              fnd::Value(6u));
    EXPECT_TRUE(fs::exists(settingsFile()));
    EXPECT_EQ(second->position, 1);
    for (const char* name : {"Preset One", "Preset Two"}) {
        EXPECT_TRUE(fs::exists(fs::path(libraryPath()) / presetsFolderPath() / (std::string(name) + ".plist"))) << name;
    }

    // A title that is no channel count asks nothing of anyone.
    auto menu = PreferencesPopUp::initWithTitle("");
    menu->setChannelCount(std::make_shared<appkit::MenuItem>("abc"));
    mainQueue.pump();
    EXPECT_EQ(engineCalls(), Titles{});
}

TEST_F(PreferencesActions, ChoosingAMidiSourceConnectsOrDisconnectsIt) {
    midi->addSource("Pad");
    const auto keys = midi->addSource("Keys");
    sharedDefaults().defaults["MIDI Devices"] = fnd::Array{"Pad", "Keys"};
    midiListener().updateEndpointsFromArrayWithEndpoints({"Pad", "Keys"});
    auto sentDevices = [&] {
        Titles names;
        for (const auto& message : engine.newlySent()) {
            if (message->type != "UpdateMIDIDevices") continue;
            const auto list = enginetest::parameter(message->param1);
            if (const auto* array = list.array()) {
                for (const auto& name : *array) names.push_back(name.string() ? *name.string() : "?");
            }
        }
        return names;
    };

    choose({"MIDI Inputs", "Keys"});
    EXPECT_EQ(stored("MIDI Devices"), fnd::Value(fnd::Array{"Pad"}));
    EXPECT_FALSE(midiListener().namedPorts.contains("Keys"));
    EXPECT_EQ(sentDevices(), Titles{"Pad"});
    EXPECT_TRUE(fs::exists(settingsFile()));  // the settings were saved

    choose({"MIDI Inputs", "Keys"});
    EXPECT_EQ(stored("MIDI Devices"), fnd::Value(fnd::Array{"Pad", "Keys"}));
    ASSERT_TRUE(midiListener().namedPorts.contains("Keys"));
    EXPECT_EQ(midiListener().namedPorts.at("Keys")->endpoint, keys);
    EXPECT_EQ(sentDevices(), (Titles{"Pad", "Keys"}));

    // A source gone since the menu was made is still enabled, but no port is made for it.
    auto menu = PreferencesPopUp::initWithTitle("");
    presenter->dismiss();
    menu->popUpMenuPositioningItem(nullptr, {}, nullptr);
    auto pad = menu->midiMenu->itemWithTitle("Pad");
    midi->removeEndpoint(midiListener().getEndpointFromName("Pad"));
    mainQueue.pump();
    midiListener().namedPorts.erase("Pad");
    pad->setState(appkit::ControlStateValue::off);
    menu->selectMidiEndPoint(pad);
    EXPECT_FALSE(midiListener().namedPorts.contains("Pad"));
}

TEST_F(PreferencesActions, UpdaterChoices) {
    auto& updater = appUpdater();
    auto menu = PreferencesPopUp::initWithTitle("");
    presenter->choose({"Updates", "Automatically Check"});
    menu->popUpMenuPositioningItem(nullptr, {}, nullptr);
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates);
    EXPECT_EQ(stored("automaticallyDownloadAndInstallUpdates"), fnd::Value(true));
    EXPECT_EQ(menu->automaticallyDownloadAndInstall->state(), appkit::ControlStateValue::on);  // at once
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "setupUpdater", "setupUpdater"}));

    calls.clear();
    updater.automaticallyChecksForUpdates = false;
    presenter->choose({"Updates", "Automatically Check"});
    menu->popUpMenuPositioningItem(nullptr, {}, nullptr);
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates);
    EXPECT_EQ(menu->automaticallyDownloadAndInstall->state(), appkit::ControlStateValue::off);
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "setupUpdater"}));

    calls.clear();
    presenter->choose({"Updates", "Subscribe to Beta Builds"});
    menu->popUpMenuPositioningItem(nullptr, {}, nullptr);
    EXPECT_TRUE(subscribeToBeta());
    EXPECT_EQ(stored("subscribeToBeta"), fnd::Value(true));
    EXPECT_EQ(menu->subscribeToBetaBuilds->state(), appkit::ControlStateValue::on);
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "setupUpdater"}));

    calls.clear();
    const auto alertsBefore = alerts->shown().size();
    choose({"Updates", "Update Now"});
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "setupUpdater"}));
    // Nothing is ever installed here: the check the user asked for says where updates come from.
    ASSERT_EQ(alerts->shown().size(), alertsBefore + 1);
    EXPECT_EQ(alerts->shown().back().messageText, "Updates come with the system's packages");
}

TEST_F(PreferencesActions, SelectingAThemeMakesItCurrentAndRefreshesTheWindowAfterwards) {
    prefstest::writePlist(themesFolderPath() / "Night.plist", fnd::Dictionary{{"Night Only", 1}});
    const auto rebuilds = [&] { return std::count(calls.begin(), calls.end(), "reloadMainMenu"); };
    choose({"Theme", "Night"});
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "closeThemeEditor"}));
    EXPECT_EQ(stored("Theme"), fnd::Value("Night"));
    EXPECT_EQ(currentTheme(), (fnd::Dictionary{{"Night Only", 1}}));
    EXPECT_EQ(rebuilds(), 0);  // queued behind the action
    mainQueue.pump();
    EXPECT_EQ(rebuilds(), 1);

    // A theme without a file leaves the setting and the theme; the window is still refreshed.
    const int syncsBefore = syncs;
    PreferencesPopUp::selectThemeNamed("Classic");
    EXPECT_EQ(stored("Theme"), fnd::Value("Night"));
    EXPECT_EQ(currentTheme(), (fnd::Dictionary{{"Night Only", 1}}));
    EXPECT_EQ(syncs, syncsBefore);
    modelController().lastWidth.reset();  // so that the refresh draws again
    mainQueue.pump();
    EXPECT_EQ(rebuilds(), 2);
}

TEST_F(PreferencesActions, StatusItemLook) {
    auto& manager = statusItemManager();
    choose({"Menu Icon", "Activity"});
    // The style is in force with its idle icon, the window opens in it (told once by the choice
    // and once more as the status item applies its settings), and the status item's settings
    // are stored whole.
    EXPECT_EQ(stored("Status Item Style"), fnd::Value("coloured"));
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "styleOnOpen coloured", "styleOnOpen coloured"}));
    EXPECT_EQ(currentStatusStyle(), statusStyle::coloured);
    EXPECT_EQ(manager.menuItemImage, statusIcon::noSignal);
    EXPECT_EQ(stored("Status Image Animates"), fnd::Value(false));  // the coloured icon does not animate
    EXPECT_EQ(stored("Status Image Text"), fnd::Value(fnd::Array{}));

    choose({"Menu Icon", "Spartan"});
    EXPECT_EQ(stored("Status Item Style"), fnd::Value("spartan"));
    EXPECT_EQ(currentStatusStyle(), statusStyle::spartan);
    EXPECT_EQ(manager.menuItemImage, statusIcon::idle);
    // The animation stays as the coloured look left it; "Animates" turns it on and off.
    EXPECT_FALSE(manager.statusImageAnimates());
    choose({"Menu Icon", "Animates"});
    EXPECT_TRUE(manager.statusImageAnimates());
    choose({"Menu Icon", "Animates"});
    EXPECT_FALSE(manager.statusImageAnimates());

    storeStatusText({"preset", "samplerate"});
    choose({"Menu Icon", "Preset Name"});
    EXPECT_EQ(statusText(), Titles{"samplerate"});
    choose({"Menu Icon", "Volume"});
    EXPECT_EQ(statusText(), (Titles{"samplerate", "volume"}));
    EXPECT_EQ(currentStatusStyle(), statusStyle::spartan);
    EXPECT_FALSE(manager.statusImageAnimates());
}

// The language goes into the preferences of the application's and the engine's domains, and
// the application starts again, showing the language chosen.
TEST_F(PreferencesActions, LanguageIsWrittenForBothDomainsThenTheApplicationRelaunches) {
    prefstest::writePlist(home.library() / "Preferences" / "com.quillmere.voxtrelV2.plist",
                          fnd::Dictionary{{"Other", "kept"}});
    fnd::SpawnRecorder spawns;
    devicetest::LogCapture log;
    choose({"Language", "Serbian"});
    EXPECT_EQ(log.lines(), Titles{"defaults write -app Voxtrel AppleLanguages -array sr-Rs"});
    for (const char* domain : {"com.quillmere.voxtrelV2", "com.quillmere.Voxtrel-Engine"}) {
        EXPECT_EQ(fnd::DomainDefaults(domain).value("AppleLanguages"), fnd::Value(fnd::Array{"sr-Rs"})) << domain;
    }
    EXPECT_EQ(fnd::DomainDefaults("com.quillmere.voxtrelV2").value("Other"), fnd::Value("kept"));
    ASSERT_EQ(spawns.spawned.size(), 1u);
    EXPECT_EQ(spawns.spawned[0], (Titles{(fnd::Bundle::main().resourcePath() / "relaunch").string(),
                                         std::to_string(getpid())}));
    EXPECT_EQ(prefstest::ticked(prefstest::find(open(), {"Language"})->submenu), Titles{"Serbian"});
}

TEST_F(PreferencesActions, WebPagesCloseTheWindowAndOpenInTheBrowser) {
    fnd::SpawnRecorder spawns;
    // The success lines come once the opener ended, each in its own way (printed, logged).
    devicetest::LogCapture log;
    choose({"Help", "FAQ"});
    ASSERT_TRUE(pumpUntil([&] { return log.linesSoFar().size() == 1; }));
    choose({"Help", "Send Feedback"});
    ASSERT_TRUE(pumpUntil([&] { return log.linesSoFar().size() == 2; }));
    EXPECT_EQ(log.lines(), (Titles{"showFAQ: default browser was successfully opened",
                                   "sendFeedback: default browser was successfully opened"}));
    EXPECT_EQ(spawns.spawned, (std::vector<Titles>{{"xdg-open", "https://www.quillmere.invalid/faq/"},
                                                   {"xdg-open", "https://www.quillmere.invalid/contact/"}}));
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "orderOut", "highlight", "unhighlight", "orderOut"}));
    EXPECT_TRUE(alerts->shown().empty());
}

// A page no browser took (the opener could not start, or ended with a failure status) is named in
// an alert, and no success line is written.
TEST_F(PreferencesActions, APageThatCannotBeOpenedIsNamedInAnAlert) {
    for (const int status : {3, 127}) {
        SCOPED_TRACE(status);
        fnd::SpawnRecorder spawns;
        spawns.exitStatus = status;
        const auto before = alerts->shown().size();
        devicetest::LogCapture log(true);
        choose({"Help", "FAQ"});
        choose({"Help", "Send Feedback"});
        ASSERT_TRUE(pumpUntil([&] { return alerts->shown().size() == before + 2; }));
        // The two openers end in either order.
        std::set<std::string> named;
        const auto shown = alerts->shown();
        for (std::size_t i = before; i < before + 2; ++i) {
            const auto& alert = shown[i];
            EXPECT_EQ(alert.messageText, "The page could not be opened");
            const std::string text = alert.informativeText.value_or("");
            const auto at = text.find("https://");
            named.insert(at == std::string::npos ? text : text.substr(at));
        }
        EXPECT_EQ(named, (std::set<std::string>{"https://www.quillmere.invalid/contact/",
                                                "https://www.quillmere.invalid/faq/"}));
        for (const auto& line : log.lines()) EXPECT_EQ(line.find("successfully"), std::string::npos) << line;
    }
}

// The scripted file panels, each written into the calls as it shows ("save panel Export"); every
// panel is cancelled.
class LoggedPanels final : public appkit::PanelPresenter {
public:
    explicit LoggedPanels(Titles& calls) : calls_(calls) {}
    void begin(const std::shared_ptr<appkit::SavePanel>& panel) override {
        scripted.begin(panel);
        const auto& shown = scripted.shown().back();
        calls_.push_back(std::string(shown.openPanel ? "open panel " : "save panel ") + shown.prompt);
    }
    void orderOut(appkit::SavePanel& panel) override { scripted.orderOut(panel); }

    appkit::ScriptedPanelPresenter scripted;

private:
    Titles& calls_;
};

// The about window opens on the main window; the export asks where the archive goes once the
// engine's preset is back, the import after its warning.
TEST_F(PreferencesActions, AboutAndConfigurationGoToTheirOwners) {
    const auto panels = std::make_shared<LoggedPanels>(calls);
    appkit::ScopedPanelPresenter panelScope{panels};
    choose({"About Voxtrel"});
    choose({"Configuration", "Export All..."});
    ASSERT_TRUE(pumpUntil([&] { return panels->scripted.shown().size() == 1; })) << "the save panel never showed";
    alerts->answer(appkit::kAlertSecondButtonReturn);
    choose({"Configuration", "Import..."});
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight", "openAbout", "highlight", "unhighlight", "save panel Export",
                             "highlight", "unhighlight", "open panel Import"}));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText,
              "Importing user data completely overwrites the current user data, preferences and presets!");
    mainQueue.pump();  // the cancelled panels' answers
}

TEST_F(PreferencesActions, LaunchAtLoginFlipsTheLoginItemAndItsTickAtOnce) {
    auto menu = PreferencesPopUp::initWithTitle("");
    const auto bundle = fnd::Bundle::main().bundlePath();
    presenter->choose({"Launch at Login"});
    menu->popUpMenuPositioningItem(nullptr, {}, nullptr);
    EXPECT_TRUE(loginItemHelper().launchesAtLogin(bundle));
    EXPECT_EQ(menu->launchAtLoginItem->state(), appkit::ControlStateValue::on);
    EXPECT_TRUE(fs::exists(settingsFile()));
    EXPECT_EQ(prefstest::find(open(), {"Launch at Login"})->state, appkit::ControlStateValue::on);  // a new menu too

    presenter->choose({"Launch at Login"});
    menu->popUpMenuPositioningItem(nullptr, {}, nullptr);
    EXPECT_FALSE(loginItemHelper().launchesAtLogin(bundle));
    EXPECT_EQ(menu->launchAtLoginItem->state(), appkit::ControlStateValue::off);
}

TEST_F(PreferencesActions, UninstallStartsTheUninstallerOnlyWhenConfirmed) {
    fnd::SpawnRecorder spawns;
    choose({"Uninstall..."});  // the alert's first button: Cancel
    alerts->answer(appkit::kAlertSecondButtonReturn);
    choose({"Uninstall..."});  // confirmed, but the bundle has no uninstaller
    EXPECT_TRUE(spawns.spawned.empty());
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (appkit::Alert{"Uninstall Voxtrel", "Please confirm you wish to uninstall.",
                                       appkit::AlertStyle::Critical, {"Cancel", "OK"}, "AppIcon"}));

    const auto uninstaller = fnd::Bundle::main().resourcePath() / "Voxtrel Uninstaller.app";
    prefstest::writePlist(uninstaller / "Contents" / "Info.plist", fnd::Dictionary{{"CFBundleExecutable", "Uninstall"}});
    fs::create_directories(uninstaller / "Contents" / "MacOS");
    std::ofstream(uninstaller / "Contents" / "MacOS" / "Uninstall") << "#!/bin/sh\n";
    alerts->answer(appkit::kAlertSecondButtonReturn);
    choose({"Uninstall..."});
    ASSERT_EQ(spawns.spawned.size(), 1u);
    EXPECT_EQ(spawns.spawned[0], Titles{fs::absolute(uninstaller / "Contents" / "MacOS" / "Uninstall").string()});
}

TEST_F(PreferencesActions, VolumeTableIsThePluginsCurveElseTheVolumeTableFile) {
    auto storeCurve = [](const fnd::Array& curve) {
        prefstest::writePlist(ca::audioServerSettingsPath(),
                              fnd::Dictionary{{kDriverSettingsKey, fnd::Dictionary{{kCustomVolumeCurveKey, curve}}}});
    };
    EXPECT_EQ(volumeTablePath(), libraryPath() + "/Voxtrel/Settings/Volume Table.plist");
    storeCurve({0.0, 0.25, 1.0});
    prefstest::writePlist(volumeTablePath(), fnd::Dictionary{{"VolumeTable", fnd::Array{0.0, 0.5, 1}}});
    EXPECT_EQ(loadVolumeTable(), (std::vector<float>{0.0f, 0.25f, 1.0f}));
    storeCurve({});
    EXPECT_EQ(loadVolumeTable(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    for (const auto& table : {fnd::Value(fnd::Dictionary{{"VolumeTable", "loud"}}), fnd::Value(fnd::Dictionary{}),
                              fnd::Value(fnd::Array{1.0})}) {
        prefstest::writePlist(volumeTablePath(), table);
        EXPECT_EQ(loadVolumeTable(), std::vector<float>{});
    }
    fs::remove(volumeTablePath());
    EXPECT_EQ(loadVolumeTable(), std::vector<float>{});
}
