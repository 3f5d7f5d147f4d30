// The catalogue file the registry lists: its layout, its mistakes, and which file is used.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audiotoolbox/AudioComponent.h"
#include "platform/foundation/Paths.h"
#include "tests/platform/audiotoolbox/AudiotoolboxTestSupport.h"

using namespace atb;
namespace fs = std::filesystem;

namespace {

// Wraps a body in the least XML that makes a property list, so that a test spells out only the
// part it is about.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// One component dictionary from its inner XML.
std::string component(const std::string& keys) { return "<dict>" + keys + "</dict>"; }

// The three codes an entry cannot do without. Alone they make a valid entry, so a test that
// appends one bad key knows that key is the reason for the refusal.
const std::string kDelayKeys =
    "<key>type</key><string>aufx</string><key>subtype</key><string>sdly</string>"
    "<key>manufacturer</key><string>appl</string>";

// Two different failures end in an empty result with a text in error: XML that is no property
// list, reported here, and a property list that is no catalogue, reported by
// catalogueFromPropertyList.
std::optional<std::vector<CatalogueEntry>> parse(const std::string& xml, std::string& error) {
    const auto value = fnd::parsePropertyList(xml);
    if (!value) {
        error = "no property list";
        return std::nullopt;
    }
    return catalogueFromPropertyList(*value, error);
}

void write(const fs::path& file, const std::string& text) {
    // A fresh data folder does not have the application's folder in it yet, and an ofstream does
    // not create folders.
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next line reads it. Opening it also empties a file left by an earlier call.
    std::ofstream(file) << text;
}

// The registry names the installed catalogue lists, in order.
std::vector<std::string> installedNames() {
    std::vector<std::string> names;
    // An entry without a name appears as "-", which keeps the list as long as the catalogue.
    for (const auto& e : installedCatalogue()) names.push_back(e.name.value_or("-"));
    return names;
}

}  // namespace

TEST(ComponentCatalogueFile, ReadsCodesAsTextOrNumbersWithOptionalFlagsAndName) {
    std::string error;
    const auto entries = parse(plist("<array>" + component(kDelayKeys + "<key>name</key><string>Apple: AUSampleDelay</string>") +
                                     component("<key>type</key><integer>1635083896</integer>"
                                               "<key>subtype</key><string>def </string>"
                                               "<key>manufacturer</key><integer>4294967295</integer>"
                                               "<key>flags</key><integer>2</integer><key>flagsMask</key><integer>3</integer>") +
                                     "</array>"),
                               error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 2u);
    const auto& delay = (*entries)[0];
    EXPECT_EQ(delay.description.componentType, fourCC("aufx"));
    EXPECT_EQ(delay.description.componentSubType, fourCC("sdly"));
    EXPECT_EQ(delay.description.componentManufacturer, fourCC("appl"));
    EXPECT_EQ(delay.description.componentFlags, 0u);
    EXPECT_EQ(delay.name, "Apple: AUSampleDelay");
    // The second entry mixes both spellings. The number is the four characters read as bytes from
    // the highest down: 0x61 'a', 0x75 'u', 0x66 'f', 0x78 'x' make 0x61756678, which is
    // 1635083896.
    const auto& numbers = (*entries)[1];
    EXPECT_EQ(numbers.description.componentType, fourCC("aufx"));  // 1635083896 is 'aufx'
    // The trailing space is one of the four characters, so the text must not be trimmed on the way
    // in.
    EXPECT_EQ(numbers.description.componentSubType, fourCC("def "));
    // The largest number 32 bits hold is accepted here; 4294967296, one more, is among the
    // mistakes of the next test.
    EXPECT_EQ(numbers.description.componentManufacturer, 0xFFFFFFFFu);
    EXPECT_EQ(numbers.description.componentFlags, 2u);
    EXPECT_EQ(numbers.description.componentFlagsMask, 3u);
    EXPECT_EQ(numbers.name, std::nullopt);
    // An empty list is a valid catalogue with no entries, not a mistake.
    EXPECT_EQ(parse(plist("<array/>"), error)->size(), 0u);
}

