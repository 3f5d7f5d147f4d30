/*
 * Drives the preset folder functions against real files and checks three results: the presets
 * returned, what is left on disk and what was logged. A test writes its files, calls a load,
 * store, delete or import function, then compares. The files are the state carried from one call
 * to the next, so a second load in a test sees what the first one moved, stored or removed. The
 * recovery tests add a scripted alert, whose answer has to be set before the load that asks the
 * question.
 */
#include <sys/stat.h>

#include "PresetsTestSupport.h"
#include "devices/PresetRecovery.h"
#include "model/Identifiers.h"
#include "model/PresetFileMemo.h"
#include "model/PresetManager.h"
#include "tests/support/ScriptedAlertPresenter.h"

namespace {

// The buffer size works as a tag: files in one test get different numbers, so the number read back
// tells which file was used. There is no "Plugins" key, which is why the import test has to add
// one.
fnd::Dictionary presetFile(int bufferSize) {
    return {{"File Version", 7}, {"Options", fnd::Dictionary{{"Buffer Size", bufferSize}, {"Output Device", "spk"}}}};
}

std::vector<std::string> presetNames(const std::vector<std::shared_ptr<PresetStruct>>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p->name);
    return out;
}

}  // namespace

class PresetFolder : public PresetsTest {};

// A base name is the file name with every ".plist" taken out, not just the last: "A.plistB.plist"
// gives "AB", and "Both.plist.plist" gives "Both", the same as "Both.plist". When two files share
// a base name, the one listed later decides, even if it is damaged.
TEST_F(PresetFolder, ReadsEveryEntryNamedLikeAPresetFile) {
    EXPECT_FALSE(readPresetDictionaries());  // no folder yet
    EXPECT_TRUE(loadPresetsFromFolder().empty());

    writePlist(fileOf("Live"), presetFile(1));
    writeFile(presetsFolder() / "Live.plist.plist", "<plist><dict><key>x</key>");  // truncated: drops Live
    writePlist(fileOf("Both"), presetFile(2));
    writePlist(presetsFolder() / "Both.plist.plist", presetFile(3));  // listed later: wins
    writePlist(presetsFolder() / "A.plistB.plist", presetFile(4));
    writePlist(presetsFolder() / "._Hidden.plist", presetFile(5));
    writePlist(presetsFolder() / "List.plist", fnd::Array{1, 2});
    // The length is passed because the data begins with a null byte, which would end a plain C
    // string at once: 1 + 1 + 7 = 9 bytes.
    writeFile(presetsFolder() / "Binary.plist", std::string("\x00\x01garbage", 9));
    // Taking ".plist" out leaves an empty name here, so this file appears neither among the
    // dictionaries nor among the loaded presets, not even as a marked one.
    writePlist(presetsFolder() / ".plist", presetFile(6));
    writePlist(presetsFolder() / "notes.txt", presetFile(7));

    const auto dictionaries = readPresetDictionaries();
    ASSERT_TRUE(dictionaries);
    std::map<std::string, int> sizes;
    for (const auto& [base, d] : *dictionaries) sizes[base] = static_cast<int>(*d.at("Options").find("Buffer Size")->exactInt64());
    EXPECT_EQ(sizes, (std::map<std::string, int>{{"._Hidden", 5}, {"AB", 4}, {"Both", 3}}));

    // The files that hold no dictionary stay presets of their names, listed after the others.
    const auto loaded = loadPresetsFromFolder();
    EXPECT_EQ(presetNames(loaded), (std::vector<std::string>{"._Hidden", "AB", "Both", "Binary", "List", "Live"}));
    // The id is the hash of the base name, so it is the same whichever of the two "Both" files was
    // read.
    EXPECT_EQ(loaded[2]->id, md5Hex("Both"));
    EXPECT_EQ(loaded[2]->bufferSize, 3u);
    // Indexes 0 to 2 are the readable presets and 3 to 5 the marked ones, so the problem has to
    // appear exactly from 3 on.
    for (std::size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i]->loadProblem.has_value(), i >= 3) << loaded[i]->name;
    EXPECT_EQ(loaded[4]->loadProblem, "it holds no dictionary");
}

