// MyMidiPacket, midiMapping, KeyShortcut and ShortcutWrapper: equality, archive layout, defaults.
#include "RecordsTestSupport.h"

#include <atomic>
#include <limits>
#include <optional>
#include <thread>

#include "model/midiMapping.h"

using namespace support;
using fnd::Value;

namespace {

std::shared_ptr<MyMidiPacket> packet(std::vector<std::uint8_t> bytes, std::string endpoint = "Port 1") {
    return std::make_shared<MyMidiPacket>(std::move(bytes), std::move(endpoint));
}

}  // namespace

using ShortcutRecords = RecordsTest;

TEST_F(ShortcutRecords, MidiPacketEqualityAndPlatformLayout) {
    EXPECT_EQ(*packet({0xB0, 7, 64}), *packet({0xB0, 7, 64}));
    EXPECT_NE(*packet({0xB0, 7, 64}), *packet({0xB0, 7, 64}, "Port 2"));
    EXPECT_NE(*packet({0xB0, 7, 64}), *packet({0xB0, 7}));
    EXPECT_NE(*packet({0xB0, 7, 64}), *packet({0xB0, 7, 64}, "port 1"));

    // The archive the platform writes for this packet, object for object.
    const auto uid = [](std::uint64_t n) { return Value(fnd::Uid{n}); };
    const Value expected(fnd::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$version", 100000},
        {"$top", fnd::Dictionary{{"root", uid(1)}}},
        {"$objects",
         fnd::Array{"$null", fnd::Dictionary{{"$class", uid(8)}, {"packet", uid(2)}, {"endPoint", uid(7)}},
                    fnd::Dictionary{{"$class", uid(6)}, {"NS.objects", fnd::Array{uid(3), uid(4), uid(5)}}}, 176, 7, 64,
                    fnd::Dictionary{{"$classname", "NSArray"}, {"$classes", fnd::Array{"NSArray", "NSObject"}}},
                    "Port 1", fnd::Dictionary{{"$classname", "Voxtrel_Pro.MyMidiPacket"}}}},
    });
    const fnd::Data data = archive(packet({0xB0, 7, 64}), true);
    EXPECT_EQ(fnd::parsePropertyList(data), expected);
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<MyMidiPacket>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *packet({0xB0, 7, 64}));
}

TEST_F(ShortcutRecords, MidiPacketReadsBadFieldsAsEmpty) {
    const fnd::Data good = archive(packet({0x90, 60, 100}));
    const std::pair<const char*, RootEdit> cases[] = {
        {"byte out of range", referTo("packet", Value(fnd::Array{0x90, 300}))},
        {"negative byte", referTo("packet", Value(fnd::Array{-1}))},
        {"text instead of bytes", referTo("packet", Value("90 3c 64"))},
        {"endpoint not text", referTo("endPoint", Value(7))},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        auto back = plainDecode<MyMidiPacket>(editRoot(good, edit));
        ASSERT_TRUE(back);
        const bool bytesEdited = std::string(what) != "endpoint not text";
        const std::vector<std::uint8_t> bytes = bytesEdited ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>{0x90, 60, 100};
        EXPECT_EQ(back->packet, bytes);
        EXPECT_EQ(back->endpoint, bytesEdited ? "Port 1" : "");
    }
}

TEST_F(ShortcutRecords, MidiMappingRoundTripsWithAndWithoutItsFields) {
    auto mapping = std::make_shared<midiMapping>();
    const fnd::Data empty = archive(mapping, true);
    EXPECT_EQ(rootKeys(empty).at("parameter"), Value(fnd::Uid{0}));  // the null value
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<midiMapping>(empty);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->ccPacket);
    EXPECT_FALSE(back->parameter);

    mapping->ccPacket = packet({0xB0, 1, 0});
    mapping->parameter = 4000000000u;
    back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<midiMapping>(archive(mapping, true));
    ASSERT_TRUE(back && back->ccPacket);
    EXPECT_EQ(*back->ccPacket, *mapping->ccPacket);
    EXPECT_EQ(back->parameter, 4000000000u);

    // A parameter that is no unsigned 32-bit number reads as none.
    for (const Value& bad : {Value(-1), Value(5000000000LL), Value(1.5), Value("7")}) {
        auto edited = plainDecode<midiMapping>(editRoot(archive(mapping), referTo("parameter", bad)));
        ASSERT_TRUE(edited);
        EXPECT_FALSE(edited->parameter);
    }
}

