/*
 * Pins the exact texts the application stores and reads back: MD5 digests, generated identifiers,
 * the raw values of two button enums, and the fallbacks for defaults that are absent or unusable.
 * A new identifier is itself the MD5 digest of a date text joined to a random number, so a failing
 * digest vector also explains failing identifier checks. The enum tables are run in both
 * directions, then near misses are refused. The last test writes to shared default stores and
 * clears its keys at the end.
 */
#include <gtest/gtest.h>

#include <set>

#include "model/AppValues.h"
#include "model/ButtonTypes.h"
#include "model/Defaults.h"
#include "model/Identifiers.h"
#include "platform/foundation/UserDefaults.h"

TEST(Identifiers, Md5HexMatchesTheReferenceVectors) {
    // MD5 works on 64-byte blocks and appends at least 9 bytes of padding and length. The
    // 62-character text therefore needs 71 bytes and spills into a second block, as does the
    // 80-character one; the shorter texts fit in one.
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"Default Preset", "1caafe556bff774d51396bf580ce5026"},  // the file-based ids rest on this
        {"\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},              // non-ASCII text: its UTF-8 bytes
    };
    for (const auto& [text, hex] : vectors) EXPECT_EQ(md5Hex(text), hex) << text;
}

TEST(Identifiers, NewIdentifierIsTheDateTextThenTheRandomNumber) {
    // md5Hex("2024-05-01 13:45:07 +0000" "4294967295"), and the same with "7": no separator,
    // no sign, no leading zeros.
    const fnd::Date when{736263907};
    // The date counts seconds from 2001-01-01 UTC: 8521 days are 736214400 s, and 13:45:07 adds
    // 49507. Asserted first, so that a digest mismatch below points to the joining and not to the
    // date text.
    ASSERT_EQ(when.description(), "2024-05-01 13:45:07 +0000");
    // The largest 32-bit value: printed as a signed number it would read -1 and change the digest.
    EXPECT_EQ(newIdentifier(when, 4294967295u), "eb53129f2b9b3d2c4f79abb50b624b05");
    EXPECT_EQ(newIdentifier(when, 7), "21dd2e42a348c23826070c8c5b183a2a");
    // Within one second, identifiers differ through their random part.
    EXPECT_NE(newIdentifier(), newIdentifier());
}

TEST(Identifiers, NewIdentifiersAreLowerHexAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newIdentifier();
        ASSERT_EQ(id.size(), 32u);
        for (char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        seen.insert(id);
    }
    // Made within a second or two, they differ only through a 32-bit random number: two of a
    // thousand agree about once in 8,600 runs, three or more about once in 10^8. A random part
    // that is constant, or of fewer bits, gives many more.
    EXPECT_GE(seen.size(), 999u);
}

TEST(ButtonTypes, RawTextsReadBackExactly) {
    // The stored text is not always the enumerator's name: new_ is a C++ workaround for a keyword
    // and is stored as "new".
    const std::pair<myButtonType, const char*> buttons[] = {
        {myButtonType::normal, "normal"},       {myButtonType::popUp, "popUp"},
        {myButtonType::plugin, "plugin"},       {myButtonType::preset, "preset"},
        {myButtonType::renaming, "renaming"},   {myButtonType::new_, "new"},
        {myButtonType::shortcut, "shortcut"},   {myButtonType::blankButton, "blankButton"},
        {myButtonType::deleteMe, "deleteMe"},   {myButtonType::floating, "floating"},
        {myButtonType::slider, "slider"},       {myButtonType::recorder, "recorder"},
        {myButtonType::buttonButton, "buttonButton"}, {myButtonType::bypassButton, "bypassButton"},
        {myButtonType::newBlank, "newBlank"},
    };
    for (const auto& [kind, text] : buttons) {
        EXPECT_EQ(rawValue(kind), text);
        EXPECT_EQ(fromRawValue<myButtonType>(text), kind) << text;
    }
    // "preset" and "recorder" are texts of both enums, so the template argument of fromRawValue
    // decides which kind comes back.
    const std::pair<subButtonType, const char*> stages[] = {
        {subButtonType::inputTrim, "inputTrim"},   {subButtonType::panner, "panner"},
        {subButtonType::audioInPlugin, "audioInPlugin"}, {subButtonType::audioOut, "audioOut"},
        {subButtonType::subGraphOutputPopUp, "subGraphOutputPopUp"}, {subButtonType::stereoMono, "stereoMono"},
        {subButtonType::preset, "preset"},         {subButtonType::delay, "delay"},
        {subButtonType::none, "none"},             {subButtonType::splitter, "splitter"},
        {subButtonType::subSplitter, "subSplitter"}, {subButtonType::ms, "m/s"},
        {subButtonType::subMs, "subm/s"},          {subButtonType::recorder, "recorder"},
        {subButtonType::addButton, "addPlugin"},
    };
    for (const auto& [kind, text] : stages) {
        EXPECT_EQ(rawValue(kind), text);
        EXPECT_EQ(fromRawValue<subButtonType>(text), kind) << text;
    }
    // 3 + 5 + 6 + 5 characters: the size counts no terminator.
    EXPECT_EQ(rawValue(subButtonType::subGraphOutputPopUp).size(), 19u);
}

TEST(ButtonTypes, UnknownTextsGiveNoKind) {
    // Enumerator names whose stored text differs ("ms" is stored as "m/s"), then wrong case, a
    // leading space and the empty text: matching is exact, with no trimming.
    for (const char* text : {"ms", "addButton", "subMs", "M/S", " m/s", ""}) {
        EXPECT_FALSE(fromRawValue<subButtonType>(text)) << text;
    }
    // "addPlugin" is valid for subButtonType, so this also shows that the enums do not share their
    // texts.
    for (const char* text : {"Plugin", "new_", "addPlugin", "normal "}) {
        EXPECT_FALSE(fromRawValue<myButtonType>(text)) << text;
    }
}

TEST(AppValues, ThemeAndInterfaceStyleDefaults) {
    auto& store = sharedDefaults();
    store.set("Theme", std::nullopt, false);
    EXPECT_EQ(currentThemeName(), "Modern");
    // A value that is no string counts as no theme.
    store.set("Theme", fnd::Value(3), false);
    EXPECT_EQ(currentThemeName(), "Modern");
    store.set("Theme", fnd::Value("Dark Wood"), false);
    EXPECT_EQ(currentThemeName(), "Dark Wood");
    store.set("Theme", std::nullopt, false);

    auto& global = fnd::GlobalDefaults::shared();
    global.set("AppleInterfaceStyle", std::nullopt);
    EXPECT_EQ(interfaceStyle(), InterfaceStyle::light);
    global.set("AppleInterfaceStyle", fnd::Value("Dark"));
    EXPECT_EQ(interfaceStyle(), InterfaceStyle::dark);
    global.set("AppleInterfaceStyle", fnd::Value("Light"));
    EXPECT_EQ(interfaceStyle(), InterfaceStyle::light);
    global.set("AppleInterfaceStyle", std::nullopt);

    // Nothing above sets these two, so they show the state the process holds here; a test in the
    // same process that changes them must restore them.
    EXPECT_EQ(launchPresetName(), "Default Preset");
    EXPECT_TRUE(recentPresetIDs().empty());
}
