// The user-data export and import of the "Configuration" items: the archive written from the
// data folder under the name and in the folder chosen, names a shell would read specially kept
// as they are, the data folder replaced from an archive and the restart asked for, and archives
// that cannot take the data folder's place (not archives, other folders, paths leading out,
// links, more than the disk holds) refused with the data folder left as it was.
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "DeviceMenuTestSupport.h"
#include "menus/PreferencesPopUp.h"
#include "menus/UserDataTransfer.h"
#include "model/SharedEngineGUI.h"
#include "shell/OneCopy.h"
#include "platform/appkit/QtPanelPresenter.h"
#include "tests/support/ScriptedPanelPresenter.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Process.h"

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

namespace {

// A zip archive made byte by byte, so that entries can be what no archiver would write.
class ZipBuilder {
public:
    // A stored entry: a file (or, with a trailing "/", a folder), or a link to `data`. A declared
    // size other than the data's is what the central directory claims.
    void add(const std::string& name, const std::string& data = {}, bool link = false,
             std::optional<std::uint32_t> declaredSize = std::nullopt) {
        const bool folder = !name.empty() && name.back() == '/';
        const std::uint32_t mode = link ? 0120777 : folder ? 040755 : 0100644;
        const std::uint32_t crc = crc32(data);
        const auto offset = static_cast<std::uint32_t>(local_.size());
        put32(local_, 0x04034b50);
        put16(local_, 10), put16(local_, 0), put16(local_, 0), put16(local_, 0), put16(local_, 0x21);
        put32(local_, crc), put32(local_, size(data)), put32(local_, size(data));
        put16(local_, static_cast<std::uint16_t>(name.size())), put16(local_, 0);
        local_ += name + data;

        put32(central_, 0x02014b50);
        put16(central_, (3 << 8) | 30), put16(central_, 10), put16(central_, 0), put16(central_, 0);
        put16(central_, 0), put16(central_, 0x21);
        put32(central_, crc), put32(central_, size(data)), put32(central_, declaredSize.value_or(size(data)));
        put16(central_, static_cast<std::uint16_t>(name.size())), put16(central_, 0), put16(central_, 0);
        put16(central_, 0), put16(central_, 0), put32(central_, mode << 16), put32(central_, offset);
        central_ += name;
        ++count_;
    }

    void write(const fs::path& path) const {
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0), put16(end, 0), put16(end, count_), put16(end, count_);
        put32(end, size(central_)), put32(end, size(local_)), put16(end, 0);
        std::ofstream(path, std::ios::binary) << local_ << central_ << end;
    }

private:
    static std::uint32_t size(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }
    static void put16(std::string& out, unsigned value) {
        out += static_cast<char>(value & 0xff);
        out += static_cast<char>((value >> 8) & 0xff);
    }
    static void put32(std::string& out, std::uint32_t value) {
        put16(out, value & 0xffff);
        put16(out, value >> 16);
    }
    static std::uint32_t crc32(const std::string& data) {
        std::uint32_t crc = 0xffffffff;
        for (const unsigned char byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
        }
        return ~crc;
    }

    std::string local_;
    std::string central_;
    std::uint16_t count_ = 0;
};

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every item under the folder with the content of its files, as relative path -> content.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto relative = fs::relative(entry.path(), folder).string();
        items[relative] = entry.is_regular_file() ? readFile(entry.path()) : std::string("<folder>");
    }
    return items;
}

// The names an archive holds, as unzip lists them.
std::set<std::string> entriesOf(const fs::path& archive) {
    const auto listed = fnd::runProcessReadingOutput({"unzip", "-Z1", archive.string()});
    std::set<std::string> names;
    std::istringstream in(listed ? listed->standardOutput : std::string());
    for (std::string line; std::getline(in, line);) names.insert(line);
    return names;
}

