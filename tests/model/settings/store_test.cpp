// The settings store: setting, removing and refusing values, the key vocabulary's typed
// readings, and synchronisation with the engine against a recording fake engine.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "engine/DefaultsSync.h"
#include "engine/EngineIPC.h"
#include "engine/MessageHelperFunctions.h"
#include "model/SettingsLoading.h"
#include "model/SettingsVocabulary.h"
#include "tests/platform/xpc/XpcTestSupport.h"
#include "tests/model/settings/SettingsTestSupport.h"

namespace {

using T = SettingType;

// Covers the store by itself: what set accepts, how sync merges the device volumes, and how each
// key is read. The fixture's counter stands in for the engine here, so a test sees that a sync
// took place but not what was sent; SettingsSync looks at the messages.
class SettingsStore : public SettingsTest {};

// The store's engine is an in-process fake service recording every message it is sent.
class SettingsSync : public SettingsTest {
protected:
    // The message classes are registered before any message is archived or read back. The
    // connection is resumed and shared before installDefaultsSync hooks up the store, so the first
    // sync already has somewhere to send.
    void SetUp() override {
        SettingsTest::SetUp();
        registerEngineMessageClasses();
        xpc::ConnectionOptions options;
        options.launcher = services.launcher();
        connection = std::make_shared<xpc::Connection>("com.quillmere.Voxtrel-Engine", options);
        connection->resume();
        setSharedEngineConnection(IPCEngineConnection::make(connection));
        installDefaultsSync();
    }
    void TearDown() override {
        // Swaps in an unnamed connection first, so that nothing shared still refers to the one
        // invalidated next.
        setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
        connection->invalidate();
        SettingsTest::TearDown();
    }

    // The messages the engine received while the action ran: a sentinel sent afterwards marks
    // the end, as the connection keeps the order of its sends.
    std::vector<std::shared_ptr<MessageDataClass>> sentDuring(const std::function<void()>& action) {
        action();
        // Sent even when the action sent nothing, so the wait below has an end to find and an
        // empty result is certain instead of a matter of timing.
        sharedEngineConnection()->sendToEngine(*archivedMessageData(std::make_shared<MessageDataClass>("GUI.Ping")));
        auto& engine = services.service(0);
        std::vector<std::shared_ptr<MessageDataClass>> sent;
        // Event counts start at 1 and indices at 0, hence the n - 1 below. Starting after seen_
        // skips what earlier calls have already returned.
        for (std::size_t n = seen_ + 1; engine.waitForEvents(n); ++n) {
            const std::string event = engine.events()[n - 1];
            // The payload follows the five characters of "send ". An event of another kind, or one
            // that cannot be read, becomes a null entry, so it still counts towards the number the
            // tests check.
            auto message = event.rfind("send ", 0) == 0 ? unarchiveMessage(xpctest::bytes(event.substr(5))) : nullptr;
            if (message && message->type == "GUI.Ping") {
                // Moves past the sentinel as well, so the next call begins with the first event of
                // its own action.
                seen_ = n;
                return sent;
            }
            sent.push_back(message);
        }
        ADD_FAILURE() << "the engine never received the sentinel";
        return sent;
    }

    xpctest::FakeServices services;  // declared first: outlives the connection
    std::shared_ptr<xpc::Connection> connection;

private:
    // How many of the engine's events earlier calls have consumed, sentinels included.
    std::size_t seen_ = 0;
};

// The dictionary a "DefaultSettings.Update" message carries.
fnd::Dictionary carriedSettings(const MessageDataClass& message) {
    // These checks are not fatal. A message without a payload goes on as empty bytes and yields an
    // empty dictionary, so the caller's comparison fails too instead of the test crashing.
    EXPECT_EQ(message.type, "DefaultSettings.Update");
    EXPECT_TRUE(message.param1);
    const fnd::Data bytes = message.param1.value_or(fnd::Data{});
    // The header is what pins the binary form, as the parsed dictionary would not tell it from
    // another encoding. The length is limited for payloads shorter than eight bytes.
    const std::string magic(bytes.begin(), bytes.begin() + std::min<std::size_t>(8, bytes.size()));
    EXPECT_EQ(magic, "bplist00");
    auto settings = fnd::parsePropertyList(bytes);
    return settings && settings->dictionary() ? *settings->dictionary() : fnd::Dictionary{};
}

}  // namespace

