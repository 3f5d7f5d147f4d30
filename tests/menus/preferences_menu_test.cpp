// The preferences menu as it shows: its item tree, and what update brings up to date before
// every showing (ticks, enabling, the rebuilt submenus), with the defaults of an empty settings
// store.
#include <QRect>
#include <QWidget>

#include "PreferencesTestSupport.h"
#include "themes/ThemeModel.h"
#include "themes/VolumeCurveView.h"

using appkit::ControlStateValue;
using prefstest::find;
using prefstest::ticked;
using prefstest::titles;
using Titles = std::vector<std::string>;

namespace {

// Each test gets a fresh fixture, so the simulated audio hardware is in place before a test body
// makes its first menu, and whatever a test does to that hardware ends with it.
class PreferencesMenu : public prefstest::PreferencesTest {
protected:
    // The argument is the channel count of the virtual device, and "Channel Count" ticks the
    // matching item: 4 here gives "4". A test that puts in a device made with 8 sees "8" in the
    // next new menu.
    ca::ScopedSimulatedAudioServer audio{prefstest::hardwareWithVirtualDevice(4)};
};

}  // namespace

// Pins the titles and their order on every level. A separator reads as "-", and the item that
// holds a view instead of text reads as an empty title.
TEST_F(PreferencesMenu, BuildsItsTreeInOrder) {
    // "MIDI Inputs" is in the menu only if a source exists when the menu is made, so without this
    // line the expected top level would be one title too long.
    midi->addSource("Pad");
    const auto menu = open();
    EXPECT_EQ(titles(menu), (Titles{"Audio Setup", "MIDI Inputs", "Sample Rate", "-", "Configuration", "Updates", "-",
                                    "Theme", "Menu Icon", "Language", "-", "Help", "About Voxtrel", "Launch at Login",
                                    "Uninstall...", "-", "Quit"}));
    // A reference into the items held by menu, so menu has to stay alive and unchanged while
    // audioSetup is in use.
    const auto& audioSetup = find(menu, {"Audio Setup"})->submenu;
    EXPECT_EQ(titles(audioSetup), (Titles{"Disable Plugin Processing on Bypass", "Channel Count", "Sync I/O Clock Rate",
                                          "Force Voxtrel as System Output", "Force Voxtrel as System Alerts Output", "-",
                                          "Enable Keyboard Volume", "Send Keyboard Volume To Hardware", "-", ""}));
    // The last item is the volume-curve editor in a 340 × 200 view, at (10, 0) in it.
    const QWidget* holder = audioSetup.back().view;
    // The checks below go through this pointer, so a missing view has to end the test here instead
    // of crashing it.
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->size(), QSize(340, 200));
    const auto* curve = prefstest::curveIn(*holder);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->geometry(), QRect(10, 0, 320, 200));
    EXPECT_EQ(curve->plot.size(), 17u);  // nothing stored: the plug-in's linear curve

    EXPECT_EQ(titles(find(menu, {"Audio Setup", "Channel Count"})->submenu), (Titles{"2", "4", "6", "8"}));
    EXPECT_EQ(titles(find(menu, {"Sample Rate"})->submenu), (Titles{"44100", "48000", "88200", "96000"}));
    EXPECT_EQ(titles(find(menu, {"Configuration"})->submenu), (Titles{"Export All...", "Import..."}));
    EXPECT_EQ(titles(find(menu, {"Updates"})->submenu),
              (Titles{"Automatically Check", "Update Now", "-", "Subscribe to Beta Builds"}));
    EXPECT_EQ(titles(find(menu, {"Help"})->submenu), (Titles{"FAQ", "Send Feedback"}));
    EXPECT_EQ(titles(find(menu, {"Menu Icon"})->submenu),
              (Titles{"Spartan", "Activity", "-", "Animates", "Preset Name", "Sample Rate", "Volume"}));
    // The language code sits in the item's tool tip. Title and tool tip are joined, as in "German
    // de", so that one comparison pins the pairs as well as their order.
    const auto& languages = find(menu, {"Language"})->submenu;
    Titles codes;
    for (const auto& language : languages) codes.push_back(language.title + " " + language.toolTip);
    EXPECT_EQ(codes, (Titles{"English en", "German de", "Spanish es", "Russian ru", "Indonesian id", "Ukrainian uk",
                             "Serbian sr-Rs", "Chinese zh-Hans"}));
    EXPECT_EQ(find(menu, {"Quit"})->action, "quitApp:");
    EXPECT_TRUE(find(menu, {"Quit"})->enabled);  // the application answers it
    EXPECT_EQ(presenter->shown().back().rendered.title, "Status Item Menu");
}

