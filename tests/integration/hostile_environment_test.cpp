// The built application against hostile data and surroundings, one process per case: a fresh
// home, a runtime folder of its own and the offscreen platform (no case needs a tray), every
// process started here ended by its pid. Each table sets up a file or folder, launches, and
// checks what must hold afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/support/XDesktop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Launches and start-up under a loaded machine take their time; every wait is a bounded poll.
constexpr auto kLaunchBound = 60s;
constexpr auto kEndBound = 20s;
// What a later launch may take at most behind a copy that does not answer. Its own wait is bounded
// at 900 ms; the rest is starting a process, which twenty sanitized launches at once on a loaded
// machine can stretch to many seconds. Without that wait's bound such a launch never ends at all.
constexpr auto kLaterLaunchBound = 60s;

// Printed once the status item is set up: with no tray the main window opens instead.
constexpr const char* kLaunched = "setupStatusBarItem: the desktop has no system tray";
constexpr const char* kNotAnswering = "Voxtrel is already running but not answering";
const fs::path kTwoPresets = fs::path(VX_SOURCE_DIR) / "tests" / "integration" / "fixtures" / "two_presets";

// Whether anything is there, a link loop included.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}


// One launch of the built application, its output in files of its own.
class Launch {
public:
    Launch(const fs::path& executable, const std::vector<std::string>& env, const fs::path& logs, const std::string& name)
        : stdout_(logs / (name + ".out")), stderr_(logs / (name + ".err")) {
        const int out = ::open(stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (auto child = vxtest::ChildProcess::start({executable.string()}, env, out, err)) process_ = std::move(*child);
        ::close(out);
        ::close(err);
    }
    ~Launch() { end(); }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    bool started() const { return process_.pid() > 0; }
    bool running() { return process_.running(); }
    pid_t pid() const { return process_.pid(); }
    std::string output() const { return readText(stdout_) + readText(stderr_); }
    bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }
    bool waitFor(const std::string& text, std::chrono::milliseconds bound = kLaunchBound) {
        return vxtest::pollUntil([&] { return printed(text) || !process_.running(); }, bound) && printed(text);
    }
    // The exit status once it ended by itself within the bound; none after a signal or the bound.
    std::optional<int> wait(std::chrono::milliseconds bound = kEndBound) { return process_.wait(bound); }
    // SIGTERM, as a logout sends it, and the status it then ends with.
    std::optional<int> terminate() {
        engines_ = vxtest::childrenOf(pid());
        ::kill(pid(), SIGTERM);
        return wait();
    }
    void end() {
        if (started() && engines_.empty()) engines_ = vxtest::childrenOf(pid());
        process_.stop();
        for (const pid_t engine : engines_) ::kill(engine, SIGKILL);
        engines_.clear();
    }

private:
    fs::path stdout_, stderr_;
    vxtest::ChildProcess process_;
    std::vector<pid_t> engines_;
};

class HostileEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(library());
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(logs());
    }

    fs::path home() const { return root_.path() / "home"; }
    fs::path library() const { return home() / ".local" / "share"; }
    fs::path dataFolder() const { return library() / "Voxtrel"; }
    fs::path settingsFile() const { return dataFolder() / "Settings" / "Voxtrel Defaults.plist"; }
    fs::path runtime() const { return root_.path() / "runtime"; }
    fs::path installedPlugIn() const { return library() / "Audio" / "Plug-Ins" / "HAL" / "Voxtrel Driver.driver"; }
    fs::path logs() const { return root_.path() / "logs"; }

    std::vector<std::string> environment() const {
        return {"HOME=" + home().string(),
                "XDG_DATA_HOME=" + library().string(),
                "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                "XDG_DOCUMENTS_DIR=" + (home() / "Documents").string(),
                "XDG_RUNTIME_DIR=" + runtime().string(),
                "QT_QPA_PLATFORM=offscreen",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_.path() / "no-bus").string()};
    }

    std::unique_ptr<Launch> launch(const std::string& name, const fs::path& executable = VX_APP_EXECUTABLE) {
        auto started = std::make_unique<Launch>(executable, environment(), logs(), name);
        EXPECT_TRUE(started->started()) << executable;
        return started;
    }

    vxtest::TempFolder root_{"vx-hostile"};
};

}  // namespace