// A preset file nested too deeply to read is listed after the others, marked with the reason; the
// log names the file; a store never writes over it.
TEST_F(PresetFolder, APresetFileTooDeepToReadIsListedMarkedAndKept) {
    writePlist(fileOf("First"), presetFile(1));
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Plugins</key>";
    // None of these dictionaries is closed, so the text is malformed as well as deep. The expected
    // reason is the depth, because that limit is reached long before the text ends.
    for (int i = 0; i < 10000; ++i) deep += "<dict><key>subGraph</key>";
    writeFile(fileOf("Deep"), deep + "</plist>");

    devicetest::LogCapture log(true);
    const auto loaded = loadPresetsFromFolder();
    const auto lines = log.lines();
    ASSERT_EQ(presetNames(loaded), (std::vector<std::string>{"First", "Deep"}));
    const auto& marked = loaded[1];
    EXPECT_EQ(marked->id, md5Hex("Deep"));
    EXPECT_GT(marked->position, loaded[0]->position);
    EXPECT_EQ(marked->loadProblem, "it nests more than 256 levels deep");
    EXPECT_TRUE(marked->plugins.empty());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.find(fileOf("Deep").string() + " cannot be read: it nests more than 256 levels deep") !=
                                      std::string::npos;
                           }),
              lines.end());
    // The marked preset carries no plugins, so writing it out would replace the user's chain with
    // an empty one. Comparing the bytes proves that the file was left exactly as it was.
    storePreset(marked);
    EXPECT_EQ(presets::bytesOf(fileOf("Deep")), deep + "</plist>");
}

// Loading turns the legacy file into a preset called "Default Preset", stores that under its own
// file name and only then removes the legacy file. The order matters: if the store fails, the
// legacy file is still the only copy of the settings.
TEST_F(PresetFolder, TheLegacyDefaultPresetFileGoesOnlyOnceItsPresetIsStored) {
    const auto legacy = fileOf("Quillmere-DefaultPreset");
    writePlist(legacy, presetFile(64));
    ASSERT_TRUE(readPresetDictionaries());
    EXPECT_TRUE(fs::exists(legacy));  // reading alone keeps it

    // A store that does not reach the disk keeps the legacy file.
    fnd::setAtomicWriteInterruptHook([](const fs::path&) { return false; });
    loadPresetsFromFolder();
    // The hook is global, so it has to be cleared here; otherwise the next load could not store
    // the preset either.
    fnd::setAtomicWriteInterruptHook(nullptr);
    EXPECT_TRUE(fs::exists(legacy));
    EXPECT_FALSE(fs::exists(fileOf("Default Preset")));

    const auto loaded = loadPresetsFromFolder();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->name, "Default Preset");
    // The id still comes from the legacy file's name, although the preset now has another name.
    EXPECT_EQ(loaded[0]->id, md5Hex("Quillmere-DefaultPreset"));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(*readPlist(fileOf("Default Preset")).at("Options").find("Buffer Size"), fnd::Value(64));

}

// When both files exist, the "Default Preset" file wins and the legacy one is renamed to a backup
// instead of being converted. The sizes tell them apart: 64 is the user's file, 32 the legacy one.
TEST_F(PresetFolder, BesideADefaultPresetFileTheLegacyFileIsMovedAsideOnce) {
    const auto legacy = fileOf("Quillmere-DefaultPreset");
    const auto backup = presetsFolder() / "Quillmere-DefaultPreset.backup";
    writePlist(fileOf("Default Preset"), presetFile(64));
    writePlist(legacy, presetFile(32));

    // A failed rename keeps both files and still leaves the legacy preset out.
    writeFile(backup, "in the way");
    {
        devicetest::LogCapture log;
        const auto loaded = loadPresetsFromFolder();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->bufferSize, 64u);
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                      return line.starts_with("Could not move the legacy default preset aside: ");
                  }),
                  1);
    }
    EXPECT_TRUE(fs::exists(legacy));
    // Frees the backup name, so that the move which failed above can succeed in the loop below.
    fs::remove(backup);

    // The first round moves the legacy file aside; the second finds only the "Default Preset" file
    // and must give the same result.
    for (int launch = 0; launch < 2; ++launch) {
        const auto loaded = loadPresetsFromFolder();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->id, md5Hex("Default Preset"));
        // Storing every preset, as quitting does, keeps the user's own file.
        for (const auto& preset : loaded) storePresetFile(preset, presetsFolderPath());
        EXPECT_EQ(*readPlist(fileOf("Default Preset")).at("Options").find("Buffer Size"), fnd::Value(64));
    }
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(*readPlist(backup).at("Options").find("Buffer Size"), fnd::Value(32));

    // A "Default Preset" file that does not read is not stored over either: it is listed, marked.
    writeFile(fileOf("Default Preset"), "damaged");
    writePlist(legacy, presetFile(16));
    // The loop above left a backup under this name, and an occupied name makes the move fail, as
    // the first part of this test shows.
    fs::remove(backup);
    const auto damaged = loadPresetsFromFolder();
    // The legacy preset does not stand in for the damaged one: the single entry is the marked
    // "Default Preset", and the legacy file still goes to the backup.
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_TRUE(damaged[0]->loadProblem);
    for (const auto& preset : damaged) storePresetFile(preset, presetsFolderPath());
    EXPECT_EQ(fnd::readFile(fileOf("Default Preset")), fnd::Data({'d', 'a', 'm', 'a', 'g', 'e', 'd'}));
    EXPECT_TRUE(fs::exists(backup));
}