// Nothing is stored before the menu opens, so each tick here comes from a fallback. Of the audio
// toggles only "Force Voxtrel as System Output" starts off.
TEST_F(PreferencesMenu, AnEmptySettingsStoreShowsTheDefaults) {
    midi->addSource("Pad");
    midi->addSource("Keys");
    const auto menu = open();
    EXPECT_EQ(ticked(find(menu, {"Audio Setup"})->submenu),
              (Titles{"Disable Plugin Processing on Bypass", "Sync I/O Clock Rate", "Force Voxtrel as System Alerts Output",
                      "Enable Keyboard Volume", "Send Keyboard Volume To Hardware"}));
    EXPECT_TRUE(find(menu, {"Audio Setup", "Send Keyboard Volume To Hardware"})->enabled);
    EXPECT_EQ(ticked(find(menu, {"Theme"})->submenu), Titles{"Modern"});
    EXPECT_EQ(titles(find(menu, {"MIDI Inputs"})->submenu), (Titles{"Pad", "Keys"}));
    // Both sources are listed but neither is ticked: a source has to be named in the settings to
    // count as chosen.
    EXPECT_EQ(ticked(find(menu, {"MIDI Inputs"})->submenu), Titles{});
    EXPECT_EQ(ticked(find(menu, {"Updates"})->submenu), Titles{});
    EXPECT_EQ(ticked(find(menu, {"Menu Icon"})->submenu), (Titles{"Spartan", "Animates"}));
    EXPECT_EQ(ticked(find(menu, {"Language"})->submenu), Titles{"English"});
    EXPECT_EQ(ticked(menu), Titles{});  // not launched at login
    EXPECT_EQ(ticked(find(menu, {"Audio Setup", "Channel Count"})->submenu), Titles{"4"});
}

// Opens the menu twice over different settings, to show that the ticks are worked out from the
// store at each opening.
TEST_F(PreferencesMenu, TogglesFollowTheirSettingsAtEachOpening) {
    // Each value is the opposite of what an empty store gives, so a toggle that ignored its
    // setting would show up in the list of ticks. The five audio toggles that start ticked go off,
    // and the one that starts off goes on.
    sharedDefaults().defaults = fnd::Dictionary{{"DisablePluginsOnBypass", false},
                                                {"Latency Fix", false},
                                                {"Control System Volume", false},
                                                {"Send Keyboard Volume To Hardware", false},
                                                {"Automatically Switch Selected Output", true},
                                                {"systemAlertsToOutput", false},
                                                {"MIDI Devices", fnd::Array{"Keys"}}};
    midi->addSource("Pad");
    midi->addSource("Keys");
    // The two ticks under "Updates" do not come from the dictionary above: one follows this flag,
    // the other the updater's own property.
    subscribeToBeta() = true;
    appUpdater().automaticallyDownloadsUpdates = true;
    auto menu = open();
    EXPECT_EQ(ticked(find(menu, {"Audio Setup"})->submenu), Titles{"Force Voxtrel as System Output"});
    // Keyboard volume off: the hardware item has no action and shows disabled.
    EXPECT_FALSE(find(menu, {"Audio Setup", "Send Keyboard Volume To Hardware"})->enabled);
    EXPECT_EQ(ticked(find(menu, {"MIDI Inputs"})->submenu), Titles{"Keys"});
    EXPECT_EQ(ticked(find(menu, {"Updates"})->submenu), (Titles{"Automatically Check", "Subscribe to Beta Builds"}));

    // Settings of another type count as absent.
    sharedDefaults().defaults = fnd::Dictionary{{"DisablePluginsOnBypass", "no"},
                                                {"Control System Volume", 0},
                                                {"Automatically Switch Selected Output", "yes"},
                                                {"MIDI Devices", "Keys"}};
    // The new dictionary replaces the old one whole, so keys it leaves out, such as "Latency Fix",
    // are back at their defaults too. The 0 is a number and not false, so keyboard volume is on
    // again, and "yes" does not switch the system output on.
    menu = open();
    EXPECT_EQ(ticked(find(menu, {"Audio Setup"})->submenu),
              (Titles{"Disable Plugin Processing on Bypass", "Sync I/O Clock Rate", "Force Voxtrel as System Alerts Output",
                      "Enable Keyboard Volume", "Send Keyboard Volume To Hardware"}));
    EXPECT_TRUE(find(menu, {"Audio Setup", "Send Keyboard Volume To Hardware"})->enabled);
    // A plain string is not taken as a list of one: "Keys" stays without a tick although a source
    // of that name exists.
    EXPECT_EQ(ticked(find(menu, {"MIDI Inputs"})->submenu), Titles{});
}