TEST_F(SettingsStore, SetStoresRemovesOrRefusesTheValue) {
    struct Row {
        const char* what;
        std::optional<fnd::Value> value;
        std::optional<fnd::Value> expected;  // under the key afterwards
        int syncs;
    };
    const fnd::Value before("before");
    // A null given as the value itself removes the key, but a null inside a list makes the whole
    // value unacceptable. The text with a NUL is built with an explicit length of 3, since a plain
    // literal would end at the NUL.
    const std::vector<Row> rows = {
        {"a value", fnd::Value(fnd::Array{1, "two"}), fnd::Value(fnd::Array{1, "two"}), 1},
        {"no value removes the key", std::nullopt, std::nullopt, 1},
        {"the null value removes the key", fnd::Value(), std::nullopt, 1},
        {"text with a NUL is refused", fnd::Value(std::string("a\0b", 3)), before, 0},
        {"text that is not UTF-8 is refused", fnd::Value("\xff\xfe"), before, 0},
        {"a null inside a list is refused", fnd::Value(fnd::Array{1, fnd::Value()}), before, 0},
        {"a key that is not UTF-8 inside is refused", fnd::Value(fnd::Dictionary{{"\xff", 1}}), before, 0},
    };
    // With the placeholder current no sync would be counted, and accepted values could not be told
    // from refused ones by the counter.
    makeCurrent("p");
    for (const auto& row : rows) {
        sharedDefaults().defaults = {{"k", before}, {"other", 1}};
        syncs = 0;
        testing::internal::CaptureStdout();
        sharedDefaults().set("k", row.value, true);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(stored("k"), row.expected) << row.what;
        EXPECT_EQ(stored("other"), fnd::Value(1)) << row.what;
        EXPECT_EQ(syncs, row.syncs) << row.what;
        // A refusal is the only case without a sync, so a count of 0 doubles as the sign that a
        // line naming the key is expected. Accepted values must not print one.
        EXPECT_EQ(printed.find("\"k\"") != std::string::npos, row.syncs == 0) << row.what << ": " << printed;
        // Whatever set leaves behind must be writable as a property list, or a single bad value
        // would stop the whole settings file from being written.
        EXPECT_TRUE(fnd::writeXMLPropertyList(fnd::Value(sharedDefaults().defaults))) << row.what;
    }
}

TEST_F(SettingsStore, SyncPutsDeviceVolumesIntoTheStoreOnlyWhenThereAreAny) {
    const fnd::Value storedVolumes(fnd::Dictionary{{"a", 0.25}});
    struct Row {
        std::map<std::string, float> volumes;
        fnd::Value expected;
    };
    // An empty map leaves the stored volumes alone. A filled one replaces them completely: "a" is
    // gone afterwards and not merged with "b" and "c".
    const std::vector<Row> rows = {
        {{}, storedVolumes},
        {{{"b", 0.5f}, {"c", 1.0f}}, fnd::Value(fnd::Dictionary{{"b", 0.5}, {"c", 1.0}})},
    };
    for (const auto& row : rows) {
        sharedDefaults().defaults = {{"deviceVolumeSettings", storedVolumes}};
        deviceVolumes() = row.volumes;
        sharedDefaults().sync();  // the placeholder is current: the store changes all the same
        EXPECT_EQ(stored("deviceVolumeSettings"), row.expected);
        EXPECT_EQ(syncs, 0);
    }
}