TEST_F(ShortcutRecords, WrapperWithOnlyAMainIDRoundTrips) {
    auto wrapper = std::make_shared<ShortcutWrapper>("main");
    EXPECT_EQ(wrapper->secondaryButtonID, "");
    const fnd::Data data = archive(wrapper, true);
    // Both packet keys hold data: archives whose root is the null object.
    for (const char* key : {"mainButtonMidiPacket", "secondaryButtonMidiPacket"}) {
        auto keys = rootKeys(data);
        ASSERT_TRUE(keys.count(key)) << key;
        const auto plist = fnd::parsePropertyList(data);
        const auto& objects = *plist->find("$objects")->array();
        const fnd::Data* inner = objects.at(keys.at(key).uid()->value).data();
        ASSERT_TRUE(inner) << key;
        auto root = fnd::KeyedUnarchiver::unarchiveObject(*inner);
        ASSERT_TRUE(root);
        EXPECT_TRUE(root->isNil());
    }
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mainButtonID, "main");
    EXPECT_EQ(back->secondaryButtonID, "");
    EXPECT_FALSE(back->mainButtonKeyCode || back->mainButtonModifier || back->mainButtonMASShortcut ||
                 back->mainButtonMidiPacket || back->secondaryButtonKeyCode || back->secondaryButtonModifier ||
                 back->secondaryButtonMASShortcut || back->secondaryButtonMidiPacket);
}

TEST_F(ShortcutRecords, SecureDecodingKeepsBothSidesAsArchived) {
    auto wrapper = std::make_shared<ShortcutWrapper>("main", "main secondary");
    wrapper->mainButtonKeyCode = 12;
    wrapper->mainButtonModifier = 0x100000;
    wrapper->mainButtonMidiPacket = packet({0x90, 60, 127});
    wrapper->secondaryButtonKeyCode = 13;
    wrapper->secondaryButtonModifier = 0x80000;
    wrapper->secondaryButtonMidiPacket = packet({0xB0, 7, 1}, "Pads");
    // Shortcut objects that disagree with the numbers: decoding must not rebuild them.
    wrapper->mainButtonMASShortcut = std::make_shared<KeyShortcut>(1, 2);
    wrapper->secondaryButtonMASShortcut = std::make_shared<KeyShortcut>(3, 4);

    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(archive(wrapper, true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->secondaryButtonID, "main secondary");
    EXPECT_EQ(back->mainButtonKeyCode, 12u);
    EXPECT_EQ(back->mainButtonModifier, 0x100000u);
    EXPECT_EQ(back->secondaryButtonKeyCode, 13u);
    EXPECT_EQ(back->secondaryButtonModifier, 0x80000u);
    ASSERT_TRUE(back->mainButtonMidiPacket && back->secondaryButtonMidiPacket);
    EXPECT_EQ(*back->mainButtonMidiPacket, *wrapper->mainButtonMidiPacket);
    EXPECT_EQ(*back->secondaryButtonMidiPacket, *wrapper->secondaryButtonMidiPacket);
    ASSERT_TRUE(back->mainButtonMASShortcut && back->secondaryButtonMASShortcut);
    EXPECT_EQ(*back->mainButtonMASShortcut, KeyShortcut(1, 2));
    EXPECT_EQ(*back->secondaryButtonMASShortcut, KeyShortcut(3, 4));
}

// The four words are kept in nine bytes each: every value of 64 bits, zero and the top bit
// included, must read back as written, and zero must stay apart from no value.
TEST_F(ShortcutRecords, EveryWordKeepsItsWholeValueAndZeroIsNotAbsent) {
    const std::optional<std::uint64_t> values[] = {std::nullopt, 0u, 1u, 0x100000u, std::uint64_t{1} << 63,
                                                   std::numeric_limits<std::uint64_t>::max()};
    for (const auto& value : values) {
        auto wrapper = std::make_shared<ShortcutWrapper>("main", "second");
        wrapper->mainButtonKeyCode = value;
        wrapper->mainButtonModifier = value;
        wrapper->secondaryButtonKeyCode = value;
        wrapper->secondaryButtonModifier = value;
        auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(archive(wrapper, true));
        ASSERT_TRUE(back);
        for (const OptionalWord* word : {&back->mainButtonKeyCode, &back->mainButtonModifier,
                                         &back->secondaryButtonKeyCode, &back->secondaryButtonModifier}) {
            EXPECT_EQ(std::optional<std::uint64_t>(*word), value);
            EXPECT_EQ(*word, value);
            EXPECT_EQ(word->has_value(), value.has_value());
            EXPECT_EQ(word->value_or(7), value.value_or(7));
        }
        for (const auto& other : values) EXPECT_EQ(back->mainButtonKeyCode == other, value == other);
    }
}

TEST_F(ShortcutRecords, WrapperDecodingNeedsBothIdsAndNothingElse) {
    auto wrapper = std::make_shared<ShortcutWrapper>("main", "second");
    wrapper->mainButtonKeyCode = 5;
    wrapper->mainButtonModifier = 6;
    wrapper->mainButtonMASShortcut = std::make_shared<KeyShortcut>(5, 6);
    const fnd::Data good = archive(wrapper, true);

    for (const RootEdit& edit : {removeKey("mainButtonID"), removeKey("secondaryButtonID"),
                                 referTo("secondaryButtonID", Value(3))}) {
        EXPECT_FALSE(fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(editRoot(good, edit)));
    }
    // Damaged values beside the ids fall back one by one.
    const fnd::Data damaged = editRoot(good, [](fnd::Dictionary& root, fnd::Array& objects) {
        referTo("mainButtonKeyCode", Value("twelve"))(root, objects);
        referTo("mainButtonMidiPacket", Value(fnd::Data{1, 2, 3}))(root, objects);
    });
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(damaged);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->mainButtonKeyCode);
    EXPECT_EQ(back->mainButtonModifier, 6u);
    EXPECT_FALSE(back->mainButtonMidiPacket);

    // A shortcut object of a class this process does not know reads as absent.
    back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(
        renameClass(good, "Voxtrel_Pro.KeyShortcut", "Voxtrel_Pro.MASShortcut"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mainButtonID, "main");
    EXPECT_FALSE(back->mainButtonMASShortcut);
    EXPECT_EQ(back->mainButtonKeyCode, 5u);
}

TEST_F(ShortcutRecords, ShortcutObjectsRebuildTheSidesWithAKeyShortcut) {
    ShortcutWrapper both("m", "s");
    both.mainButtonKeyCode = 1;
    both.mainButtonModifier = 2;
    both.secondaryButtonKeyCode = 3;
    both.secondaryButtonModifier = 4;
    auto pairs = both.shortcutObjects();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, "m");
    EXPECT_EQ(*pairs[0].second, KeyShortcut(1, 2));
    EXPECT_EQ(pairs[1].first, "s");
    EXPECT_EQ(both.secondaryButtonMASShortcut, pairs[1].second);

    ShortcutWrapper secondaryOnly("m", "s");
    secondaryOnly.secondaryButtonKeyCode = 3;
    secondaryOnly.secondaryButtonModifier = 4;
    pairs = secondaryOnly.shortcutObjects();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, "s");

    // A key code without modifier flags makes no shortcut, and an old object goes.
    ShortcutWrapper incomplete("m");
    incomplete.mainButtonKeyCode = 1;
    incomplete.mainButtonMASShortcut = std::make_shared<KeyShortcut>(1, 2);
    EXPECT_TRUE(incomplete.shortcutObjects().empty());
    EXPECT_FALSE(incomplete.mainButtonMASShortcut);
}

