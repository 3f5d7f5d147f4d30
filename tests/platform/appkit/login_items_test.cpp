/*
 * Checks that launch at login is kept as desktop entry files in the autostart folder of the test's
 * home. Turning it on writes an entry whose Exec line starts the bundle's executable. Listing and
 * querying read the folder back, so entries written by hand count as well as generated ones, and
 * turning it off deletes those that lead to the bundle. A setLaunchAtLogin result of std::nullopt
 * means success; otherwise it holds an error with a description.
 */
#include "platform/appkit/LoginItems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/DesktopEntryReader.h"
#include "tests/support/ScopedHome.h"

namespace fs = std::filesystem;

namespace {

class LoginItems : public ::testing::Test {
protected:
    // <folder>/<name>.app whose Info names the executable <name> (none when empty).
    static fs::path makeBundle(const fs::path& folder, const std::string& name, bool withExecutable = true) {
        // No file is put into Contents/MacOS, so the tests rest on the executable path the Info
        // gives, not on a program being there.
        const fs::path bundle = folder / (name + ".app");
        fs::create_directories(bundle / "Contents" / "MacOS");
        fnd::Dictionary info{{"CFBundleName", name}};
        if (withExecutable) info["CFBundleExecutable"] = name;
        fnd::writeFileAtomically(bundle / "Contents" / "Info.plist", *fnd::writeXMLPropertyList(info));
        return bundle;
    }
    std::vector<std::string> entryFiles() const {
        // A folder that cannot be listed counts as empty, so a test can call this before an entry
        // has been written.
        return fnd::listDirectory(home.autostart(), true).value_or(std::vector<std::string>{});
    }
    void writeEntry(const std::string& name, const std::string& text) const {
        fs::create_directories(home.autostart());
        std::ofstream(home.autostart() / name) << text;
    }

    vxtest::ScopedHome home;
};

TEST_F(LoginItems, OnWritesOneEntryThatStartsTheExecutableWhateverItsPath) {
    // The quotes, spaces, backslash and percent sign each need care in an Exec line, where a
    // literal percent sign is written twice.
    const fs::path bundle = makeBundle(home.path() / "Apps 'x' \\ 100%", "Voxtrel Pro");
    const std::string executable = (bundle / "Contents" / "MacOS" / "Voxtrel Pro").string();

    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(bundle, true), std::nullopt);
    // Appending an empty path adds a trailing slash. The entry must be found again and not
    // doubled, so the path has to be normalised before it is compared.
    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(bundle / "", true), std::nullopt);  // the same bundle
    ASSERT_EQ(entryFiles().size(), 1u);
    const auto entry = vxtest::readDesktopEntry(home.autostart() / entryFiles().front());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("Type"), "Application");
    EXPECT_EQ(entry->at("Name"), "Voxtrel Pro");
    EXPECT_EQ(entry->at("X-Voxtrel-Bundle"), bundle.string());
    EXPECT_EQ(vxtest::execArguments(entry->at("Exec")), std::vector<std::string>{executable});

    // The quoting is the shell's double quoting: a shell reads the same one argument, so no
    // character of the path ("$HOME", "`id`", quotes) becomes part of a command.
    std::string exec = entry->at("Exec");
    // The shell knows nothing of the doubled percent sign, so each pair is first reduced to one.
    // The search goes on after the sign that was kept; starting at it again would shrink four
    // signs to one instead of two.
    for (auto at = exec.find("%%"); at != std::string::npos; at = exec.find("%%", at + 1)) exec.erase(at, 1);
    // printf repeats its format for each argument, so a path split in two would show as two bars
    // in the output.
    const auto shell = fnd::runProcessReadingOutput({"/bin/sh", "-c", "printf '%s|' " + exec});
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->standardOutput, executable + "|");

    EXPECT_TRUE(loginItemHelper().launchesAtLogin(bundle));
    EXPECT_TRUE(loginItemHelper().launchesAtLogin(bundle / "Contents" / ".."));
    EXPECT_EQ(loginItemHelper().loginItems(), std::vector<fs::path>{bundle});

    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(bundle, false), std::nullopt);
    EXPECT_TRUE(entryFiles().empty());
    EXPECT_FALSE(loginItemHelper().launchesAtLogin(bundle));
}

