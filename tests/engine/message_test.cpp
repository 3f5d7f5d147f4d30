// The message record on the wire, and the two vocabularies of message names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>

#include "engine/MessageHelperFunctions.h"

namespace {

// A failed archive is recorded as a test failure, yet the caller still gets empty data, so the
// test goes on without dereferencing an empty optional.
fnd::Data archived(const fnd::Object& root) {
    auto data = fnd::KeyedArchiver::archivedData(root);
    EXPECT_TRUE(data);
    return data.value_or(fnd::Data{});
}

// Null can mean that archiving failed or that reading back failed; only the first also records a
// failure here, so callers must check the pointer themselves.
std::shared_ptr<MessageDataClass> roundTrip(const std::shared_ptr<MessageDataClass>& message) {
    auto data = archivedMessageData(message);
    EXPECT_TRUE(data);
    return data ? unarchiveMessage(*data) : nullptr;
}

// Writes exactly the keys it is given, under the message record's class name, so tests can
// make archives with keys missing or of the wrong type.
struct RawMessage : fnd::Codable {
    // An entry that is left out writes no key at all, which differs from a real message, where an
    // absent value is still written as nil.
    std::map<std::string, fnd::Object> keys;
    // The identity is borrowed from the real class, so the unarchiver rebuilds these records as
    // MessageDataClass and runs that class's decoding on whatever keys were written.
    std::string_view classIdentity() const override { return MessageDataClass::kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override {
        for (const auto& [key, object] : keys) coder.encodeObject(object, key);
    }
};

// Archives the given keys as a record and reads them with the production reader. A null result
// means the record was refused, which some callers expect, so no failure is recorded here.
std::shared_ptr<MessageDataClass> decodeRaw(std::map<std::string, fnd::Object> keys) {
    auto raw = std::make_shared<RawMessage>();
    raw->keys = std::move(keys);
    return unarchiveMessage(archived(fnd::Object(raw)));
}

// 725,000,000 seconds after the reference date. It is a whole number that a double holds exactly,
// so times can be compared for equality, and an archive that stores the integer 725000000 means
// the same moment.
const fnd::Date kTime{7.25e8};

}  // namespace

// The parameters are filled with a gap in the middle, so a constructor that packed them together
// or shifted them would be caught.
TEST(MessageDataClass, NewRecordHasTimeTypeParametersAndOurProcessOnly) {
    // Taken before the record is made, so the record's own time can't be earlier. The check below
    // allows equality because both readings may fall on the same clock tick.
    const auto before = fnd::Date::now();
    MessageDataClass message("Preset.Load", fnd::Data{1}, std::nullopt, fnd::Data{3});
    EXPECT_EQ(message.type, "Preset.Load");
    EXPECT_GE(message.time.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_EQ(message.param1, fnd::Data{1});
    EXPECT_FALSE(message.param2);
    EXPECT_EQ(message.param3, fnd::Data{3});
    EXPECT_EQ(message.sendingPID, getpid());
    EXPECT_FALSE(message.callbackID || message.associatedPluginID || message.result);
}

// Each parameter is an archive of its own; what matters is that it comes back as sent.
TEST(MessageDataClass, RoundTripKeepsEveryFieldForATableOfNamesAndParameters) {
    // One message to send. At most three params are allowed, since each is written by index into a
    // vector of exactly three slots.
    struct Row {
        std::string type;
        std::vector<fnd::Object> params;
        std::optional<std::string> callbackID;
        std::optional<std::string> pluginID;
        std::optional<bool> result;
    };
    // The rows keep apart values that are easily confused: an empty callback or plugin ID against
    // none, and a false result against no result. A coder that treated empty or false as absent
    // would fail here.
    const std::vector<Row> rows = {
        {"Engine.Quit", {}, "cb1", std::nullopt, std::nullopt},
        {"Plugin.Value.Get", {fnd::Value(0)}, "cb2", "stage", std::nullopt},
        {"Plugin.Value.Set", {fnd::Value(4294967295u), fnd::Value(0.25f)}, "", "stage", std::nullopt},
        {"Plugin.Set.StereoMono", {fnd::Value(true)}, std::nullopt, "stage", std::nullopt},
        {"Plugin.Delay.Set", {fnd::Value(-12.5f)}, std::nullopt, "", std::nullopt},
        {"Plugin.WindowOpen", {"stage", fnd::Rect{1, 2, 30.5, 40}, fnd::Value(false)}, "cb3", std::nullopt, std::nullopt},
        {"Plugin.Recorder.Start", {fnd::FileURL{"/tmp/a b.wav"}}, "cb4", "rec", std::nullopt},
        {"Plugin.Recorder.Start", {fnd::NullObject{}}, "cb5", "rec", std::nullopt},
        {"UpdateMIDIDevices", {fnd::Object::Array{"In 1", "Ïn 2"}}, std::nullopt, std::nullopt, std::nullopt},
        {"Engine.sendDeviceRatesToGUI", {fnd::Object::Dictionary{{"dev", fnd::Value(48000.0)}}}, std::nullopt, std::nullopt, std::nullopt},
        {"Engine.Callback", {}, "engine-id", std::nullopt, false},
        {"Plugin.Load.Result", {}, std::nullopt, "stage", true},
        {"Engine.Unknown", {fnd::Value("anything")}, "x", "y", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // Slots the row doesn't fill stay nullopt, so a row with one parameter also checks that
        // the second and third come back absent.
        std::vector<std::optional<fnd::Data>> params(3);
        for (std::size_t i = 0; i < row.params.size(); ++i) params[i] = archived(row.params[i]);
        auto message = std::make_shared<MessageDataClass>(row.type, params[0], params[1], params[2]);
        message->callbackID = row.callbackID;
        message->associatedPluginID = row.pluginID;
        message->result = row.result;

        const auto back = roundTrip(message);
        // A fatal check, because the lines below dereference the pointer. It leaves the whole
        // test, so the rows after a failing one are not run.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type, row.type);
        // Compared exactly, so the time has to travel with its full fractional part; rounding to
        // seconds would fail for a message stamped with the current time.
        EXPECT_EQ(back->time, message->time);
        EXPECT_EQ(back->callbackID, row.callbackID);
        EXPECT_EQ(back->associatedPluginID, row.pluginID);
        EXPECT_EQ(back->result, row.result);
        // Sender and reader are the same process here, so this shows that the number survives, not
        // which side supplied it. The test of missing keys below covers that: without the key the
        // field stays empty.
        EXPECT_EQ(back->sendingPID, getpid());
        const std::optional<fnd::Data> backParams[] = {back->param1, back->param2, back->param3};
        // Runs over the three slots and not just the row's parameters, so the bytes of absent ones
        // are compared too. The assertion also makes the dereference below sound: for a filled
        // slot, equality means the value that came back is present.
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(backParams[i], params[i]) << "param" << i + 1;
            if (i < row.params.size()) {
                // The null object stands for "no URL" and reads back as nil.
                const bool isNull = row.params[i].kind() == fnd::Object::Kind::Null;
                EXPECT_EQ(fnd::KeyedUnarchiver::unarchiveObject(*backParams[i]), isNull ? fnd::Object() : row.params[i]);
            }
        }
    }
}

// Here the parameter's bytes are a plain property list, not a keyed archive, so they are read back
// with parsePropertyList. The message carries them as opaque data in either case.
TEST(MessageDataClass, SettingsParameterTravelsAsABinaryPropertyList) {
    const fnd::Value settings = fnd::Dictionary{{"Theme", "Modern"}, {"MIDI Devices", fnd::Array{"a"}}};
    auto message = std::make_shared<MessageDataClass>("DefaultSettings.Update",
                                                      *fnd::writePropertyList(settings, fnd::PlistFormat::Binary));
    const auto back = roundTrip(message);
    ASSERT_TRUE(back && back->param1);
    EXPECT_EQ(fnd::parsePropertyList(*back->param1), settings);
}

TEST(MessageDataClass, ArchiveNamesTheSharedClassAndWritesEveryKey) {
    auto message = std::make_shared<MessageDataClass>("Engine.Ping");
    const auto plist = fnd::parsePropertyList(*archivedMessageData(message));
    ASSERT_TRUE(plist);
    // A keyed archive is a flat table of objects that refer to each other by index. The test scans
    // the table instead of following references, so it doesn't depend on the order in which
    // objects were written.
    const auto* objects = plist->find("$objects")->array();
    std::set<std::string> classNames;
    const fnd::Dictionary* record = nullptr;
    for (const auto& o : *objects) {
        if (const auto* name = o.find("$classname")) classNames.insert(*name->string());
        // The message record is recognised by its "type" key, as class descriptions have none. The
        // pointer leads into plist, which must outlive it.
        if (o.find("type")) record = o.dictionary();
    }
    EXPECT_TRUE(classNames.count("Voxtrel.MessageDataClass"));
    ASSERT_NE(record, nullptr);
    for (const char* key : {"type", "callbackID", "pluginID", "time", "param1", "param2", "param3", "result", "sendingPID"}) {
        EXPECT_TRUE(record->count(key)) << key;  // absent values are written as nil
    }
}

// Two strictness levels are checked: without a usable type or time there is no message, while a
// bad optional key costs only that key.
TEST(MessageDataClass, DecodingNeedsTypeAndTimeAndReadsOtherKeysLeniently) {
    const fnd::Object type = fnd::Object("Engine.Ping");
    const fnd::Object time = fnd::Object(fnd::Value(kTime));
    using Keys = std::map<std::string, fnd::Object>;
    struct Row {
        const char* what;
        Keys keys;
        bool decodes;
    };
    const std::vector<Row> rows = {
        {"no type", {{"time", time}}, false},
        {"type of another class", {{"type", fnd::Value(3)}, {"time", time}}, false},
        {"no time", {{"type", type}}, false},
        {"time as text", {{"type", type}, {"time", "2024-01-01"}}, false},
        {"type and time only", {{"type", type}, {"time", time}}, true},
    };
    for (const auto& row : rows) {
        const auto message = decodeRaw(row.keys);
        // Compares only whether a message came back, so refusing rows end here and the decoding
        // row goes on to the field checks.
        EXPECT_EQ(message != nullptr, row.decodes) << row.what;
        if (message) {
            EXPECT_EQ(message->type, "Engine.Ping");
            EXPECT_EQ(message->time, kTime);
            // No sender id in the archive: none, rather than ours.
            EXPECT_FALSE(message->sendingPID || message->callbackID || message->associatedPluginID || message->result ||
                         message->param1 || message->param2 || message->param3);
        }
    }

    // Ill-typed optional keys leave only their own field absent.
    const auto message = decodeRaw({{"type", type},
                                    {"time", time},
                                    {"callbackID", fnd::Value(1)},
                                    {"pluginID", "stage"},
                                    {"param1", "text, not data"},
                                    {"param2", fnd::Value(fnd::Data{9})},
                                    {"result", fnd::Value(2)},
                                    {"sendingPID", fnd::Value(1.5)}});
    // The valid pluginID and param2 sit among the bad keys on purpose: they show that decoding
    // carries on past an ill-typed key and doesn't stop at the first one.
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->callbackID);
    EXPECT_EQ(message->associatedPluginID, "stage");
    EXPECT_FALSE(message->param1);
    EXPECT_EQ(message->param2, fnd::Data{9});
    // A result of 2 is a number but neither 0 nor 1, so it gives no result rather than true.
    EXPECT_FALSE(message->result);
    // 1.5 isn't a whole number; it is dropped and not cut down to process 1.
    EXPECT_FALSE(message->sendingPID);
}

// The time sits in the object table as a property list date, without the date object that an
// archiver would wrap around it. The archive is built by hand to get that shape.
TEST(MessageDataClass, ATimeStoredAsABarePropertyListDateIsRead) {
    // Makes a reference to an index of "$objects". In the table below 0 is "$null", 1 the record,
    // 2 its class, 3 the type string and 4 the date, so adding or moving an entry means
    // renumbering the references.
    auto ref = [](std::uint64_t u) { return fnd::Value(fnd::Uid{u}); };
    const fnd::Value archive = fnd::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$version", 100000},
        {"$top", fnd::Dictionary{{"root", ref(1)}}},
        {"$objects", fnd::Array{"$null", fnd::Dictionary{{"$class", ref(2)}, {"type", ref(3)}, {"time", ref(4)}},
                                fnd::Dictionary{{"$classname", fnd::archiveClassName(MessageDataClass::kArchiveIdentity)},
                                                {"$classes", fnd::Array{"MessageDataClass", "NSObject"}}},
                                "Engine.Ping", kTime}},
    };
    const auto message = unarchiveMessage(*fnd::writePropertyList(archive, fnd::PlistFormat::Binary));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, "Engine.Ping");
    EXPECT_EQ(message->time, kTime);
}