// Every key of the vocabulary with the type and default the application relies on: missing
// and ill-typed values read as the default, values of the type as stored.
TEST_F(SettingsStore, EveryKeyReadsAsItsTypeOrItsDefault) {
    struct Row {
        const char* key;
        SettingType type;
        // Empty means the key has no default, so a missing or ill-typed value reads as nothing and
        // the caller has to decide.
        std::optional<fnd::Value> fallback;
    };
    const fnd::Value noList(fnd::Array{});
    const fnd::Value noMap(fnd::Dictionary{});
    // Written out by hand and not derived from the vocabulary, so a changed type or default there
    // shows up here. A new key needs a row as well.
    const std::vector<Row> vocabulary = {
        {"Defaults Version", T::integer, fnd::Value(1)},
        {"FirstLaunchCheck", T::boolean, std::nullopt},
        {"LastLoadedVersion", T::uint32, fnd::Value(0)},
        {"subscribeToBeta", T::boolean, fnd::Value(false)},
        {"Global Shortcuts", T::dictionary, std::nullopt},
        {"PresetLoadedBeforeLast", T::textList, noList},
        {"safetyBuffers", T::uint32, fnd::Value(2)},
        {"deviceVolumeSettings", T::volumeMap, noMap},
        {"secPerSilence", T::real, fnd::Value(1.0)},
        {"globalBypass", T::boolean, fnd::Value(false)},
        {"Aggregate Mode", T::boolean, std::nullopt},
        {"Aggregate Drift Correction", T::boolean, fnd::Value(false)},
        {"Multichannel Count", T::uint32, fnd::Value(2)},
        {"Main Menu Order", T::textList, std::nullopt},
        {"Interface Width", T::integer, fnd::Value(200)},
        {"Output Device", T::text, std::nullopt},
        {"statusBarAnimationRate", T::real, fnd::Value(4.0)},
        {"automaticallyCheckForUpdates", T::boolean, std::nullopt},
        {"lastLoadedPreset", T::text, std::nullopt},
        {"systemAlertsToOutput", T::boolean, fnd::Value(true)},
        {"Output History", T::dictionaryList, noList},
        {"Output Device History", T::dictionary, std::nullopt},
        {"Multichannel", T::boolean, fnd::Value(false)},
        {"oldDefaultsPriorityDevice", T::text, std::nullopt},
        {"Status Item Style", T::text, std::nullopt},
        {"Status Image Animates", T::boolean, fnd::Value(true)},
        {"Status Image Text", T::textList, std::nullopt},
        {"MIDI Devices", T::textList, noList},
        {"Send Keyboard Volume To Hardware", T::boolean, fnd::Value(true)},
    };
    struct Samples {
        std::vector<fnd::Value> good, bad;
    };
    // Whole numbers count as integers even when stored as reals, such as 240.0, while 7.5 does
    // not. For uint32 the limit lies between 4294967295 and 4294967296. Bools and numbers never
    // stand in for each other. Containers are tried against values of another kind, not against
    // their own kind with bad entries.
    const std::map<SettingType, Samples> samples = {
        {T::boolean, {{true, false}, {1, "true", 0.0}}},
        {T::integer, {{7, -3, 240.0}, {7.5, "7", true}}},
        {T::uint32, {{7, 4294967295u, 3.0}, {-1, 4294967296LL, 1.5, "2", false}}},
        {T::real, {{2.5, 3}, {"2.5", true}}},
        {T::text, {{"UID"}, {1, fnd::Value(fnd::Array{"UID"})}}},
        {T::textList, {{fnd::Value(fnd::Array{"a", "b"})}, {"a", fnd::Value(fnd::Dictionary{})}}},
        {T::volumeMap, {{fnd::Value(fnd::Dictionary{{"uid", 0.5}})}, {fnd::Value(fnd::Array{0.5}), "x"}}},
        {T::dictionary, {{fnd::Value(fnd::Dictionary{{"k", 1}})}, {fnd::Value(fnd::Array{}), 1}}},
        {T::dictionaryList, {{fnd::Value(fnd::Array{fnd::Dictionary{}})}, {fnd::Value(fnd::Dictionary{}), "x"}}},
    };

    // Together with the lookup of each row's key, equal sizes show that the vocabulary has no key
    // this table misses.
    ASSERT_EQ(settingsVocabulary().size(), vocabulary.size());
    for (const auto& row : vocabulary) {
        ASSERT_NE(settingKey(row.key), nullptr) << row.key;
        sharedDefaults().defaults.clear();
        EXPECT_EQ(settingValue(row.key), row.fallback) << row.key << " missing";
        for (const auto& bad : samples.at(row.type).bad) {
            sharedDefaults().defaults = {{row.key, bad}};
            EXPECT_EQ(settingValue(row.key), row.fallback) << row.key << " ill-typed";
        }
        for (const auto& good : samples.at(row.type).good) {
            sharedDefaults().defaults = {{row.key, good}};
            // The value comes back as it was stored, without conversion to the key's type.
            EXPECT_EQ(settingValue(row.key), good) << row.key;
        }
    }
    // Keys that other subsystems own read as stored.
    sharedDefaults().defaults = {{"Theme", 3}};
    EXPECT_EQ(settingValue("Theme"), fnd::Value(3));
}

TEST_F(SettingsStore, ListsAndMapsKeepTheirWellTypedEntries) {
    const fnd::Value ids(fnd::Array{"a", 1, "b", fnd::Value(fnd::Array{})});
    // The number and the nested list are dropped, and the remaining texts keep their order.
    EXPECT_EQ(textListFromValue(ids), (std::vector<std::string>{"a", "b"}));
    const fnd::Value volumes(fnd::Dictionary{{"x", 0.5}, {"y", "loud"}, {"z", 1}});
    // An integer volume is a number and is kept as 1.0, while the text "loud" loses only its own
    // entry.
    EXPECT_EQ(volumeMapFromValue(volumes), (std::map<std::string, float>{{"x", 0.5f}, {"z", 1.0f}}));
}