// The kept archive of a wrapper is always what a fresh archive would be: after each change of
// anything it holds (objects it points to changed in place included), of a copy, and of the
// name a class is archived under.
TEST_F(ShortcutRecords, AKeptWrapperArchiveFollowsEveryChange) {
    auto wrapper = std::make_shared<ShortcutWrapper>("main", "secondary");
    const auto expectFresh = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto kept = archivedWrapper(wrapper);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, archive(wrapper));
        EXPECT_EQ(archivedWrapper(wrapper), kept);  // asked again, unchanged
    };
    const struct {
        const char* step;
        std::function<void(ShortcutWrapper&)> change;
    } changes[] = {
        {"as made", [](ShortcutWrapper&) {}},
        {"main id", [](ShortcutWrapper& w) { w.mainButtonID = "other"; }},
        {"secondary id", [](ShortcutWrapper& w) { w.secondaryButtonID = "other secondary"; }},
        {"main key code", [](ShortcutWrapper& w) { w.mainButtonKeyCode = 12; }},
        {"main modifier", [](ShortcutWrapper& w) { w.mainButtonModifier = 1 << 20; }},
        {"secondary key code", [](ShortcutWrapper& w) { w.secondaryButtonKeyCode = 13; }},
        {"secondary modifier", [](ShortcutWrapper& w) { w.secondaryButtonModifier = 1 << 19; }},
        {"shortcut objects", [](ShortcutWrapper& w) { w.shortcutObjects(); }},
        {"main shortcut in place", [](ShortcutWrapper& w) { w.mainButtonMASShortcut->keyCode = 14; }},
        {"secondary shortcut in place", [](ShortcutWrapper& w) { w.secondaryButtonMASShortcut->modifierFlags = 1 << 18; }},
        {"main packet", [](ShortcutWrapper& w) { w.mainButtonMidiPacket = packet({0xB0, 7, 64}); }},
        {"main packet bytes in place", [](ShortcutWrapper& w) { w.mainButtonMidiPacket->packet[2] = 65; }},
        {"main packet endpoint in place", [](ShortcutWrapper& w) { w.mainButtonMidiPacket->endpoint = "Port 2"; }},
        {"secondary packet", [](ShortcutWrapper& w) { w.secondaryButtonMidiPacket = packet({0x90, 60}); }},
        {"shortcut gone", [](ShortcutWrapper& w) { w.mainButtonMASShortcut.reset(); }},
        {"packet gone", [](ShortcutWrapper& w) { w.secondaryButtonMidiPacket.reset(); }},
        {"key code gone", [](ShortcutWrapper& w) { w.mainButtonKeyCode.reset(); }},
    };
    for (const auto& change : changes) {
        change.change(*wrapper);
        expectFresh(change.step);
    }

    // A copy keeps nothing of the original's archive.
    auto copy = std::make_shared<ShortcutWrapper>(*wrapper);
    copy->mainButtonID = "copy";
    ASSERT_TRUE(archivedWrapper(copy));
    EXPECT_EQ(*archivedWrapper(copy), archive(copy));

    // A new archive name for a class the wrapper holds.
    ASSERT_TRUE(wrapper->secondaryButtonMASShortcut);
    fnd::setArchiveClassName(KeyShortcut::kArchiveIdentity, "Voxtrel_Pro.RenamedShortcut");
    expectFresh("class renamed");
    fnd::setArchiveClassName(KeyShortcut::kArchiveIdentity, "Voxtrel_Pro.KeyShortcut");
    expectFresh("class name back");

    EXPECT_EQ(archivedWrapper(nullptr), fnd::KeyedArchiver::archivedData(fnd::Object(std::shared_ptr<ShortcutWrapper>()), false));
}

