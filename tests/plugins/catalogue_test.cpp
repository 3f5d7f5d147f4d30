// The catalogue's scan of the registry, its stored copy under "Plugin List" and the display
// name of a unit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "model/GuiLog.h"
#include "tests/plugins/PluginsTestSupport.h"

using namespace pluginstest;
using atb::fourCC;

namespace {

// These tests feed component entries to the fixture's scan, which fills the registry, runs
// updateAudioUnitList and pumps the main queue, so the result is published before it is compared
// as lines of text. Publishing also puts the units under "Plugin List" in the shared defaults,
// which storedList fetches and getStoredAudioUnitList turns back into units. Tests of unreadable
// or untidy stored data skip the scan and set that key themselves. The last test follows the copy
// on to the settings file and checks when it is written.
fnd::Value storedList() { return sharedDefaults().value("Plugin List").value_or(fnd::Value()); }

}  // namespace

TEST_F(CatalogueTest, TakesMakerAndNameApartAtTheOneSeparator) {
    // The five entries cover one separator, none, two, no name at all, and a separator with
    // nothing after it.
    const auto listed = scan({entry("aufx", "dely", "appl", "Apple: AUDelay"), entry("aufx", "rvb1", "SIAU", "Reverb"),
                              entry("aufx", "rvb2", "ACME", "Acme: Reverb: Hall"), entry("aufx", "anon", "SIAU"),
                              entry("aufx", "empt", "SIAU", "Empty: ")});
    // Only entries with exactly one separator are listed. "Empty: " has one, so it stays with an
    // empty name, which leaves two blanks between the slash and the type.
    EXPECT_EQ(listed, (std::vector<std::string>{"Apple / AUDelay aufx dely appl 0 0", "Empty /  aufx empt SIAU 0 0"}));
    const auto list = storedList();
    const auto* stored = list.dictionary();
    ASSERT_NE(stored, nullptr);
    // The key puts the name before the maker, the reverse of the order in the listed text.
    EXPECT_NE(stored->find("AUDelay/Apple"), stored->end());

    struct Case {
        std::uint32_t subtype;
        std::string displayName;
    };
    // The display name does not depend on the catalogue: "rvb2" was left out of the list above,
    // yet it answers with "Reverb", the part between its two separators. No separator, an empty
    // name and an unregistered subtype all give an empty string.
    for (const auto& c : {Case{fourCC("dely"), "AUDelay"}, Case{fourCC("rvb1"), ""}, Case{fourCC("rvb2"), "Reverb"},
                          Case{fourCC("anon"), ""}, Case{fourCC("empt"), ""}, Case{fourCC("gone"), ""}}) {
        EXPECT_EQ(audioUnitDisplayName({fourCC("aufx"), c.subtype, 0, 0, 0}), c.displayName) << code(c.subtype);
    }
    // The first match answers: zero fields match anything.
    EXPECT_EQ(audioUnitDisplayName({}), "AUDelay");
}

TEST_F(CatalogueTest, KeepsEffectsMusicEffectsMidiProcessorsAndInstrumentsButNotTheOwnDelay) {
    // Entries differ from the own delay in one field each at the end: maker, type, then subtype.
    // Only the entry matching in all three is dropped, so a check on the subtype alone would lose
    // two units that belong in the list.
    const auto listed = scan({entry("aufx", "fx  ", "SIAU", "M: effect", 1), entry("aumf", "mf  ", "SIAU", "M: music effect"),
                              entry("aumi", "mi  ", "SIAU", "M: midi"), entry("aumu", "mu  ", "SIAU", "M: instrument"),
                              entry("aumx", "mx  ", "SIAU", "M: mixer"), entry("aufc", "fc  ", "SIAU", "M: converter"),
                              entry("auou", "ou  ", "SIAU", "M: output"), entry("augn", "gn  ", "SIAU", "M: generator"),
                              entry("aupn", "pn  ", "SIAU", "M: panner"), entry("aumv", "mv  ", "SIAU", "M: not a kind"),
                              entry("aufx", "vxpt", "QLMR", "Quillmere: own delay"),
                              entry("aufx", "vxpt", "ACME", "Acme: same subtype"), entry("aumf", "vxpt", "QLMR", "Q: other type"),
                              entry("aufx", "sdly", "QLMR", "Q: other subtype")});
    // The order is that of the registry, not grouped by type: the last three units follow the
    // instrument although two of them are effects. Codes are padded to four characters, so "fx  "
    // plus the separating blank shows as three blanks.
    EXPECT_EQ(listed, (std::vector<std::string>{"M / effect aufx fx   SIAU 1 0", "M / music effect aumf mf   SIAU 0 0",
                                                "M / midi aumi mi   SIAU 0 0", "M / instrument aumu mu   SIAU 0 0",
                                                "Acme / same subtype aufx vxpt ACME 0 0", "Q / other type aumf vxpt QLMR 0 0",
                                                "Q / other subtype aufx sdly QLMR 0 0"}));
}