// Optional numbers are converted only when nothing is lost; otherwise the field is empty while the
// message itself still decodes.
TEST(MessageDataClass, ResultAndSenderConvertOnlyWhenTheNumberFits) {
    struct Row {
        fnd::Value result;
        std::optional<bool> expected;
    };
    // Booleans and the integers 0 and 1 are accepted. -1 would count as true under C++ rules, and
    // "true" reads like a boolean, but both must give no result.
    for (const auto& [value, expected] : std::vector<Row>{{fnd::Value(false), false},
                                                          {fnd::Value(true), true},
                                                          {fnd::Value(0), false},
                                                          {fnd::Value(1), true},
                                                          {fnd::Value(-1), std::nullopt},
                                                          {fnd::Value("true"), std::nullopt}}) {
        const auto m = decodeRaw({{"type", "Engine.Ping"}, {"time", fnd::Value(kTime)}, {"result", value}});
        ASSERT_TRUE(m);
        EXPECT_EQ(m->result, expected);
    }
    struct PidRow {
        fnd::Value pid;
        std::optional<std::int32_t> expected;
    };
    // The limits of a signed 32-bit number: 2147483647 fits, and one more must give nothing, where
    // a plain cast would typically wrap to -2147483648. Negative numbers in range are kept.
    for (const auto& [value, expected] : std::vector<PidRow>{{fnd::Value(-7), -7},
                                                             {fnd::Value(2147483647), 2147483647},
                                                             {fnd::Value(2147483648LL), std::nullopt},
                                                             {fnd::Value("12"), std::nullopt}}) {
        const auto m = decodeRaw({{"type", "Engine.Ping"}, {"time", fnd::Value(kTime)}, {"sendingPID", value}});
        ASSERT_TRUE(m);
        EXPECT_EQ(m->sendingPID, expected);
    }
}