// A settings file that holds no settings is moved aside whole, before any write at launch, and
// the defaults go into a new file.
TEST_F(HostileEnvironment, AnUnreadableSettingsFileIsMovedAsideWithItsBytes) {
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<array>";
    std::string manyKeys = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i <= 1 << 16; ++i) manyKeys += "<key>k" + std::to_string(i) + "</key><true/>";
    manyKeys += "</dict></plist>";
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Theme</key><str"},
        {"random", std::string("\x93\x11\xfe\x00\x42\x17\xaa", 7)},
        {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
        {"deeply nested", "<plist version=\"1.0\">" + nested + "</plist>"},
        {"too many keys", manyKeys},
    };
    for (const auto& [what, content] : cases) {
        fs::remove_all(dataFolder());
        writeText(settingsFile(), content);
        auto app = launch(std::string("settings-") + what);
        ASSERT_TRUE(app->waitFor(kLaunched)) << what << "\n" << app->output();
        EXPECT_EQ(app->terminate(), 0) << what << "\n" << app->output();
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
            if (entry.path().filename().string().starts_with("Voxtrel Defaults.plist.unreadable-")) aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u) << what << "\n" << app->output();
        EXPECT_EQ(readText(aside[0]), content) << what;
        EXPECT_TRUE(app->printed(aside[0].string())) << what << "\n" << app->output();
        EXPECT_NE(readText(settingsFile()).find("<dict>"), std::string::npos) << what;
    }
}

// A folder of the data folder that cannot be used: an alert and a line naming the path and the
// reason, then status 1 (no abort, no core) and nothing written. The alert is closed by SIGTERM,
// as nobody answers it here.
TEST_F(HostileEnvironment, ABrokenDataFolderEndsTheLaunchCleanly) {
    struct Case {
        const char* what;
        const char* folder;
        bool loop;  // a symbolic link to itself, else a plain file
    };
    for (const Case& c : {Case{"plain file at Presets", "Presets", false}, Case{"link loop at Settings", "Settings", true},
                          Case{"plain file at Themes", "Themes", false}, Case{"link loop at Presets", "Presets", true}}) {
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder());
        const fs::path broken = dataFolder() / c.folder;
        if (c.loop) {
            fs::create_directory_symlink(c.folder, broken);
        } else {
            writeText(broken, "in the way");
        }
        auto app = launch(std::string("folder-") + c.folder + (c.loop ? "-loop" : "-file"));
        ASSERT_TRUE(app->waitFor("Fatal error: Error creating directory: " + broken.string() + ": ")) << c.what << "\n" << app->output();
        std::optional<int> status = app->wait(2s);  // the alert waits for an answer
        if (!status) status = app->terminate();
        EXPECT_EQ(status, 1) << c.what << "\n" << app->output();
        EXPECT_FALSE(present(settingsFile())) << c.what;
        EXPECT_FALSE(present(dataFolder() / "Presets" / "Default Preset.plist")) << c.what;
    }
}

// A Themes folder that breaks while the application runs costs the theme at quit, never the
// presets or the settings.
TEST_F(HostileEnvironment, AQuitWithABrokenThemesFolderStillStoresThePresets) {
    fs::copy(kTwoPresets, dataFolder(), fs::copy_options::recursive);
    auto app = launch("themes-at-quit");
    ASSERT_TRUE(app->waitFor(kLaunched)) << app->output();
    // The status line comes before the presets are read; the plug-in put in place comes after
    // they were, and breaking the folders earlier would race the launch.
    ASSERT_TRUE(vxtest::pollUntil([&] { return fs::exists(installedPlugIn()) || !app->running(); }, kLaunchBound))
        << app->output();
    ASSERT_TRUE(fs::exists(installedPlugIn())) << app->output();
    fs::remove_all(dataFolder() / "Themes");
    writeText(dataFolder() / "Themes", "in the way");
    fs::remove_all(dataFolder() / "Presets");
    fs::remove(settingsFile());
    EXPECT_EQ(app->terminate(), 0) << app->output();
    // Termination stores every preset, as a quit does.
    const auto stored = fs::exists(dataFolder() / "Presets")
                            ? std::distance(fs::directory_iterator(dataFolder() / "Presets"), fs::directory_iterator())
                            : 0;
    EXPECT_EQ(stored, 2) << app->output();
    EXPECT_TRUE(fs::exists(settingsFile())) << app->output();
    EXPECT_TRUE(app->printed("Error creating directory: " + (dataFolder() / "Themes").string())) << app->output();
}

// A chosen theme too large to read is left out with a line naming it; the run uses the shipped
// theme and the file stays as it was.
TEST_F(HostileEnvironment, AThemeTooLargeToReadIsLeftAsItIs) {
    std::string theme = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i <= 1 << 16; ++i) theme += "<key>Element " + std::to_string(i) + "</key><dict/>";
    theme += "</dict></plist>";
    const fs::path file = dataFolder() / "Themes" / "Huge.plist";
    writeText(file, theme);
    writeText(settingsFile(),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Theme</key><string>Huge</string></dict></plist>");
    auto app = launch("huge-theme");
    ASSERT_TRUE(app->waitFor(kLaunched)) << app->output();
    EXPECT_EQ(app->terminate(), 0) << app->output();
    EXPECT_EQ(readText(file), theme);
    EXPECT_TRUE(app->printed(file.string() + " is not a readable theme")) << app->output();
    EXPECT_TRUE(fs::exists(dataFolder() / "Themes" / "Modern.plist"));
}