class UserDataTest : public devmenutest::DeviceMenuTest {
protected:
    UserDataTest() {
        const fs::path bundle = home.path() / "Voxtrel.app";
        writeFile(bundle / "Contents" / "Info.plist",
                  *fnd::writeXMLPropertyList(fnd::Dictionary{{"CFBundleName", "Voxtrel"},
                                                             {"CFBundleIdentifier", "com.quillmere.voxtrelV2"}}));
        writeFile(bundle / "Contents" / "Resources" / "relaunch", "#!/bin/sh\n");
        fnd::Bundle::setMainBundlePath(bundle);
        resetDataFolderValuesForTesting();
        // The restart is recorded; the archive programs run.
        spawns.records = [](const std::vector<std::string>& argv) {
            return fs::path(argv.front()).filename() == "relaunch";
        };
    }
    ~UserDataTest() override {
        releaseHandedLocks();
        resetDataFolderValuesForTesting();
    }
    // The locks the recorded relaunches would have carried on, let go.
    void releaseHandedLocks() {
        for (const auto& argv : spawns.spawned) {
            if (argv.size() == 3) ::close(std::stoi(argv[2]));
        }
        spawns.spawned.clear();
    }

    fs::path library() const { return home.library(); }
    // A data folder of that name with a few files, among them names a shell reads specially.
    std::map<std::string, std::string> makeDataFolder(const std::string& name, const std::string& marker) {
        const fs::path folder = library() / name;
        writeFile(folder / "Settings" / "Voxtrel Defaults.plist", "<plist>" + marker + "</plist>");
        writeFile(folder / "Presets" / "a b;$(touch x) 'q' \"d\" *?[.plist", marker);
        writeFile(folder / "Recordings" / "-take 1.wav", marker + marker);
        fs::create_directories(folder / "Themes");
        return tree(folder);
    }

    // The export as chosen from the menu, answered with the file to write.
    void exportAs(const fs::path& file) {
        panels->answer({appkit::kModalResponseOK, {fnd::FileURL{file.string()}}, std::nullopt});
        exportThroughMenu();
    }
    void exportThroughMenu() {
        const auto menu = PreferencesPopUp::initWithTitle("");
        menu->exportFullSetup(nullptr);
        // The engine's preset comes back from another thread before the panel shows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (panels->shown().size() == shownBefore_ && std::chrono::steady_clock::now() < deadline) {
            mainQueue.pump();
            std::this_thread::yield();
        }
        ASSERT_GT(panels->shown().size(), shownBefore_) << "the save panel never showed";
        shownBefore_ = panels->shown().size();
        EXPECT_TRUE(panels->shown().back().sheet);  // on its host window
        mainQueue.pump();  // the panel's answer
        EXPECT_EQ(menu->exportWindow, nullptr);
    }
    // The import as chosen from the menu: the warning confirmed, the item chosen in the panel.
    void importFrom(const fs::path& item) {
        alerts->answer(appkit::kAlertSecondButtonReturn);
        panels->answer({appkit::kModalResponseOK, {fnd::FileURL{item.string()}}, std::nullopt});
        const auto menu = PreferencesPopUp::initWithTitle("");
        menu->importFullSetup(nullptr);
        EXPECT_NE(menu->openWindow, nullptr);
        mainQueue.pump();
        EXPECT_EQ(menu->openWindow, nullptr);
    }

    std::set<std::string> libraryItems() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(library())) names.insert(entry.path().filename().string());
        return names;
    }

    std::shared_ptr<appkit::ScriptedPanelPresenter> panels = std::make_shared<appkit::ScriptedPanelPresenter>();
    appkit::ScopedPanelPresenter panelScope{panels};
    fnd::SpawnRecorder spawns;

private:
    std::size_t shownBefore_ = 0;
};

const std::string kHostileName = "-My \"Setup\" $(touch pwned); *?[x]";

}  // namespace