// A wrapper's archive is, byte for byte, what the archiver makes of it, whatever its ids: texts
// that the archive holds elsewhere, equal ids, texts that are not ASCII, every size of text
// marker and of offset, and wrappers that hold more than their ids.
TEST_F(ShortcutRecords, AWrapperArchiveIsTheArchiversWhateverItsIds) {
    const std::string hex(32, 'a'), other(32, 'b');
    const struct {
        std::string mainID, secondaryID;
    } ids[] = {
        {hex, ""},
        {hex, other + "secondary"},
        {other, ""},  // the same lengths again
        {"", ""},
        {"", hex},
        {hex, hex},
        {"x", "y"},
        {std::string(14, 'c'), std::string(15, 'd')},
        {std::string(64, 'e'), std::string(63, 'f')},
        {std::string(65, 'g'), ""},
        {std::string(300, 'h'), std::string(256, 'i')},
        {"$null", ""},
        {"NSKeyedArchiver", "x"},
        {"mainButtonID", "secondaryButtonID"},
        {"Voxtrel_Pro.ShortcutWrapper", ""},
        {"NSObject", "$classes"},
        {std::string(1, '\x01'), std::string(1, '\x02')},
        {"caf\xc3\xa9", "\xe2\x82\xac"},
        {hex, "a\xc3\xa9"},
        {std::string("a\0b", 3), "\x7f"},
    };
    for (const auto& [mainID, secondaryID] : ids) {
        SCOPED_TRACE(mainID + " / " + secondaryID);
        for (int holding = 0; holding < 2; ++holding) {
            auto wrapper = std::make_shared<ShortcutWrapper>(mainID, secondaryID);
            if (holding == 1) wrapper->secondaryButtonKeyCode = 53;
            const auto kept = archivedWrapper(wrapper);
            ASSERT_TRUE(kept);
            EXPECT_EQ(*kept, archive(wrapper));
        }
    }
}

// A wrapper of ids alone archived again after its own class is renamed carries the new name,
// although one of the same id lengths was archived under the old name just before.
TEST_F(ShortcutRecords, AWrapperOfIdsAloneFollowsARenameOfItsClass) {
    const std::string previous = fnd::archiveClassName(ShortcutWrapper::kArchiveIdentity);
    const auto fresh = [] { return std::make_shared<ShortcutWrapper>("main-id", "second-id"); };
    // Named again as it is: what was kept ready for the earlier names goes, and room is made.
    fnd::setArchiveClassName(ShortcutWrapper::kArchiveIdentity, previous);
    ASSERT_TRUE(archivedWrapper(fresh()));
    for (const std::string& name : {std::string("Voxtrel_Pro.RenamedWrapper"), previous}) {
        SCOPED_TRACE(name);
        fnd::setArchiveClassName(ShortcutWrapper::kArchiveIdentity, name);
        const auto wrapper = fresh();
        const auto kept = archivedWrapper(wrapper);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, archive(wrapper));
    }
}