// Messages are read straight from their archive where its shape allows; whatever the archive
// holds, the result is the keyed unarchiver's, field for field.
TEST(MessageDataClass, ReadsEveryArchiveAsTheUnarchiverDoes) {
    // Same index references as in the bare date test; the numbers in the rows below follow the
    // layout that handWritten builds.
    auto ref = [](std::uint64_t u) { return fnd::Value(fnd::Uid{u}); };
    const fnd::Value classOfMessage = fnd::Dictionary{{"$classname", fnd::archiveClassName(MessageDataClass::kArchiveIdentity)},
                                                      {"$classes", fnd::Array{"MessageDataClass", "NSObject"}}};
    // Describes a class directly under NSObject, for rows that store a date or string as an object
    // of its own rather than as a bare value.
    auto foundationClass = [](const char* name) {
        return fnd::Value(fnd::Dictionary{{"$classname", name}, {"$classes", fnd::Array{name, "NSObject"}}});
    };
    // A message record at 1, its class at 2, then the given objects from 3 on.
    auto handWritten = [&](fnd::Dictionary keys, fnd::Array more) {
        // Index 2 holds the class description because of the fixed three-entry start of the table
        // below; the two must change together.
        keys["$class"] = ref(2);
        // These entries take indexes 0 to 2, so the first extra object is 3. In the whole-seconds
        // row, 3 is the type string, 4 the date object and 5 its class, which is why the date's
        // "$class" is ref(5).
        fnd::Array objects{"$null", std::move(keys), classOfMessage};
        for (auto& object : more) objects.push_back(std::move(object));
        const fnd::Value archive = fnd::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                                   {"$version", 100000},
                                                   {"$top", fnd::Dictionary{{"root", ref(1)}}},
                                                   {"$objects", std::move(objects)}};
        return *fnd::writePropertyList(archive, fnd::PlistFormat::Binary);
    };
    // param2 is present but empty, unlike an absent parameter, so a reader that confuses the two
    // would differ from the unarchiver.
    auto full = std::make_shared<MessageDataClass>("Plugin.Bypass.Value", fnd::Data{1, 2}, fnd::Data{}, fnd::Data{3});
    full->callbackID = "cb";
    full->associatedPluginID = "stage";
    full->result = true;
    const fnd::Object time = fnd::Object(fnd::Value(kTime));
    // Unlike decodeRaw, this returns the bytes undecoded, because each row must be handed to both
    // readers.
    auto raw = [](std::map<std::string, fnd::Object> keys) {
        auto record = std::make_shared<RawMessage>();
        record->keys = std::move(keys);
        return archived(fnd::Object(record));
    };
    // Rows cover usual archives, ill-typed or missing keys and odd shapes. Among the last are a
    // pluginID that refers back to the record at 1, a value written inline where a reference
    // belongs, and ref(99) in a table that ends at index 4. No expected outcome is listed, since
    // the unarchiver supplies it.
    const std::vector<std::pair<const char*, fnd::Data>> rows = {
        {"every field", *archivedMessageData(full)},
        {"a new message", *archivedMessageData(std::make_shared<MessageDataClass>("Engine.Ping"))},
        {"ill-typed keys", raw({{"type", "Engine.Ping"}, {"time", time}, {"callbackID", fnd::Value(1)},
                                {"param1", "text"}, {"result", fnd::Value(2)}, {"sendingPID", fnd::Value(1.5)}})},
        {"no time", raw({{"type", "Engine.Ping"}})},
        {"time as text", raw({{"type", "Engine.Ping"}, {"time", "2024-01-01"}})},
        {"type of another class", raw({{"type", fnd::Value(3)}, {"time", time}})},
        {"a bare date", handWritten({{"type", ref(3)}, {"time", ref(4)}}, {"Engine.Ping", kTime})},
        {"a date object of whole seconds",
         handWritten({{"type", ref(3)}, {"time", ref(4)}},
                     {"Engine.Ping", fnd::Dictionary{{"$class", ref(5)}, {"NS.time", 725000000}}, foundationClass("NSDate")})},
        {"a date object without its time",
         handWritten({{"type", ref(3)}, {"time", ref(4)}},
                     {"Engine.Ping", fnd::Dictionary{{"$class", ref(5)}}, foundationClass("NSDate")})},
        {"the type as a string object",
         handWritten({{"type", ref(3)}, {"time", ref(5)}},
                     {fnd::Dictionary{{"$class", ref(4)}, {"NS.string", "Engine.Ping"}}, foundationClass("NSString"), kTime})},
        {"a key naming the record itself", handWritten({{"type", ref(3)}, {"time", ref(4)}, {"pluginID", ref(1)}}, {"Engine.Ping", kTime})},
        {"inline values and references out of range",
         handWritten({{"type", ref(3)}, {"time", ref(4)}, {"pluginID", "inline"}, {"param1", ref(99)}}, {"Engine.Ping", kTime})},
        {"an archive of a string", archived("Engine.Ping")},
    };
    for (const auto& [what, data] : rows) {
        const auto read = unarchiveMessage(data);
        // The general unarchiver is the yardstick. If its behaviour changes, this test demands
        // that unarchiveMessage change with it, and it doesn't say by itself which rows ought to
        // decode.
        const auto root = fnd::KeyedUnarchiver::unarchiveObject(data);
        // An archive whose root is something else, such as the plain string in the last row, gives
        // null here, so unarchiveMessage must refuse it too.
        const auto expected = root ? root->as<MessageDataClass>() : nullptr;
        ASSERT_EQ(read != nullptr, expected != nullptr) << what;
        // Both readers refused the data, which counts as agreement, and there are no fields to
        // compare.
        if (!read) continue;
        EXPECT_EQ(read->type, expected->type) << what;
        EXPECT_EQ(read->time, expected->time) << what;
        EXPECT_EQ(read->callbackID, expected->callbackID) << what;
        EXPECT_EQ(read->associatedPluginID, expected->associatedPluginID) << what;
        EXPECT_EQ(read->param1, expected->param1) << what;
        EXPECT_EQ(read->param2, expected->param2) << what;
        EXPECT_EQ(read->param3, expected->param3) << what;
        EXPECT_EQ(read->result, expected->result) << what;
        EXPECT_EQ(read->sendingPID, expected->sendingPID) << what;
    }
}