TEST(ComponentCatalogueFile, RejectsAFileWithAnyMistake) {
    // Each body is well-formed XML, so the refusal comes from the catalogue's own rules and not
    // from the property-list parser. Codes must be exactly four characters or a whole number from
    // 0 to 4294967295, and no key may be misspelt, missing or of the wrong type.
    const std::string bodies[] = {
        "<dict/>",                                                                    // not a list
        "<array><string>aufx</string></array>",                                       // an entry that is no dictionary
        "<array>" + component("<key>subtype</key><string>sdly</string><key>manufacturer</key><string>appl</string>") +
            "</array>",                                                               // no type
        "<array>" + component(kDelayKeys + "<key>nmae</key><string>A: B</string>") + "</array>",  // unknown key
        "<array>" + component("<key>type</key><string>afx</string><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",       // three characters
        "<array>" + component("<key>type</key><string>aufxx</string><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",       // five
        "<array>" + component("<key>type</key><string>au\xC3\xA9</string><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",       // four bytes, three characters
        "<array>" + component("<key>type</key><integer>-1</integer><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",
        "<array>" + component("<key>type</key><integer>4294967296</integer><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",
        "<array>" + component("<key>type</key><real>1.5</real><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",
        "<array>" + component("<key>type</key><true/><key>subtype</key><string>sdly</string>"
                              "<key>manufacturer</key><string>appl</string>") + "</array>",
        "<array>" + component(kDelayKeys + "<key>flags</key><string>1</string>") + "</array>",
        "<array>" + component(kDelayKeys + "<key>flagsMask</key><integer>-2</integer>") + "</array>",
        "<array>" + component(kDelayKeys + "<key>name</key><integer>1</integer>") + "</array>",
        "<array>" + component(kDelayKeys) + "<string>late mistake</string></array>",  // a good entry does not save the file
    };
    for (const auto& body : bodies) {
        // A new string for each body, so that a message left by one mistake cannot pass for the
        // message of the next.
        std::string error;
        EXPECT_FALSE(parse(plist(body), error)) << body;
        EXPECT_FALSE(error.empty()) << body;
    }
}

TEST(ComponentCatalogueFile, TheDataFolderFileReplacesTheShippedOneWholeOnlyWhenValid) {
    // The data folder is redirected before any path is asked for; otherwise a catalogue in the
    // real data folder would decide the result.
    const atbtest::ScopedDataHome home;
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    EXPECT_EQ(simulatedCataloguePath(), home.path() / "Voxtrel" / "Simulated Audio Components.plist");

    // The shipped list holds the units the utility stages use, the application's own delay and
    // a few effects to choose from.
    const auto shipped = installedNames();
    for (const std::string name : {"Apple: AUSampleDelay", "Apple: AUMultiChannelMixer", "Quillmere: Voxtrel Delay"}) {
        EXPECT_NE(std::find(shipped.begin(), shipped.end(), name), shipped.end()) << name;
    }
    EXPECT_GE(shipped.size(), 6u);

    // The one name that comes back is the one in this file: the two lists are not merged.
    write(simulatedCataloguePath(), plist("<array>" + component(kDelayKeys + "<key>name</key><string>Mine: Only</string>") + "</array>"));
    EXPECT_EQ(installedNames(), std::vector<std::string>{"Mine: Only"});
    // This entry has a type but neither subtype nor manufacturer. The whole file is refused and
    // the shipped list is back, although a valid file was in use just before.
    write(simulatedCataloguePath(), plist("<array>" + component("<key>type</key><string>aufx</string>") + "</array>"));
    EXPECT_EQ(installedNames(), shipped);
    write(simulatedCataloguePath(), "not a property list");
    EXPECT_EQ(installedNames(), shipped);

    // Once this folder exists it is preferred, even though the plain folder is still there with a
    // file in it.
    fs::create_directories(home.path() / "Voxtrel.nosync");
    EXPECT_EQ(simulatedCataloguePath(), home.path() / "Voxtrel.nosync" / "Simulated Audio Components.plist");
    // An empty list is valid, so it replaces the shipped one and leaves no components. Only a bad
    // file brings the shipped list back.
    write(simulatedCataloguePath(), plist("<array/>"));
    EXPECT_EQ(installedNames(), std::vector<std::string>{});
}

TEST(ComponentCatalogueFile, TheEngineServiceReadsTheApplicationsFiles) {
    const atbtest::ScopedDataHome home;
    const fs::path application = VX_BUNDLE_DIR;
    // The engine is a bundle nested three folders deep in the application. With it as the main
    // bundle, the shipped path must still lead to the application's resources, and the data folder
    // must keep the application's name.
    fnd::Bundle::setMainBundlePath(application / "Contents" / "XPCServices" / "com.quillmere.Voxtrel-Engine.xpc");
    EXPECT_EQ(shippedCataloguePath(), application / "Contents" / "Resources" / "Audio Components.plist");
    EXPECT_EQ(simulatedCataloguePath(), home.path() / "Voxtrel" / "Simulated Audio Components.plist");
    // The main bundle path outlives this test, so it is set back to the application for the tests
    // that run after it in the same process.
    fnd::Bundle::setMainBundlePath(application);
}

TEST(ComponentCatalogueFile, LoadingABadFileLeavesTheRegistryAsItWas) {
    const atbtest::ScopedDataHome home;
    // Declared after the data folder, so it is destroyed first, and the registry is reset while
    // that folder still exists.
    const atbtest::ScopedRegistry registry({atbtest::entry("aufx", "sdly", "appl", "Before: Load")});
    const auto file = home.path() / "catalogue.plist";
    // The first entry is good and the second is no dictionary. A loader that published entries as
    // it read them would already have replaced the old list by then.
    write(file, plist("<array>" + component(kDelayKeys) + "<integer>1</integer></array>"));
    EXPECT_FALSE(loadComponentCatalogue(file));
    EXPECT_FALSE(loadComponentCatalogue(home.path() / "missing.plist"));
    // An empty description matches any component, so this search gives the first one in the
    // registry.
    EXPECT_EQ(AudioComponentCopyName(AudioComponentFindNext(nullptr, {})), "Before: Load");
    write(file, plist("<array>" + component(kDelayKeys + "<key>name</key><string>After: Load</string>") + "</array>"));
    EXPECT_TRUE(loadComponentCatalogue(file));
    EXPECT_EQ(AudioComponentCopyName(AudioComponentFindNext(nullptr, {})), "After: Load");
}

// A name whose bytes are not UTF-8 could be neither shown nor sent nor stored: it is read repaired,
// with U+FFFD in place of each byte that starts no character.
TEST(ComponentCatalogueFile, ANameThatIsNotUTF8IsReadRepaired) {
    std::string error;
    // In UTF-8 the byte E9 opens a sequence of three, but a space follows it, so it forms no
    // character. The expected name has the bytes EF BF BD, which are U+FFFD, in its place and the
    // rest unchanged. The space also ends the hex escape in the literal, which would otherwise
    // take in further hex digits.
    const auto entries = parse(plist("<array>" + component(kDelayKeys + "<key>name</key><string>Acme: Caf\xe9 Delay</string>") + "</array>"), error);
    ASSERT_TRUE(entries) << error;
    EXPECT_EQ((*entries)[0].name, "Acme: Caf\xef\xbf\xbd Delay");
}