// The gear button keeps one menu for the window's life: what it decided when it was made stays.
TEST_F(PreferencesMenu, MidiInputsAndChannelCountAreDecidedWhenTheMenuIsMade) {
    // The gear's menu is made here, while there is no MIDI source and the device has 4 channels.
    // Everything changed below comes after that moment.
    auto gear = PreferencesPopUp::initWithTitle("");
    // Shows the gear's one menu again and returns the items as rendered this time. The previous
    // showing is dismissed first.
    auto show = [&] {
        presenter->dismiss();
        gear->popUpMenuPositioningItem(nullptr, {}, nullptr);
        return presenter->shown().back().rendered.items;
    };
    midi->addSource("Pad");
    // The replacement carries the same UID, so the old device goes first. Index 1 in the simulated
    // hardware is the virtual device.
    audio.hardware().removeDevice(std::string(kEngineDeviceUID));
    audio.hardware().addDevice(prefstest::hardwareWithVirtualDevice(8).devices.at(1));
    auto menu = show();
    // find gives null for a path that is not in the menu, which is how an absent item is told from
    // a disabled one.
    EXPECT_EQ(find(menu, {"MIDI Inputs"}), nullptr);
    EXPECT_EQ(ticked(find(menu, {"Audio Setup", "Channel Count"})->submenu), Titles{"4"});
    EXPECT_EQ(presenter->shown().back().rendered.title, "");

    menu = open();  // a new menu sees both
    ASSERT_NE(find(menu, {"MIDI Inputs"}), nullptr);
    EXPECT_EQ(ticked(find(menu, {"Audio Setup", "Channel Count"})->submenu), Titles{"8"});

    // With the engine's device gone there is no channel count to match, so a new menu still offers
    // the submenu but ticks nothing in it.
    audio.hardware().removeDevice(std::string(kEngineDeviceUID));
    EXPECT_EQ(ticked(find(open(), {"Audio Setup", "Channel Count"})->submenu), Titles{});
}

TEST_F(PreferencesMenu, ThemeSubmenu) {
    // Opens a new menu at each call and returns a copy of the submenu, so the result does not
    // depend on the items it was taken from.
    auto themes = [&] { return find(open(), {"Theme"})->submenu; };
    auto enabled = [](const std::vector<appkit::RenderedItem>& items, const std::string& title) {
        return find(items, {title})->enabled;
    };
    // An empty dictionary is enough, since the submenu shows the file's name. Night is written
    // before Amber, yet Amber is expected first.
    prefstest::writePlist(themesFolderPath() / "Night.plist", fnd::Dictionary{});
    prefstest::writePlist(themesFolderPath() / "Amber.plist", fnd::Dictionary{});
    prefstest::writePlist(themesFolderPath() / "Modern.plist", fnd::Dictionary{});  // a copy of a built-in one

    auto menu = themes();
    // The groups are the commands, the built-in themes and the user's themes. The user's copy of
    // Modern adds no second entry: the name appears once, among the built-in ones.
    EXPECT_EQ(titles(menu), (Titles{"New", "Modify", "Delete", "-", "Classic", "Modern", "-", "Amber", "Night"}));
    EXPECT_EQ(ticked(menu), Titles{"Modern"});
    EXPECT_TRUE(enabled(menu, "New"));
    // Modify and Delete apply to the selected theme and are off while it is a built-in one. The
    // file Modern.plist in the user's folder does not change that.
    EXPECT_FALSE(enabled(menu, "Modify"));
    EXPECT_FALSE(enabled(menu, "Delete"));

    sharedDefaults().defaults["Theme"] = "Night";
    menu = themes();
    EXPECT_EQ(ticked(menu), Titles{"Night"});
    EXPECT_TRUE(enabled(menu, "Modify"));
    EXPECT_TRUE(enabled(menu, "Delete"));
    EXPECT_EQ(find(menu, {"Modify"})->action, "openThemModificationPanel");

    // Without user themes: the commands, the built-in themes and a closing separator.
    std::filesystem::remove_all(themesFolderPath());
    // The setting still names Night, whose file is now gone. Only the titles are compared here.
    EXPECT_EQ(titles(themes()), (Titles{"New", "Modify", "Delete", "-", "Classic", "Modern", "-"}));
}