TEST_F(CatalogueTest, AScanEndsWithoutErrorWhenTheRegistryListsFewerThanItCounted) {
    // The limit has to be in place before scan, which enumerates at once. Five components are
    // registered, but the enumeration stops after three.
    atb::setComponentEnumerationLimit(3);
    const auto listed = scan({entry("aufx", "a   ", "SIAU", "S: 1"), entry("aufx", "b   ", "SIAU", "S: 2"),
                              entry("aufx", "c   ", "SIAU", "S: 3"), entry("aufx", "d   ", "SIAU", "S: 4"),
                              entry("aufx", "e   ", "SIAU", "S: 5")});
    EXPECT_EQ(listed.size(), 3u);
    // The last line is the third component, so what was read before the early end is kept in
    // order.
    EXPECT_EQ(listed.back(), "S / 3 aufx c    SIAU 0 0");
}

TEST_F(CatalogueTest, StoresOneEntryPerNameAndMakerAndReadsItBack) {
    // The twins share name and maker, and so their key. Subtype and flags (5 and 6) differ, to
    // show which of them was stored.
    const auto listed = scan({entry("aufx", "one ", "SIAU", "Stand-in: Twin", 5), entry("aumu", "tone", "SIAU", "Stand-in: Tone"),
                              entry("aufx", "two ", "SIAU", "Stand-in: Twin", 6)});
    EXPECT_EQ(listed.size(), 3u);  // duplicates stay in memory

    const auto list = storedList();
    const auto* stored = list.dictionary();
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->size(), 2u);
    const auto& twin = stored->at("Twin/Stand-in");  // the later one wins
    // The whole dictionary is compared, so a missing or additional field fails too. "manufacturer"
    // holds the maker's name, "componentManufacturer" its numeric code.
    EXPECT_EQ(twin, fnd::Value(fnd::Dictionary{{"manufacturer", "Stand-in"},
                                               {"name", "Twin"},
                                               {"componentType", fourCC("aufx")},
                                               {"componentSubType", fourCC("two ")},
                                               {"componentManufacturer", fourCC("SIAU")},
                                               {"componentFlags", 6u},
                                               {"componentFlagsMask", 0u}}));
    // Written to the settings file as well.
    const auto file = readDefaultsFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->at("Plugin List"), list);

    // Read back in the dictionary's order: one twin.
    EXPECT_EQ(texts(getStoredAudioUnitList()),
              (std::vector<std::string>{"Stand-in / Tone aumu tone SIAU 0 0", "Stand-in / Twin aufx two  SIAU 6 0"}));
}

TEST_F(CatalogueTest, AStoredListThatCannotBeReadGivesWhatItCan) {
    auto& defaults = sharedDefaults();
    EXPECT_TRUE(getStoredAudioUnitList().empty());  // first launch
    // Neither value is a dictionary at the top level. The array's one element is an empty
    // dictionary, which would be accepted as an entry further down, so here the container alone
    // makes the list unreadable.
    for (const fnd::Value& notAList : {fnd::Value("list"), fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{})})}) {
        defaults.set("Plugin List", notAList, false);
        EXPECT_TRUE(getStoredAudioUnitList().empty());
    }
    // The letters a to e fix the reading order. A value that is no dictionary is skipped, while a
    // bad field only falls back to zero or an empty string and its entry stays. In "c", -1 and
    // 4294967296 lie outside 32 unsigned bits, 1.5 is not whole, and the rest have the wrong type.
    // In "e", 3.0 is whole and 4294967295 is the largest value that fits.
    defaults.set("Plugin List",
                 fnd::Value(fnd::Dictionary{
                     {"a string/x", "skipped"},
                     {"b no flags/x", fnd::Dictionary{{"name", "No Flags"}, {"manufacturer", "X"}, {"componentType", fourCC("aufx")},
                                                      {"componentSubType", fourCC("nofl")}, {"componentManufacturer", fourCC("SIAU")},
                                                      {"componentFlagsMask", 9}}},
                     {"c ill-typed/x", fnd::Dictionary{{"name", 7},
                                                       {"manufacturer", fnd::Array{}},
                                                       {"componentType", -1},
                                                       {"componentSubType", 1.5},
                                                       {"componentManufacturer", 4294967296LL},
                                                       {"componentFlags", "1"},
                                                       {"componentFlagsMask", true}}},
                     {"d empty/x", fnd::Dictionary{}},
                     {"e exact real/x", fnd::Dictionary{{"componentType", 3.0}, {"componentFlags", 4294967295LL}}},
                 }),
                 false);
    // Five entries give four units. In "b" the missing flags read as 0 while the mask 9 survives.
    // Codes 0 and 3 have no printable characters, so they appear as numbers.
    EXPECT_EQ(texts(getStoredAudioUnitList()),
              (std::vector<std::string>{"X / No Flags aufx nofl SIAU 0 9", " /  0 0 0 0 0", " /  0 0 0 0 0", " /  3 0 0 4294967295 0"}));
}

