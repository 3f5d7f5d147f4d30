// The per-program preference files and the preferred languages read from them and from the
// environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ScopedHome.h"

using namespace fnd;
namespace fs = std::filesystem;

namespace {

// A fresh home, and the language variables of the environment cleared for the scope.
class Languages : public ::testing::Test {
protected:
    // Only variables that are set go into saved_, so one that was unset is later left unset rather
    // than restored as empty. The value is copied into a string before unsetenv, after which the
    // pointer from getenv may no longer be valid.
    Languages() {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            unsetenv(name);
        }
    }
    ~Languages() override {
        // Clearing all four first removes what a test set itself; restoring saved_ alone would
        // leave a variable that was unset before the test.
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    // The constructor and destructor both walk this list, so a language variable that a test sets
    // must be in it or it leaks into later tests.
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    vxtest::ScopedHome home;

private:
    std::map<std::string, std::string> saved_;
};

}  // namespace

TEST(DomainDefaults, SetKeepsTheOtherKeysAndRefusesWhatItCannotReadOrName) {
    vxtest::ScopedHome home;
    const DomainDefaults domain("com.quillmere.voxtrelV2");
    EXPECT_EQ(domain.path(), home.library() / "Preferences" / "com.quillmere.voxtrelV2.plist");
    EXPECT_EQ(domain.value("AppleLanguages"), std::nullopt);
    // set returns nothing on success and an error otherwise, so std::nullopt is the good result
    // here.
    EXPECT_EQ(domain.set("Other", Value("kept")), std::nullopt);  // makes the folder
    EXPECT_EQ(domain.set("AppleLanguages", Value(Array{"de"})), std::nullopt);
    EXPECT_EQ(domain.value("AppleLanguages"), Value(Array{"de"}));
    EXPECT_EQ(domain.value("Other"), Value("kept"));
    // Storing std::nullopt removes the key.
    EXPECT_EQ(domain.set("Other", std::nullopt), std::nullopt);
    EXPECT_EQ(domain.value("Other"), std::nullopt);

    // A file that holds no dictionary is the user's; it is left as it was.
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // set reads the file.
        std::ofstream(domain.path()) << "not a property list";
    }
    EXPECT_NE(domain.set("AppleLanguages", Value(Array{"en"})), std::nullopt);
    std::string kept;
    std::getline(std::ifstream(domain.path()), kept);
    EXPECT_EQ(kept, "not a property list");
    EXPECT_EQ(domain.value("AppleLanguages"), std::nullopt);

    // Joined to the Preferences folder, "../escape" would name escape.plist in the Library folder,
    // which the last check looks for. A refused name gives an empty path and makes set fail.
    for (const char* hostile : {"", ".", "..", "../escape", "a/b"}) {
        const DomainDefaults bad(hostile);
        EXPECT_TRUE(bad.path().empty()) << hostile;
        EXPECT_NE(bad.set("Key", Value(1)), std::nullopt) << hostile;
    }
    EXPECT_FALSE(fs::exists(home.library() / "escape.plist"));
}

TEST_F(Languages, FromTheEnvironment) {
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{});
    // The steps leave earlier variables set, so each result also shows which variable wins. Here
    // the encoding is dropped and the underscore becomes a hyphen.
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"de-DE"});
    setenv("LC_MESSAGES", "sr_RS@latin", 1);
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"sr-RS"});
    setenv("LC_ALL", "C", 1);  // the first set one decides, even when it names no language
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{});
    // LANGUAGE wins although LC_ALL is still "C". It is a list split at colons, from which the
    // empty entry and POSIX drop out.
    setenv("LANGUAGE", "uk:en_GB::POSIX", 1);
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"uk", "en-GB"}));
}

TEST_F(Languages, TheApplicationsOwnChoiceComesFirst) {
    const fs::path bundle = home.path() / "Voxtrel.app";
    createDirectories(bundle / "Contents");
    // The identifier must equal the domain name used below, as it ties the main bundle to the
    // preferences that the test writes.
    std::ofstream(bundle / "Contents" / "Info.plist")
        << *writeXMLPropertyList(Value(Dictionary{{"CFBundleIdentifier", "com.quillmere.voxtrelV2"}}));
    const fs::path previous = Bundle::main().bundlePath();
    Bundle::setMainBundlePath(bundle);
    // The main bundle path outlives the test, and a failing ASSERT_EQ returns early, so a
    // destructor puts it back.
    struct Restore {
        fs::path path;
        ~Restore() { Bundle::setMainBundlePath(path); }
    } restore{previous};
    // With "de" as the fallback, a row that expects "de" shows that the stored choice was passed
    // over.
    setenv("LANGUAGE", "de", 1);
    const DomainDefaults domain("com.quillmere.voxtrelV2");
    for (const auto& [stored, expected] : std::vector<std::pair<Value, std::vector<std::string>>>{
             {Value(Array{"sr-Rs", "en"}), {"sr-Rs", "en"}},
             {Value(Array{1, "zh-Hans"}), {"zh-Hans"}},  // entries that are no text are skipped
             {Value(Array{}), {"de"}},                   // an empty or ill-typed choice is none
             {Value("ru"), {"de"}},
         }) {
        ASSERT_EQ(domain.set("AppleLanguages", stored), std::nullopt);
        // Stored tags come back as written, "sr-Rs" included, and each row must see the value just
        // stored.
        EXPECT_EQ(preferredLanguages(), expected);
    }
}