TEST(MessageDataClass, DataThatHoldsNoMessageGivesNothing) {
    EXPECT_FALSE(unarchiveMessage({}));
    // The bytes begin like a binary property list, with "bplist00", but nothing valid follows, so
    // a reader that trusted the header alone would be caught.
    EXPECT_FALSE(unarchiveMessage(fnd::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff}));
    EXPECT_FALSE(unarchiveMessage(archived("Engine.Ping")));  // an archive, but of a string
    // The bytes 0xff and 0xfe can't occur in UTF-8. The record itself accepts them; the refusal
    // comes when it is archived.
    auto bad = std::make_shared<MessageDataClass>(std::string("\xff\xfe"));
    EXPECT_FALSE(archivedMessageData(bad));  // not UTF-8: cannot go on the wire
}

TEST(EngineVocabularies, HaveTheirSizesAndNamesRoundTrip) {
    EXPECT_EQ(kEngineWritesTypesRawValues.size(), 36u);
    EXPECT_EQ(kEngineReadsTypesRawValues.size(), 42u);
    // A set drops repeats, so an equal size proves that no name is listed twice. A repeated name
    // would make looking up a case by its text ambiguous.
    EXPECT_EQ(std::set<std::string_view>(kEngineWritesTypesRawValues.begin(), kEngineWritesTypesRawValues.end()).size(), 36u);
    EXPECT_EQ(std::set<std::string_view>(kEngineReadsTypesRawValues.begin(), kEngineReadsTypesRawValues.end()).size(), 42u);
    for (std::size_t i = 0; i < kEngineWritesTypesRawValues.size(); ++i) {
        // The cast relies on the cases being numbered from 0 in the order of the name table. A
        // case added in one place must be added at the same position in the other.
        const auto type = static_cast<EngineWritesTypes>(i);
        EXPECT_EQ(engineWritesType(rawValue(type)), type) << rawValue(type);
    }
    // If the table and the cases drift apart by one entry, the last case shows it, even where the
    // sizes above still match.
    EXPECT_EQ(rawValue(EngineWritesTypes::engineBufferSize), "Engine.BufferSize.Value");  // the last case
    EXPECT_EQ(rawValue(EngineReadsTypes::guiCallback), "GUI.Callback");
}