TEST_F(SettingsSync, ASetSendsTheSettingsOnlyWithSyncARealPresetAndSomethingToSend) {
    struct Row {
        const char* what;
        bool realPreset;
        bool sync;
        fnd::Dictionary before;
        std::optional<fnd::Value> value;  // set under "k"
        bool sent;
    };
    // A message needs all three: a real preset, the sync argument and a dictionary that is not
    // empty. Removing "k" in the fourth row empties the store, so nothing goes out. In the last
    // row the null under "bad" spoils the whole message, though "k" is still stored.
    const std::vector<Row> rows = {
        {"the placeholder is current", false, true, {}, fnd::Value("v"), false},
        {"without sync", true, false, {}, fnd::Value("v"), false},
        {"with sync", true, true, {}, fnd::Value("v"), true},
        {"the dictionary ends empty", true, true, {{"k", 1}}, std::nullopt, false},
        // Written around the store: the message cannot be built, and the value stays.
        {"a value the serialiser refuses", true, true, {{"bad", fnd::Value()}}, fnd::Value("v"), false},
    };
    for (const auto& row : rows) {
        // Brings the placeholder back as the current preset, which the first row depends on.
        relaunch();
        if (row.realPreset) makeCurrent("p");
        sharedDefaults().defaults = row.before;
        const auto sent = sentDuring([&] { sharedDefaults().set("k", row.value, row.sync); });
        // The value is stored or removed whether or not a message goes out.
        EXPECT_EQ(stored("k"), row.value) << row.what;
        EXPECT_EQ(sent.size(), row.sent ? 1u : 0u) << row.what;
        if (row.sent && sent.size() == 1) {
            EXPECT_EQ(carriedSettings(*sent[0]), sharedDefaults().defaults) << row.what;
        }
    }
    // Relies on the last row's dictionary still being in the store, so the row with the refused
    // value has to stay last.
    EXPECT_TRUE(sharedDefaults().defaults.at("bad").isNull());
    EXPECT_FALSE(makeDefaultSettingsUpdateMessage());
}

TEST_F(SettingsSync, TheMessageCarriesTheWholeDictionaryAsABinaryPropertyList) {
    makeCurrent("p");
    deviceVolumes() = {{"speakers", 0.75f}};
    // Stored without sync, so the explicit call below accounts for the only message.
    sharedDefaults().set("Theme", fnd::Value("Dusk"), false);
    sharedDefaults().set("Output History", fnd::Value(fnd::Array{fnd::Dictionary{{"Output Device", "uid"}}}), false);
    const auto sent = sentDuring([] { sharedDefaults().sync(); });
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0]);
    const auto& message = *sent[0];
    // The settings travel in the first parameter alone, and no callback is attached.
    EXPECT_FALSE(message.associatedPluginID);
    EXPECT_FALSE(message.callbackID);
    EXPECT_FALSE(message.param2);
    const fnd::Dictionary expected = {
        {"Theme", "Dusk"},
        {"Output History", fnd::Value(fnd::Array{fnd::Dictionary{{"Output Device", "uid"}}})},
        {"deviceVolumeSettings", fnd::Value(fnd::Dictionary{{"speakers", 0.75}})},
    };
    EXPECT_EQ(carriedSettings(message), expected);
    // The volumes were set only as a variable; sync puts them into the store before it builds the
    // message, so both hold them.
    EXPECT_EQ(sharedDefaults().defaults, expected);
}

TEST_F(SettingsSync, ASaveSendsTheSettingsThreeTimesWithWhatWasStoredSoFar) {
    // Without a real preset none of the three messages would be sent.
    makeCurrent("p", "speakers");
    const auto sent = sentDuring([] { saveDefaults(); });
    ASSERT_EQ(sent.size(), 3u);
    const auto first = carriedSettings(*sent[0]);
    // The first message leaves before the recents and the layout version are stored, the second
    // already has the version, and the third equals the final store. Moving a stored key across
    // one of these syncs changes what the engine learns, and when.
    EXPECT_TRUE(first.count("Multichannel Count"));
    EXPECT_FALSE(first.count("PresetLoadedBeforeLast"));
    EXPECT_FALSE(first.count("Defaults Version"));
    const auto second = carriedSettings(*sent[1]);
    EXPECT_EQ(second.at("Defaults Version"), fnd::Value(4));
    EXPECT_EQ(carriedSettings(*sent[2]), sharedDefaults().defaults);

    // Before the first preset is current a save sends nothing.
    relaunch();
    // Only the sentinel reaches the engine, which sentDuring does not return.
    EXPECT_TRUE(sentDuring([] { saveDefaults(); }).empty());
}