// The folder holds a preset when one of its files reads as a dictionary; a file read or
// written since it last changed is known to, and one changed since is read again.
TEST_F(PresetFolder, HoldsAPresetWhenAFileReadsAsADictionary) {
    EXPECT_FALSE(presetsFolderHoldsPreset());  // no folder
    writePlist(presetsFolder() / "List.plist", fnd::Array{1, 2});
    EXPECT_FALSE(presetsFolderHoldsPreset());
    writePlist(fileOf("Live"), presetFile(1));
    EXPECT_TRUE(presetsFolderHoldsPreset());

    ASSERT_EQ(loadPresetsFromFolder().size(), 2U);  // remembers what Live.plist held; List is marked
    EXPECT_TRUE(presetfilememo::holdsADictionary(fileOf("Live")));
    // Being listed is not enough: List.plist is among the two presets loaded above, but it holds
    // an array, so the memo does not count it.
    EXPECT_FALSE(presetfilememo::holdsADictionary(presetsFolder() / "List.plist"));
    EXPECT_TRUE(presetsFolderHoldsPreset());
    // Changed since: read again, and no longer a preset.
    writeFile(fileOf("Live"), "<plist><dict><key>x</key>");
    // False here means only that the memo cannot vouch for the file as it is now. The folder check
    // then has to read it, and finds the truncated text.
    EXPECT_FALSE(presetfilememo::holdsADictionary(fileOf("Live")));
    EXPECT_FALSE(presetsFolderHoldsPreset());
}

// "Live.plist" and "live.plist" can exist side by side only on a case-sensitive file system; on
// another, the second write would land on the first file and the listing would differ.
TEST_F(PresetFolder, DeleteRemovesExactlyTheNamedFile) {
    for (const char* name : {"Live.plist", "live.plist", "Live.plist.plist", "Other.plist"}) writePlist(presetsFolder() / name, presetFile(1));
    devicetest::LogCapture log;
    deletePresetFile("Live");
    // Deleting a preset that has no file is no error and logs nothing.
    deletePresetFile("Absent");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(listing(presetsFolder()), (std::vector<std::string>{"Live.plist.plist", "Other.plist", "live.plist"}));
}

TEST_F(PresetFolder, DeleteRemovesAFileOrALinkButNeverAFolder) {
    const fs::path folder = presetsFolder() / "Live.plist";
    writePlist(folder / "keep.plist", presetFile(1));
    const fs::path target = data_.path() / "elsewhere.plist";
    writePlist(target, presetFile(2));
    fs::create_symlink(target, presetsFolder() / "Linked.plist");

    devicetest::LogCapture log;
    deletePresetFile("Live");
    deletePresetFile("Linked");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("is no preset file; it was not deleted."), std::string::npos) << lines[0];
    EXPECT_TRUE(fs::exists(folder / "keep.plist"));
    // symlink_status looks at the link itself. A plain exists call follows the link, so it could
    // not tell a removed link from one whose target had gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(presetsFolder() / "Linked.plist")));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(PresetFolder, ImportReadsOneFileFromAnywhere) {
    const fs::path elsewhere = data_.path() / "Downloads" / "Live.plist";
    auto file = presetFile(128);
    // An empty "Plugins" dictionary is enough to make the file importable; without the key it is
    // refused, as the end of this test shows.
    file["Plugins"] = fnd::Dictionary{};
    writePlist(elsewhere, file);
    // A preset of the same name is already in the list under another id. The import neither
    // returns that one nor renames its own.
    globalPresets().push_back(PresetStruct::initWithID("other", "Live"));
    auto imported = getPresetsFrom({elsewhere.string()});
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->name, "Live");
    EXPECT_EQ(imported->id, md5Hex("Live"));
    EXPECT_EQ(imported->bufferSize, 128u);
    EXPECT_TRUE(fs::exists(elsewhere));

    // What holds no preset is none: another file, or a property list without a chain.
    const auto bindings = shortcutManager().notifications.size();
    writeFile(elsewhere, "not a property list");
    EXPECT_EQ(getPresetsFrom({elsewhere.string()}), nullptr);
    writePlist(elsewhere, presetFile(128));
    EXPECT_EQ(getPresetsFrom({elsewhere.string()}), nullptr);
    // The two refused imports must not have notified the shortcut manager of anything.
    EXPECT_EQ(shortcutManager().notifications.size(), bindings);
}