// These spellings are the protocol's; a "corrected" one would silently break the link.
TEST(EngineVocabularies, KeepTheWireSpellingsExactly) {
    EXPECT_EQ(rawValue(EngineWritesTypes::engineRecievedMessage), "engineRecievedMessage");
    // This name starts with a small "m", while the request checked below starts with a capital, so
    // the two can't be derived from one another.
    EXPECT_EQ(rawValue(EngineWritesTypes::mainMenuCanOrderOut), "mainMenu.OrderOut.Permission.Response");
    EXPECT_EQ(rawValue(EngineWritesTypes::pingRespone), "Engine.Ping");
    EXPECT_EQ(rawValue(EngineWritesTypes::presetBeginLoadNotification), "Preset.BeginLoad.Response");
    // The name ends in the dot; it is a whole name, not a prefix with something left out.
    EXPECT_EQ(rawValue(EngineReadsTypes::engine), "Engine.");
    EXPECT_EQ(rawValue(EngineReadsTypes::presetGetUpdates), "Preset.Get.Upadtes");
    EXPECT_EQ(rawValue(EngineReadsTypes::mainMenuPosition), "MainMenu.Postion");
    EXPECT_EQ(rawValue(EngineReadsTypes::mainMenuOrderOutPermissionRequest), "MainMenu.OrderOut.Permission.Request");
    EXPECT_EQ(rawValue(EngineReadsTypes::pluginDelaySet), "Plugin.Delay.Set");
}