// The archive holds the data folder as its one top folder, names as they are; it gets the name
// field's text plus ".zip" in the chosen folder. An item named like the bare name is left alone,
// and an older archive of that name is replaced whole.
TEST_F(UserDataTest, ExportWritesTheDataFolderIntoTheChosenArchive) {
    const auto data = makeDataFolder("Voxtrel", "one");
    // The running copy's lock is no part of its data.
    writeFile(library() / "Voxtrel" / kOneCopyLockFile, "");
    const fs::path folder = home.path() / "Backups [*?] $(id) ;";
    writeFile(folder / kHostileName / "keep.txt", "unrelated");
    writeFile(folder / (kHostileName + ".zip"), "an older archive");
    writeFile(library() / (kHostileName + ".zip"), "a leftover in the Library folder");

    exportAs(folder / (kHostileName + ".zip"));

    const auto& shown = panels->shown().back();
    EXPECT_FALSE(shown.openPanel);
    EXPECT_TRUE(shown.sheet);
    EXPECT_EQ(shown.prompt, "Export");
    EXPECT_TRUE(shown.canCreateDirectories);
    EXPECT_EQ(shown.nameFieldStringValue, "Voxtrel Settings");
    EXPECT_EQ(shown.allowedFileTypes, (Titles{"zip"}));

    const fs::path archive = folder / (kHostileName + ".zip");
    std::set<std::string> expected{"Voxtrel/"};
    for (const auto& [path, content] : tree(library() / "Voxtrel")) {
        if (path != kOneCopyLockFile) expected.insert("Voxtrel/" + path + (content == "<folder>" ? "/" : ""));
    }
    EXPECT_EQ(entriesOf(archive), expected);
    EXPECT_EQ(expected.count(std::string("Voxtrel/") + kOneCopyLockFile), 0u);
    for (const auto& [path, content] : data) EXPECT_TRUE(expected.count("Voxtrel/" + path + (content == "<folder>" ? "/" : ""))) << path;
    EXPECT_EQ(readFile(folder / kHostileName / "keep.txt"), "unrelated");
    EXPECT_FALSE(fs::exists(home.path() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    // The stored presets joined the data folder before it was archived.
    EXPECT_TRUE(fs::exists(library() / "Voxtrel" / "Presets" / "Preset One.plist"));
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_TRUE(spawns.spawned.empty());
}

// An archive that cannot be written is reported, and an older archive of that name stays.
TEST_F(UserDataTest, AFailedExportSaysSoAndKeepsTheOlderArchive) {
    const fs::path folder = home.path() / "Backups";
    writeFile(folder / "Old.zip", "an older archive");
    // No data folder to archive.
    fs::remove_all(library() / "Voxtrel");
    panels->answer({appkit::kModalResponseOK, {fnd::FileURL{(folder / "Old.zip").string()}}, std::nullopt});
    const auto menu = PreferencesPopUp::initWithTitle("");
    exportUserData(appkit::kModalResponseOK, [&] {
        auto panel = appkit::SavePanel::savePanel();
        panel->setAllowedFileTypes({"zip"});
        panel->beginSheetModalForWindow(nullptr, [](appkit::ModalResponse) {});
        return panel;
    }(), *menu);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "Error Exporting Preset");
    EXPECT_EQ(alerts->shown()[0].buttons, (Titles{"Cancel"}));
    EXPECT_EQ(readFile(folder / "Old.zip"), "an older archive");

    // A folder that is gone by the time the archive is moved there is reported too.
    makeDataFolder("Voxtrel", "one");
    EXPECT_TRUE(writeUserDataArchive(home.path() / "gone" / "New.zip").has_value());
}

// Cancel in either panel, or in the import's warning, closes the host window and changes nothing.
TEST_F(UserDataTest, CancellingChangesNothing) {
    makeDataFolder("Voxtrel", "one");
    const auto menu = PreferencesPopUp::initWithTitle("");
    panels->answer({appkit::kModalResponseCancel, {}, std::nullopt});
    exportThroughMenu();
    // The export stored the presets and settings before it asked; nothing changes after that.
    const auto data = tree(library() / "Voxtrel");
    EXPECT_EQ(data.at("Presets/a b;$(touch x) 'q' \"d\" *?[.plist"), "one");

    alerts->answer(appkit::kAlertFirstButtonReturn);
    menu->importFullSetup(nullptr);
    EXPECT_EQ(menu->openWindow, nullptr);
    const auto shownPanels = panels->shown().size();

    alerts->answer(appkit::kAlertSecondButtonReturn);
    panels->answer({appkit::kModalResponseCancel, {}, std::nullopt});
    menu->importFullSetup(nullptr);
    mainQueue.pump();
    EXPECT_EQ(menu->openWindow, nullptr);
    EXPECT_EQ(panels->shown().size(), shownPanels + 1);

    ASSERT_EQ(alerts->shown().size(), 2u);
    EXPECT_EQ(alerts->shown()[0].messageText,
              "Importing user data completely overwrites the current user data, preferences and presets!");
    EXPECT_EQ(alerts->shown()[0].informativeText, "Voxtrel will restart during import process");
    EXPECT_EQ(alerts->shown()[0].buttons, (Titles{"Cancel", "OK"}));
    EXPECT_EQ(tree(library() / "Voxtrel"), data);
    EXPECT_EQ(libraryItems(), (std::set<std::string>{"Voxtrel"}));
    EXPECT_TRUE(spawns.spawned.empty());
}

// An exported archive, imported later under a name a shell would read specially, puts back the
// data folder as it was (with its ".nosync" suffix when it had one), tells the engine to quit
// and restarts the application.
TEST_F(UserDataTest, ImportPutsBackAnExportedDataFolderAndRestarts) {
    for (const std::string name : {"Voxtrel", "Voxtrel.nosync"}) {
        SCOPED_TRACE(name);
        fs::remove_all(library());
        resetDataFolderValuesForTesting();
        const auto exported = makeDataFolder(name, "exported");
        ASSERT_EQ(supportFolderName(), name);
        const fs::path archive = home.path() / (kHostileName + ".zip");
        ASSERT_EQ(writeUserDataArchive(archive), std::nullopt);
        EXPECT_EQ(*entriesOf(archive).begin(), name + "/");

        fs::remove_all(library() / name);
        makeDataFolder(name, "changed since");
        writeFile(library() / name / "Presets" / "Newer.plist", "newer");
        engineCalls();
        releaseHandedLocks();

        importFrom(archive);

        const auto& shown = panels->shown().back();
        EXPECT_TRUE(shown.openPanel);
        EXPECT_TRUE(shown.sheet);
        EXPECT_TRUE(shown.canChooseDirectories);
        EXPECT_FALSE(shown.allowsMultipleSelection);
        EXPECT_EQ(shown.prompt, "Import");
        EXPECT_EQ(importArchivePath(), archive.string());
        // The relaunch holds a fresh lock where every copy takes it: in the folder named after
        // the application, with or without the suffix on the data folder.
        auto imported = tree(library() / name);
        imported.erase(kOneCopyLockFile);
        EXPECT_EQ(imported, exported);
        EXPECT_TRUE(fs::exists(library() / "Voxtrel" / kOneCopyLockFile));
        // Nothing else is left in the Library folder.
        EXPECT_EQ(libraryItems(), (std::set<std::string>{name, "Voxtrel"}));
        EXPECT_EQ(engineCalls(), (Titles{"Engine.Quit"}));
        ASSERT_EQ(spawns.spawned.size(), 1u);
        EXPECT_EQ(fs::path(spawns.spawned[0][0]).filename(), "relaunch");
        EXPECT_FALSE(fs::exists(home.path() / "pwned"));
    }
    EXPECT_TRUE(alerts->shown().size() == 2u);  // the two warnings
}

// Whatever the chosen item is, when it cannot take the data folder's place the data folder and
// the Library folder stay as they were, the user is told, and nothing restarts.
TEST_F(UserDataTest, ArchivesThatCannotTakeTheDataFoldersPlaceAreRefused) {
    const auto data = makeDataFolder("Voxtrel", "present");
    const fs::path items = home.path() / "items";
    fs::create_directories(items);
    writeFile(items / "text.zip", "not an archive");
    fs::create_directories(items / "folder.zip" / "Voxtrel");
    {
        ZipBuilder good;
        good.add("Voxtrel/");
        good.add("Voxtrel/Presets/x.plist", "x");
        good.write(items / "good.zip");
        const std::string bytes = readFile(items / "good.zip");
        writeFile(items / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    }
    const auto build = [&](const std::string& file, const std::function<void(ZipBuilder&)>& fill) {
        ZipBuilder zip;
        fill(zip);
        zip.write(items / file);
        return items / file;
    };
    const fs::path cases[] = {
        items / "text.zip",
        items / "folder.zip",
        items / "truncated.zip",
        items / "missing.zip",
        build("other.zip", [](ZipBuilder& z) { z.add("Other/"), z.add("Other/a", "a"); }),
        build("two.zip", [](ZipBuilder& z) { z.add("Voxtrel/a", "a"), z.add("Evil/b", "b"); }),
        build("loose.zip", [](ZipBuilder& z) { z.add("Voxtrel/a", "a"), z.add("stray", "b"); }),
        build("up.zip", [](ZipBuilder& z) { z.add("Voxtrel/a", "a"), z.add("Voxtrel/../escaped", "b"); }),
        build("parent.zip", [](ZipBuilder& z) { z.add("../escaped", "b"); }),
        build("absolute.zip", [](ZipBuilder& z) { z.add("Voxtrel/a", "a"), z.add("/tmp/escaped", "b"); }),
        build("backslash.zip", [](ZipBuilder& z) { z.add("Voxtrel/a", "a"), z.add("Voxtrel\\..\\escaped", "b"); }),
        build("link.zip", [](ZipBuilder& z) { z.add("Voxtrel/a", "a"), z.add("Voxtrel/Presets", "/etc", true); }),
        build("huge.zip",
              [](ZipBuilder& z) {
                  for (int i = 0; i < 8192; ++i) z.add("Voxtrel/" + std::to_string(i), "b", false, 0xfffffff0u);
              }),
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.filename().string());
        const auto alertsBefore = alerts->shown().size();
        importFrom(item);
        ASSERT_EQ(alerts->shown().size(), alertsBefore + 2);  // the warning, then why it failed
        const auto refusal = alerts->shown().back();
        EXPECT_EQ(refusal.messageText, "Error Importing User Data");
        EXPECT_FALSE(refusal.informativeText.value_or("").empty());
        EXPECT_EQ(tree(library() / "Voxtrel"), data);
        EXPECT_EQ(libraryItems(), (std::set<std::string>{"Voxtrel"}));
        EXPECT_FALSE(fs::exists(home.path() / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
    }
    EXPECT_TRUE(spawns.spawned.empty());
    EXPECT_TRUE(engineCalls().empty());
    EXPECT_FALSE(dataFolderReplaced()) << "a refused archive leaves this run writing its data as before";

    // The well-formed one goes through; from then on this run writes nothing into the folder.
    importFrom(items / "good.zip");
    EXPECT_EQ(readFile(library() / "Voxtrel" / "Presets" / "x.plist"), "x");
    EXPECT_EQ(spawns.spawned.size(), 1u);
    EXPECT_TRUE(dataFolderReplaced());
}

// A lock file in an archive, or a folder or a link named like it, is not imported and is no
// error: the rest of the archive takes the data folder's place.
TEST_F(UserDataTest, AnArchivedLockFileIsLeftOut) {
    makeDataFolder("Voxtrel", "present");
    const std::string lock = std::string("Voxtrel/") + kOneCopyLockFile;
    const std::vector<std::function<void(ZipBuilder&)>> locks = {
        [&](ZipBuilder& z) { z.add(lock, ""); },
        [&](ZipBuilder& z) { z.add(lock + "/"), z.add(lock + "/inside", "x"); },
        [&](ZipBuilder& z) { z.add(lock, "/etc", true); },
    };
    for (std::size_t i = 0; i < locks.size(); ++i) {
        SCOPED_TRACE(i);
        ZipBuilder zip;
        zip.add("Voxtrel/");
        zip.add("Voxtrel/Presets/x.plist", "x");
        locks[i](zip);
        const fs::path archive = home.path() / ("locked-" + std::to_string(i) + ".zip");
        zip.write(archive);
        const auto alertsBefore = alerts->shown().size();
        importFrom(archive);
        EXPECT_EQ(alerts->shown().size(), alertsBefore + 1);  // the warning only
        EXPECT_EQ(readFile(library() / "Voxtrel" / "Presets" / "x.plist"), "x");
        // The relaunch's own lock file is new and empty, not the archive's.
        std::error_code ec;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(library() / lock, ec))) << "a fresh lock file";
        EXPECT_EQ(readFile(library() / lock), "");
        EXPECT_EQ(spawns.spawned.size(), 1u);
        releaseHandedLocks();
    }
}

// The relaunch after an import carries the new data folder's lock, held from before the engine
// is told to quit: a launch in between finds it taken. Once the relaunch lets go, it is free.
TEST_F(UserDataTest, TheImportRelaunchHoldsTheLockForTheNextCopy) {
    makeDataFolder("Voxtrel", "exported");
    const fs::path archive = home.path() / "setup.zip";
    ASSERT_EQ(writeUserDataArchive(archive), std::nullopt);
    importFrom(archive);
    ASSERT_EQ(spawns.spawned.size(), 1u);
    const auto& argv = spawns.spawned[0];
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], std::to_string(::getpid()));
    EXPECT_GT(std::stoi(argv[2]), STDERR_FILENO);

    const fs::path lockFile = library() / "Voxtrel" / kOneCopyLockFile;
    const auto anotherLaunchTakes = [&] {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return taken;
    };
    EXPECT_FALSE(anotherLaunchTakes());
    releaseHandedLocks();
    EXPECT_TRUE(anotherLaunchTakes());
}