// Starts each test with one visible preset, "Current", and a backup folder ".v7" holding A and B.
// The extra ".v4" folder is there to show that recovery leaves other hidden folders alone.
class PresetRecovery : public PresetsTest {
protected:
    void SetUp() override {
        PresetsTest::SetUp();
        appkit::setAlertPresenter(alerts);
        writePlist(fileOf("Current"), presetFile(1));
        fs::create_directories(presetsFolder() / ".v4");
        writePlist(backup / "A.plist", presetFile(2));
        writePlist(backup / "B.plist", presetFile(3));
    }

    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    // Initialised while the fixture is constructed, before SetUp runs, so presetsFolder() must
    // already give its final path by then.
    fs::path backup = presetsFolder() / ".v7";
};

TEST_F(PresetRecovery, CancelKeepsTheFolderAndDropsTheBackup) {
    // The first button is "Cancel" and the second "Recover", as the button list checked below
    // shows.
    alerts->answer(appkit::kAlertFirstButtonReturn);
    EXPECT_EQ(presetNames(loadPresetsWithRecovery()), std::vector<std::string>{"Current"});
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    const auto& alert = shown[0];
    EXPECT_EQ(alert.messageText, "Do you wish to recover the following presets from the last time you ran this version of " +
                                     applicationName() + "?\n\nThis operation cannot be undone!");
    EXPECT_EQ(alert.informativeText, std::optional<std::string>("A\nB\n"));
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Recover"}));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(listing(presetsFolder()), (std::vector<std::string>{".v4", "Current.plist"}));
}

// Recovering replaces rather than merges: Current.plist is gone afterwards, while the hidden ".v4"
// stays.
TEST_F(PresetRecovery, RecoverReplacesTheVisiblePresets) {
    alerts->answer(appkit::kAlertSecondButtonReturn);
    EXPECT_EQ(presetNames(loadPresetsWithRecovery()), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(listing(presetsFolder()), (std::vector<std::string>{".v4", "A.plist", "B.plist"}));
    // The backup was removed after the recovery, so this second load finds nothing to ask about.
    EXPECT_TRUE(loadPresetsWithRecovery().size() == 2 && alerts->shown().size() == 1);  // asked once only
}

TEST_F(PresetRecovery, AFailedCopyKeepsTheBackup) {
    ASSERT_EQ(::mkfifo((backup / "Broken.plist").c_str(), 0600), 0);  // a pipe cannot be copied
    alerts->answer(appkit::kAlertSecondButtonReturn);
    devicetest::LogCapture log;
    // One failed copy does not stop the others: A and B are still recovered and loaded.
    EXPECT_EQ(presetNames(loadPresetsWithRecovery()), (std::vector<std::string>{"A", "B"}));
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Error copying preset: "); }));
    // The backup is kept whole, including the two files that were copied, so nothing is lost if
    // the user tries again.
    EXPECT_EQ(listing(backup), (std::vector<std::string>{"A.plist", "B.plist", "Broken.plist"}));

    // Asked again next time; an empty backup still asks.
    loadPresetsWithRecovery();
    EXPECT_FALSE(fs::exists(backup));
    fs::create_directories(backup);
    loadPresetsWithRecovery();
    // The three questions are the one with the failed copy, the repeat, and the one for the empty
    // backup, whose list of names is an empty text rather than none.
    ASSERT_EQ(alerts->shown().size(), 3u);
    EXPECT_EQ(alerts->shown()[2].informativeText, std::optional<std::string>(""));
}

// A question that the end of the run closed (a logout while it shows) was not answered: the
// folder and the backup stay as they were, and the next start asks again.
TEST_F(PresetRecovery, AQuestionClosedWithoutAnAnswerKeepsTheBackup) {
    alerts->answer(appkit::kModalResponseAbort);
    EXPECT_EQ(presetNames(loadPresetsWithRecovery()), std::vector<std::string>{"Current"});
    EXPECT_EQ(listing(backup), (std::vector<std::string>{"A.plist", "B.plist"}));
    // The listing still contains ".v7", which both real answers would have removed.
    EXPECT_EQ(listing(presetsFolder()), (std::vector<std::string>{".v4", ".v7", "Current.plist"}));
    alerts->answer(appkit::kAlertFirstButtonReturn);
    loadPresetsWithRecovery();
    EXPECT_EQ(alerts->shown().size(), 2u);
    EXPECT_FALSE(fs::exists(backup));
}