// Twenty launches behind a stopped first copy each end within the bound, with status 1 and the
// reason; the first copy, once going again, still hands over.
TEST_F(HostileEnvironment, LaterLaunchesBehindAStoppedFirstCopyEndWithinTheBound) {
    auto first = launch("first");
    ASSERT_TRUE(first->waitFor(kLaunched)) << first->output();
    ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
    std::vector<std::unique_ptr<Launch>> later;
    for (int i = 0; i < 20; ++i) later.push_back(launch("later-" + std::to_string(i)));
    for (std::size_t i = 0; i < later.size(); ++i) {
        EXPECT_EQ(later[i]->wait(kLaterLaunchBound), 1) << i << "\n" << later[i]->output();
        EXPECT_TRUE(later[i]->printed(kNotAnswering)) << i << "\n" << later[i]->output();
    }
    ::kill(first->pid(), SIGCONT);
    auto again = launch("again");
    EXPECT_EQ(again->wait(kLaterLaunchBound), 0) << again->output();
    EXPECT_TRUE(again->printed("single instance: handed over to the running copy")) << again->output();
}

// A runtime folder that cannot be used starts no second copy: the lock in the data folder decides,
// and a later launch that cannot reach the first says so and ends.
TEST_F(HostileEnvironment, AHostileRuntimeFolderStartsNoSecondCopy) {
    const fs::path folder = runtime() / "voxtrel";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a link to another folder", [&] { fs::create_directory_symlink(root_.path(), folder); }},
        {"a plain file", [&] { writeText(folder, "in the way"); }},
        {"another user's folder", [&] {
             fs::create_directories(folder);
             // Only root can give a folder away; another user's folder then stays out of the table.
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const auto& [what, makeHostile] : cases) {
        fs::remove_all(folder);
        makeHostile();
        if (std::string(what) == "another user's folder" && ::geteuid() != 0) continue;
        auto first = launch(std::string("runtime-first-") + what);
        ASSERT_TRUE(first->waitFor(kLaunched)) << what << "\n" << first->output();
        EXPECT_TRUE(first->printed("later launches cannot reach this copy")) << what << "\n" << first->output();
        auto second = launch(std::string("runtime-second-") + what);
        EXPECT_EQ(second->wait(kLaterLaunchBound), 1) << what << "\n" << second->output();
        EXPECT_TRUE(second->printed(kNotAnswering)) << what << "\n" << second->output();
        EXPECT_FALSE(second->printed(kLaunched)) << what;
        EXPECT_EQ(first->terminate(), 0) << what << "\n" << first->output();
    }
}

// A bundle without its status image, or under a path that is no UTF-8, starts with a drawn glyph.
TEST_F(HostileEnvironment, AMissingStatusImageNeverCrashesTheStart) {
    const fs::path built = fs::path(VX_APP_EXECUTABLE).parent_path().parent_path().parent_path();
    const std::pair<const char*, fs::path> cases[] = {
        {"no statusImage.png", root_.path() / "plain" / "Voxtrel.app"},
        {"a path that is no UTF-8", root_.path() / "caf\xe9" / "Voxtrel.app"},
    };
    for (const auto& [what, bundle] : cases) {
        fs::create_directories(bundle.parent_path());
        fs::copy(built, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (std::string(what) == "no statusImage.png") fs::remove(bundle / "Contents" / "Resources" / "statusImage.png");
        auto app = launch(std::string("image-") + (bundle.parent_path().filename() == "plain" ? "missing" : "bytes"),
                          bundle / "Contents" / "MacOS" / "Voxtrel");
        ASSERT_TRUE(app->waitFor(kLaunched)) << what << "\n" << app->output();
        EXPECT_EQ(app->terminate(), 0) << what << "\n" << app->output();
        if (std::string(what) == "no statusImage.png") {
            EXPECT_TRUE(app->printed("it shows a drawn glyph instead")) << app->output();
        }
        fs::remove_all(dataFolder());
    }
}

// SIGTERM while the recovery question shows closes it unanswered: the backup stays for the next
// start.
TEST_F(HostileEnvironment, TerminationDuringTheRecoveryQuestionKeepsTheBackup) {
    fs::copy(kTwoPresets, dataFolder(), fs::copy_options::recursive);
    const fs::path backup = dataFolder() / "Presets" / ".v7";
    const std::string preset = readText(dataFolder() / "Presets" / "Morning.plist");
    ASSERT_FALSE(preset.empty());
    writeText(backup / "Recovered.plist", preset);
    auto app = launch("recovery");
    ASSERT_TRUE(app->waitFor(kLaunched)) << app->output();
    // The question comes right after the status item; a signal that comes first is handled once
    // the question's event loop runs, so either way the question is what it closes.
    std::this_thread::sleep_for(1s);
    app->terminate();
    EXPECT_TRUE(app->printed("The recovery question was not answered")) << app->output();
    EXPECT_EQ(readText(backup / "Recovered.plist"), preset);
}