// Only the first entry of the colon-separated list counts. "ru_RU:de" gives English: the region
// keeps it from matching "ru", and the "de" after it is not tried.
TEST_F(PreferencesMenu, TheLanguageOfTheFirstPreferredLanguageIsTicked) {
    const std::pair<const char*, const char*> cases[] = {
        {"de", "German"},          {"zh-Hans", "Chinese"}, {"en_GB.UTF-8", "English"},  // a region: no item matches
        {"ru_RU:de", "English"},   {"uk:de", "Ukrainian"}, {"", "English"},             // none preferred
    };
    for (const auto& [languages, expected] : cases) {
        // The last argument makes setenv replace the value left by the case before.
        setenv("LANGUAGE", languages, 1);
        EXPECT_EQ(ticked(find(open(), {"Language"})->submenu), Titles{expected}) << languages;
    }
}

// The rate is set before each opening because the tick is worked out then. 22050 is not among the
// rates offered, so nothing is ticked, not even the nearest one.
TEST_F(PreferencesMenu, TheEngineSampleRateIsTicked) {
    for (const auto& [rate, expected] : {std::pair{48000.0, Titles{"48000"}}, std::pair{96000.0, Titles{"96000"}},
                                         std::pair{22050.0, Titles{}}}) {
        sharedEngineConnection()->sampleRate = rate;
        EXPECT_EQ(ticked(find(open(), {"Sample Rate"})->submenu), expected) << rate;
    }
}

TEST_F(PreferencesMenu, MenuIconFollowsTheStatusItemsLook) {
    // Stored with volume first, but the ticks are read in menu order, so "Preset Name" comes
    // before "Volume" below.
    storeStatusText({"volume", "preset"});
    auto menu = find(open(), {"Menu Icon"})->submenu;
    EXPECT_EQ(ticked(menu), (Titles{"Spartan", "Animates", "Preset Name", "Volume"}));
    EXPECT_TRUE(find(menu, {"Animates"})->enabled);

    // The tick of "Animates" is the status item's animation.
    sharedDefaults().defaults["Status Image Animates"] = fnd::Value(false);
    menu = find(open(), {"Menu Icon"})->submenu;
    EXPECT_EQ(find(menu, {"Animates"})->state, ControlStateValue::off);
    EXPECT_TRUE(find(menu, {"Animates"})->enabled);

    // The coloured icon does not animate: "Animates" shows, disabled and without its tick, even
    // with the animation setting on.
    currentStatusStyle() = statusStyle::coloured;
    sharedDefaults().defaults["Status Image Animates"] = fnd::Value(true);
    storeStatusText({"samplerate"});
    menu = find(open(), {"Menu Icon"})->submenu;
    // The new text list replaced the earlier one, so "Preset Name" and "Volume" have lost their
    // ticks, and the coloured style moved the icon's tick from "Spartan" to "Activity".
    EXPECT_EQ(ticked(menu), (Titles{"Activity", "Sample Rate"}));
    EXPECT_FALSE(find(menu, {"Animates"})->enabled);
}

// The icon is highlighted only when the menu opens with the window hidden. Both calls are already
// recorded when open returns, and with the window visible neither is made.
TEST_F(PreferencesMenu, TheStatusIconIsHighlightedWhileTheMenuHangsUnderIt) {
    open();
    EXPECT_EQ(calls, (Titles{"highlight", "unhighlight"}));
    // Cleared so that the second check sees only what the second opening adds.
    calls.clear();
    window.visible = true;
    open();
    EXPECT_EQ(calls, Titles{});
}

// The extension's text is removed wherever it stands, not just at the end: "My.plistic Theme"
// loses its middle and becomes "Myic Theme". A name without it is kept as it is.
TEST(ThemeNames, EveryPlistExtensionIsRemoved) {
    EXPECT_EQ(themeNameFromFileURL("/a/Themes/Modern.plist"), "Modern");
    EXPECT_EQ(themeNameFromFileURL("/a/Themes/Dark.plist.plist"), "Dark");
    EXPECT_EQ(themeNameFromFileURL("/a/Themes/My.plistic Theme"), "Myic Theme");
    EXPECT_EQ(themeNameFromFileURL("/a/Themes/Folder"), "Folder");
}