TEST_F(LoginItems, ListsTheBundlesEntriesStartInFileNameOrderAndSkipsTheRest) {
    const std::string head = "[Desktop Entry]\nType=Application\n";
    // The bundle key decides here: the Exec line alone leads to no bundle, yet /opt/A.app is
    // listed.
    writeEntry("a-named.desktop", head + "X-Voxtrel-Bundle=/opt/A.app\nExec=/usr/bin/true\n");
    writeEntry("b-quoted.desktop", head + "Exec=\"/opt/Voxtrel Pro.app/Contents/MacOS/Voxtrel Pro\" --hidden\n");
    writeEntry("c-plain.desktop", head + "Exec = /opt/Voxtrel.app/Contents/MacOS/Voxtrel %U\n");
    writeEntry("d-no-exec.desktop", head + "Name=D\n");
    writeEntry("e-other-program.desktop", head + "Exec=/usr/bin/foo\n");
    writeEntry("f-hidden.desktop", head + "Hidden=true\nExec=/opt/F.app/Contents/MacOS/F\n");
    writeEntry("g-action.desktop", head + "Name=G\n[Desktop Action g]\nExec=/opt/G.app/Contents/MacOS/G\n");
    writeEntry("h-open-quote.desktop", head + "Exec=\"/opt/H.app/Contents/MacOS/H\n");
    writeEntry("i-relative.desktop", head + "Exec=I.app/Contents/MacOS/I\n");
    fs::create_directories(home.autostart() / "j-folder.desktop");
    ASSERT_EQ(::mkfifo((home.autostart() / "k-pipe.desktop").c_str(), 0600), 0);  // must not hang the reader
    // Its Exec line would be listed in a short file; only the comment of 1 << 20 = 1048576
    // characters sets it apart, so size is what leaves it out.
    writeEntry("l-huge.desktop", head + "Exec=/opt/L.app/Contents/MacOS/L\n#" + std::string(1 << 20, 'x') + "\n");
    // The literal puts four backslashes into the file. Unescaping the value leaves two, and
    // undoing the Exec quoting leaves the one in the expected path.
    writeEntry("m-escaped.desktop", head + "Exec=\"/opt/Back\\\\\\\\slash.app/Contents/MacOS/B\"\n");
    writeEntry("n-not-in-macos.desktop", head + "Exec=/opt/N.app/Contents/N\n");
    writeEntry("notes.txt", head + "Exec=/opt/T.app/Contents/MacOS/T\n");
    writeEntry("z-crlf.desktop", "[Desktop Entry]\r\nExec=/opt/Z.app/Contents/MacOS/Z\r\n");

    // The order is that of the files a, b, c, m and z, not of the bundle paths.
    const std::vector<fs::path> expected = {"/opt/A.app", "/opt/Voxtrel Pro.app", "/opt/Voxtrel.app",
                                            "/opt/Back\\slash.app", "/opt/Z.app"};
    EXPECT_EQ(loginItemHelper().loginItems(), expected);
}

TEST_F(LoginItems, AnUnreadableFolderHasNoItemsAndTakesNone) {
    const fs::path bundle = makeBundle(home.path(), "Voxtrel");
    EXPECT_TRUE(loginItemHelper().loginItems().empty());  // no folder yet
    fs::create_directories(home.autostart().parent_path());
    // The stream does not create folders, so the parent has to be made first.
    std::ofstream(home.autostart()) << "a file where the folder belongs";
    EXPECT_TRUE(loginItemHelper().loginItems().empty());
    EXPECT_FALSE(loginItemHelper().launchesAtLogin(bundle));
    EXPECT_NE(loginItemHelper().setLaunchAtLogin(bundle, true), std::nullopt);
    EXPECT_EQ(loginItemHelper().setLaunchAtLogin(bundle, false), std::nullopt);  // nothing to turn off
}

TEST_F(LoginItems, OffRemovesEveryEntryThatStartsTheBundleAndNoOther) {
    // Outside the home folder, whose quotes a hand-written Exec line would have to escape.
    const fs::path mine = makeBundle(home.path().parent_path() / "X", "Voxtrel");
    const fs::path namesake = makeBundle(home.path() / "Y", "Voxtrel");
    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(mine, true), std::nullopt);
    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(namesake, true), std::nullopt);
    EXPECT_EQ(entryFiles().size(), 2u);  // one name, two bundles: two entries
    // This entry has no bundle key, so it can be matched to the bundle only through its Exec path.
    writeEntry("written-by-hand.desktop",
               "[Desktop Entry]\nExec=\"" + (mine / "Contents/MacOS/Voxtrel").string() + "\"\n");
    writeEntry("unrelated.desktop", "[Desktop Entry]\nExec=/usr/bin/foo\n");

    // Of four entries, the generated one and the hand-written one for this bundle go, and two
    // stay.
    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(mine, false), std::nullopt);
    EXPECT_FALSE(loginItemHelper().launchesAtLogin(mine));
    EXPECT_EQ(loginItemHelper().loginItems(), std::vector<fs::path>{namesake});
    EXPECT_EQ(entryFiles().size(), 2u);  // the namesake's and the unrelated one
}

TEST_F(LoginItems, RefusesWhatAnEntryCannotStartSafely) {
    // A path that is not UTF-8 is one the desktop would reject without a word.
    const fs::path notUTF8 = makeBundle(home.path() / "caf\xe9", "Voxtrel");
    // The first bundle names no executable to start, and the line break in the second would end
    // the entry's line in the middle of the path.
    for (const fs::path& bundle : {makeBundle(home.path(), "No Executable", false), makeBundle(home.path(), "Two\nLines"), notUTF8}) {
        EXPECT_NE(loginItemHelper().setLaunchAtLogin(bundle, true), std::nullopt) << bundle;
    }
    const auto refused = loginItemHelper().setLaunchAtLogin(notUTF8, true);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->description.find("not UTF-8"), std::string::npos) << refused->description;
    // A refusal must leave nothing behind, not even a partly written entry.
    EXPECT_TRUE(entryFiles().empty());
}

}  // namespace