TEST_F(CatalogueTest, WritesItsDebugLines) {
    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    getStoredAudioUnitList();
    // Two components are registered but the last line counts one, because "Reverb" has no
    // separator.
    scan({entry("aufx", "dely", "appl", "Apple: AUDelay"), entry("aufx", "rvb1", "SIAU", "Reverb")});
    const std::string out = testing::internal::GetCapturedStdout();
    // Switched off before the comparison, so that the setting does not carry over into later
    // tests.
    setDebugLogEnabled(false);
    EXPECT_EQ(out,
              "GUI:  - getStoredAudioUnitList: getting stored audio units\n"
              "GUI:  - updateAudioUnitList: fetching audio units\n"
              "GUI:  - audioUnitsFound: list updated : 1 audio units found\n");
}

// " Acme", "Acme" and "Acme " look alike in a menu: read from the registry or from the stored
// copy, they are one maker.
TEST_F(CatalogueTest, MakersDifferingOnlyInBlanksAreOneMaker) {
    // Blanks and tabs are trimmed on both sides of the maker. A maker of blanks alone becomes
    // empty, and its unit is still listed.
    EXPECT_EQ(scan({entry("aufx", "a   ", "ACME", " Acme: Hall"), entry("aufx", "b   ", "ACME", "Acme : Room"),
                    entry("aufx", "c   ", "ACME", "\tAcme\t: Plate"), entry("aufx", "d   ", "ACME", " : Blank")}),
              (std::vector<std::string>{"Acme / Hall aufx a    ACME 0 0", "Acme / Room aufx b    ACME 0 0",
                                        "Acme / Plate aufx c    ACME 0 0", " / Blank aufx d    ACME 0 0"}));
    // The key "x" has no bearing on the result: name and maker come from the fields inside the
    // entry.
    sharedDefaults().set("Plugin List",
                         fnd::Value(fnd::Dictionary{{"x", fnd::Dictionary{{"name", "Spring"}, {"manufacturer", "  Acme  "}}}}),
                         false);
    EXPECT_EQ(texts(getStoredAudioUnitList()), (std::vector<std::string>{"Acme / Spring 0 0 0 0 0"}));
}

// The stored copy keeps names to their first 256 bytes, cut between characters; a scan that
// finds what is stored already sends and writes nothing, and settings equal to the file are
// not written again.
TEST_F(CatalogueTest, TheStoredCopyIsBoundedAndNotWrittenAgainUnchanged) {
    // After the one-byte "x", each character starts at an odd offset. A cut at 256 bytes would
    // keep the byte at offset 255, the first half of a character.
    std::string longName = "x";
    for (int i = 0; i < 5000; ++i) longName += "\u00e9";  // two bytes each: byte 256 is inside one
    const std::vector<atb::CatalogueEntry> installed{entry("aufx", "long", "ACME", "Acme: " + longName),
                                                     entry("aufx", "shrt", "ACME", "Acme: Short")};
    scan(installed);
    EXPECT_EQ(installedAudioUnits().front().name, longName);  // the catalogue keeps it whole
    const auto file = settingsFilePath();
    const auto stored = readDefaultsFile();
    ASSERT_TRUE(stored);
    const auto* list = stored->at("Plugin List").dictionary();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    // 255 bytes are the "x" and 127 whole characters: 1 + 127 * 2. The key is built from the
    // shortened name as well.
    const std::string kept = longName.substr(0, 255);
    ASSERT_NE(list->find(kept + "/Acme"), list->end());
    EXPECT_EQ(*list->at(kept + "/Acme").find("name")->string(), kept);

    // With the file gone, any write would create it again, so its absence after the second scan
    // shows that nothing was written.
    std::filesystem::remove(file);
    scan(installed);
    EXPECT_FALSE(std::filesystem::exists(file)) << "an unchanged catalogue was written again";
    // Leaving out the long unit changes the stored list, so this scan has to write.
    scan({entry("aufx", "shrt", "ACME", "Acme: Short")});
    ASSERT_TRUE(std::filesystem::exists(file));

    const auto written = std::filesystem::last_write_time(file);
    // The time is set back an hour so that a rewrite shows even if it falls within the same tick
    // of the file system's clock.
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    writeDefaultsFile();
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
    // One changed setting makes the store differ from the file, so the next call writes and the
    // time moves on.
    sharedDefaults().set("showInTaskSwitcher", fnd::Value(true), false);
    writeDefaultsFile();
    EXPECT_NE(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
}