// Wrappers of ids alone archived on several threads at once, of more id lengths than are kept
// ready, each come out as the archiver makes them.
TEST_F(ShortcutRecords, WrappersOfIdsAloneArchiveAlikeOnManyThreads) {
    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::pair<std::string, std::string>> ids;
    for (std::size_t main : {0, 1, 14, 15, 32}) {
        for (std::size_t secondary : {0, 7, 32}) ids.emplace_back(std::string(main, 'm'), std::string(secondary, 's'));
    }
    std::vector<fnd::Data> expected;
    for (const auto& [main, secondary] : ids) expected.push_back(archive(std::make_shared<ShortcutWrapper>(main, secondary)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    const std::size_t at = (i + static_cast<std::size_t>(t) * 5) % ids.size();
                    const auto kept = archivedWrapper(std::make_shared<ShortcutWrapper>(ids[at].first, ids[at].second));
                    if (!kept || *kept != expected[at]) ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The engine's copy of a stage takes the listed stage's archive only when both are made of the same.
TEST_F(ShortcutRecords, AWrapperTakesAnotherOnesArchiveOnlyWhenItHoldsTheSame) {
    auto listed = std::make_shared<ShortcutWrapper>("main", "secondary");
    listed->mainButtonKeyCode = 12;
    listed->mainButtonModifier = 1 << 20;
    listed->secondaryButtonMidiPacket = packet({0x90, 60, 1});
    ASSERT_TRUE(archivedWrapper(listed));
    const struct {
        const char* what;
        std::function<void(ShortcutWrapper&)> change;
    } copies[] = {
        {"the same", [](ShortcutWrapper&) {}},
        {"another id", [](ShortcutWrapper& w) { w.mainButtonID = "other"; }},
        {"another key", [](ShortcutWrapper& w) { w.mainButtonKeyCode = 13; }},
        {"another packet", [](ShortcutWrapper& w) { w.secondaryButtonMidiPacket = packet({0x90, 61, 1}); }},
        {"no packet", [](ShortcutWrapper& w) { w.secondaryButtonMidiPacket.reset(); }},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.what);
        auto engineCopy = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(archive(listed));
        ASSERT_TRUE(engineCopy);
        copy.change(*engineCopy);
        engineCopy->keepArchiveOf(*listed);
        ASSERT_TRUE(archivedWrapper(engineCopy));
        EXPECT_EQ(*archivedWrapper(engineCopy), archive(engineCopy));
        // Changed after taking it, the copy archives again.
        engineCopy->secondaryButtonID = "changed later";
        EXPECT_EQ(*archivedWrapper(engineCopy), archive(engineCopy));
    }
    // A wrapper that never archived has nothing to give.
    auto fresh = std::make_shared<ShortcutWrapper>("main", "secondary");
    auto other = std::make_shared<ShortcutWrapper>("main", "secondary");
    other->keepArchiveOf(*fresh);
    EXPECT_EQ(*archivedWrapper(other), archive(other));
}

// Wrappers share a few locks for their kept archives: many read at once from several threads,
// while copies take the archives of others, still give each its own bytes.
TEST_F(ShortcutRecords, ManyWrappersArchiveAtOnceFromSeveralThreads) {
    std::vector<std::shared_ptr<ShortcutWrapper>> listed, copies;
    std::vector<fnd::Data> expected;
    for (int i = 0; i < 64; ++i) {
        auto wrapper = std::make_shared<ShortcutWrapper>("main " + std::to_string(i), "secondary");
        wrapper->mainButtonKeyCode = i;
        wrapper->mainButtonModifier = 1 << 20;
        expected.push_back(archive(wrapper));
        copies.push_back(fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(expected.back()));
        ASSERT_TRUE(copies.back());
        ASSERT_TRUE(archivedWrapper(wrapper));  // kept from here on
        listed.push_back(std::move(wrapper));
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < listed.size(); ++i) {
                    const std::size_t at = (i * 7 + t) % listed.size();
                    const auto data = archivedWrapper(listed[at]);
                    if (!data || *data != expected[at]) ++wrong;
                    copies[at]->keepArchiveOf(*listed[at]);
                    const auto copy = archivedWrapper(copies[at]);
                    if (!copy || *copy != expected[at]) ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