// The export's save panel as Qt shows it: a floating file dialog whose parent is the host
// window, which itself stays off the screen, proposing "Voxtrel Settings"; dismissing it closes
// both and writes nothing.
TEST_F(UserDataTest, TheSavePanelShowsOnItsHostWindow) {
    makeDataFolder("Voxtrel", "one");
    appkit::ScopedPanelPresenter qtPanels{std::make_shared<appkit::QtPanelPresenter>()};
    const auto menu = PreferencesPopUp::initWithTitle("");
    menu->exportFullSetup(nullptr);
    QFileDialog* dialog = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!dialog && std::chrono::steady_clock::now() < deadline) {
        mainQueue.pump();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible()) dialog = shown;
        }
    }
    ASSERT_NE(dialog, nullptr) << "the save panel never showed";
    const QWidget* host = menu->exportWindow.get();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(dialog->parentWidget(), host);
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(host->height(), 22);
    EXPECT_TRUE(host->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(widget == dialog || !widget->isVisible()) << "another window shows beside the dialog";
    }
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Export");
    EXPECT_EQ(dialog->defaultSuffix(), "zip");
    const auto folder = std::filesystem::path(VX_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    dialog->grab().toImage().save(QString::fromStdString((folder / "user-data-export-panel.png").string()));

    dialog->reject();
    mainQueue.pump();
    EXPECT_EQ(menu->exportWindow, nullptr);
    EXPECT_TRUE(alerts->shown().empty());
}