TEST(EngineVocabularies, LookUpIsExactAndCaseSensitive) {
    // The refused texts are near misses: other capitals, a corrected spelling, a trailing space
    // and the empty string. Lookup must not trim, fold case or repair what it is given.
    const std::map<std::string, std::optional<EngineWritesTypes>> rows = {
        {"Engine.Ping", EngineWritesTypes::pingRespone},
        {"Preset.Dump", EngineWritesTypes::presetDump},  // in both vocabularies
        {"SyncState", EngineWritesTypes::syncState},
        {"engine.ping", std::nullopt},
        {"MainMenu.OrderOut.Permission.Response", std::nullopt},
        {"engineReceivedMessage", std::nullopt},
        {"Engine.Ping ", std::nullopt},
        {"GUI.Callback", std::nullopt},  // the application's name, not the engine's
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(engineWritesType(text), expected) << '"' << text << '"';
}

TEST(ShortDateString, IsDayMonthYearPaddedInTheCurrentZone) {
    const char* saved = getenv("TZ");
    // Copied before the first setenv, since changing the environment may invalidate the pointer
    // that getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(shortDateString(fnd::Date{0}), "01/01/2001");
    // 65 days and one hour after 1 January 2001: 31 days of January and 28 of February lead to 1
    // March, and 6 more to 7 March at 01:00. Day and month differ, so swapping them would show.
    EXPECT_EQ(shortDateString(fnd::Date{86400.0 * (31 + 28 + 6) + 3600}), "07/03/2001");
    // Five hours behind UTC, so the same moment falls at 19:00 on the previous day, which is also
    // the previous year. The zone changes within one process, so a formatter that held on to the
    // first zone would fail.
    setenv("TZ", "EST5", 1);
    EXPECT_EQ(shortDateString(fnd::Date{0}), "31/12/2000");
    // Puts the zone back for later tests in this process. A variable that was unset is removed
    // again, because an empty TZ is not the same as none.
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
}
