// The driver check against a simulated server without plug-ins: a fixture device stands for
// the plug-in's, an application bundle of the test's own ships a small plug-in bundle, and the
// process clock is a fake one that the tests advance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/Alerts.h"
#include "devices/DevicesNeighbours.h"
#include "devices/DeviceLookups.h"
#include "devices/SpawnedEngines.h"
#include "devices/VXDriverManager.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "tests/devices/DeviceTestSupport.h"

namespace fs = std::filesystem;
using devicetest::device;

namespace {

constexpr const char* kFailedText =
    "alert Driver intallation failed / Voxtrel cannot run without the driver and must terminate. \\[Quit\\]";

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string infoPlist(const std::string& versionEntry) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>CFBundleIdentifier</key><string>com.quillmere.voxtrel.driver</string>" +
           versionEntry + "</dict></plist>";
}

std::string version(const std::string& v) { return "<key>CFBundleVersion</key><string>" + v + "</string>"; }

// Every entry of a tree by relative path: "d" for a folder, "l:<target>" for a link, else the
// file's bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            entries[name] = "l:" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[name] = "d";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return entries;
}

// Whatever an installation left beside the installed bundle's place.
std::vector<std::string> pluginFolderEntries() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(installedDriverPath().parent_path(), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CountingAuthorizer final : public DriverInstallAuthorizer {
public:
    explicit CountingAuthorizer(bool grants) : grants_(grants) {}
    bool authorize() override {
        ++asked;
        return grants_;
    }
    int asked = 0;

private:
    bool grants_;
};

// Shows an alert on standard error with a word on what the plug-in folder holds, so that a death
// test sees both.
class FolderPrintingPresenter final : public appkit::AlertPresenter {
public:
    appkit::ModalResponse runModal(const appkit::Alert& alert) override {
        std::string buttons;
        for (const auto& b : alert.buttons) buttons += "[" + b + "]";
        std::string folder;
        for (const auto& name : pluginFolderEntries()) folder += " " + name;
        std::fprintf(stderr, "alert %s / %s %s\nplug-in folder:%s\n", alert.messageText.c_str(),
                     alert.informativeText.value_or("").c_str(), buttons.c_str(), folder.c_str());
        return appkit::kAlertFirstButtonReturn;
    }
};

class DriverCheckTest : public ::testing::Test {
protected:
    DriverCheckTest() : server_(world()) {}

    void SetUp() override {
        previousBundle_ = fnd::Bundle::main().bundlePath();
        // Characters a shell would act on, in every folder name on the way.
        app_ = data_.path() / "Apps 'q' \"dq\" $(touch pwned) `x` ;&|.app";
        shipped_ = app_ / "Contents/Resources/Voxtrel Driver.driver";
        writeFile(shipped_ / "Contents/Info.plist", infoPlist(version("2.0")));
        writeFile(shipped_ / "Contents/MacOS/Voxtrel Driver.so", std::string("\x7f" "ELF\0code", 9));
        writeFile(shipped_ / "Contents/Resources/DeviceIcon.icns", "icon");
        fs::create_directory_symlink("MacOS", shipped_ / "Contents/Current");
        fnd::Bundle::setMainBundlePath(app_);
        VXDriverManager::shared().setAuthorizer(authorizer_);
    }
    void TearDown() override {
        VXDriverManager::shared().setAuthorizer(nullptr);
        fnd::Bundle::setMainBundlePath(previousBundle_);
    }

    static ca::HardwareConfiguration world() {
        ca::HardwareConfiguration c;
        c.devices = {devicetest::builtInSpeaker()};
        return c;
    }
    void addEngineDevice() { ASSERT_TRUE(server_.hardware().addDevice(device("VoxtrelEngine:0", {2}, {2}))); }
    void install(const std::string& v) {
        writeFile(installedDriverPath() / "Contents/Info.plist", infoPlist(version(v)));
        writeFile(installedDriverPath() / "Contents/stale", "from the old version");
    }
    // Found in the device list, so that only the check's own looks translate a UID.
    ca::AudioObjectID speakerID() {
        const auto ids = allDeviceIDs();
        const auto it = std::find_if(ids.begin(), ids.end(), [](ca::AudioObjectID id) { return uidForDeviceID(id) == "builtin"; });
        return it == ids.end() ? 0 : *it;
    }
    // Looks for the device made so far: each has the audio system translate the device's UID.
    std::size_t looks() { return server_.server().callCount(ca::kAudioHardwarePropertyTranslateUIDToDevice); }
    // Lets the looks run, a second of the fake clock at a time, until the condition holds.
    bool runLooksUntil(const std::function<bool()>& condition) {
        return devicetest::eventually([&] {
            queue_.pump();
            if (condition()) return true;
            queue_.advance(kSecond);
            return condition();
        });
    }
    DriverReadyCompletion recorder() {
        return [this](bool found) {
            onMainQueue_.push_back(fnd::DispatchQueue::main().isCurrent());
            results_.push_back(found);
        };
    }

    static constexpr double kSecond = 1.0;
    devicetest::ScopedDataFolder data_;
    fnd::ScopedTestMainQueue queue_;
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
    ca::ScopedSimulatedAudioServer server_;
    std::shared_ptr<CountingAuthorizer> authorizer_ = std::make_shared<CountingAuthorizer>(true);
    fs::path previousBundle_, app_, shipped_;
    std::vector<bool> results_;
    std::vector<bool> onMainQueue_;
};

TEST_F(DriverCheckTest, SameVersionWithTheDevicePresentIsReadyAtOnce) {
    install("2.0");
    addEngineDevice();
    const auto speaker = speakerID();
    VXDriverManager::shared().installDriverIfNeeded(recorder());
    EXPECT_EQ(results_, std::vector<bool>{true});
    EXPECT_EQ(authorizer_->asked, 0);
    EXPECT_TRUE(fs::exists(installedDriverPath() / "Contents/stale")) << "nothing reinstalled";
    EXPECT_EQ(speakerID(), speaker) << "the server was not restarted";
}

TEST_F(DriverCheckTest, ADifferentVersionIsReinstalledAndTheDeviceFoundOnALaterLook) {
    install("1.0");
    const auto speaker = speakerID();
    server_.server().resetCallCounts();
    VXDriverManager::shared().installDriverIfNeeded(recorder());
    EXPECT_TRUE(results_.empty());
    EXPECT_EQ(authorizer_->asked, 1);
    // The shipped tree, byte for byte and links as links, and nothing left beside it.
    EXPECT_EQ(tree(installedDriverPath()), tree(shipped_));
    EXPECT_EQ(pluginFolderEntries(), std::vector<std::string>{"Voxtrel Driver.driver"});
    EXPECT_NE(speakerID(), speaker) << "the server was restarted";

    // The device comes only once the third look has answered and the fourth waits for its
    // second: a look already counted may not have read the device list yet.
    ASSERT_TRUE(runLooksUntil([&] { return looks() >= 3 && queue_.fakeClock().waitingTimers() > 0; }));
    EXPECT_EQ(looks(), 3u);
    EXPECT_TRUE(results_.empty());
    addEngineDevice();
    ASSERT_TRUE(runLooksUntil([&] { return !results_.empty(); }));
    EXPECT_EQ(results_, std::vector<bool>{true});
    EXPECT_EQ(onMainQueue_, std::vector<bool>{true});
    EXPECT_EQ(looks(), 5u) << "three looks without the device, the one that found it, the last on the main queue";
}

TEST_F(DriverCheckTest, SameVersionWithoutTheDeviceIsReinstalledThenGivenUpAfterTheLastLook) {
    install("2.0");
    server_.server().resetCallCounts();
    const double start = queue_.fakeClock().now();
    VXDriverManager::shared().installDriverIfNeeded(recorder());
    EXPECT_EQ(authorizer_->asked, 1);
    EXPECT_FALSE(fs::exists(installedDriverPath() / "Contents/stale"));
    ASSERT_TRUE(runLooksUntil([&] { return !results_.empty(); }));
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_EQ(looks(), 23u) << "the check's own look, 21 while waiting, then one on the main queue";
    EXPECT_GE(queue_.fakeClock().now() - start, 20.0);
    queue_.advance(60);
    EXPECT_EQ(results_.size(), 1u);
}

TEST_F(DriverCheckTest, ReadsTheInstalledVersion) {
    EXPECT_EQ(KextManager::shared().readDriverVersion(), "Couldn't get version");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {infoPlist(version("3.1")), "3.1"},
        {infoPlist("<key>CFBundleVersion</key><integer>3</integer>"), "Couldn't get version"},
        {infoPlist(""), "Couldn't get version"},
        {R"(<?xml version="1.0"?><plist version="1.0"><array><string>3.1</string></array></plist>)",
         "Couldn't get version"},
        {"<plist><dict><key>CFBundleVersion", "Couldn't get version"},
    };
    for (const auto& [info, expected] : cases) {
        writeFile(installedDriverPath() / "Contents/Info.plist", info);
        EXPECT_EQ(KextManager::shared().readDriverVersion(), expected) << info;
    }
}

// The installation fails, and the program ends with the alert, without a bundle or a temporary
// copy left in the plug-in folder.
class DriverCheckDeathTest : public DriverCheckTest {
protected:
    // The ended process runs no destructors: its quit sequence takes its folder away, then returns.
    std::function<void(const std::string&)> removeDataFolder() {
        return [folder = data_.path()](const std::string&) { fs::remove_all(folder); };
    }

    void expectInstallationFails(const std::function<void()>& arrange, const std::string& folderAfter) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                appkit::setAlertPresenter(std::make_shared<FolderPrintingPresenter>());
                devicesNeighbours().quitApplication = removeDataFolder();
                arrange();
                VXDriverManager::shared().installDriverIfNeeded(recorder());
                std::fprintf(stderr, "returned\n");
            },
            testing::ExitedWithCode(255), std::string(kFailedText) + "\nplug-in folder:" + folderAfter + "\n$");
    }
};

TEST_F(DriverCheckDeathTest, EndsTheProgramWhenTheInstallationCannotBeDone) {
    // The password dialog is cancelled: the installed bundle is left alone.
    expectInstallationFails(
        [&] {
            install("1.0");
            VXDriverManager::shared().setAuthorizer(std::make_shared<CountingAuthorizer>(false));
        },
        " Voxtrel Driver.driver");
    // The shipped bundle is missing, or its version is no text.
    expectInstallationFails([&] { fs::remove_all(shipped_); }, "");
    expectInstallationFails(
        [&] { writeFile(shipped_ / "Contents/Info.plist", infoPlist("<key>CFBundleVersion</key><real>2</real>")); },
        "");
    // Links that lead out of the shipped bundle refuse the copy as a whole.
    expectInstallationFails([&] { fs::create_symlink("../../../../..", shipped_ / "Contents/Up"); }, "");
    expectInstallationFails([&] { fs::create_symlink("/etc/passwd", shipped_ / "Contents/Resources/Abs"); }, "");
    expectInstallationFails(
        [&] {
            // Inside as written, outside once "Here" is followed.
            fs::create_directory_symlink(".", shipped_ / "Contents/Here");
            fs::create_symlink("Here/Here/../..", shipped_ / "Contents/Sly");
        },
        "");
}

TEST_F(DriverCheckDeathTest, DriverNotReadyEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            appkit::setAlertPresenter(std::make_shared<FolderPrintingPresenter>());
            devicesNeighbours().quitApplication = removeDataFolder();
            onDriverReady(false);
        },
        testing::ExitedWithCode(255), std::string(kFailedText) + "\n");
}

TEST(DriverReady, RunsTheStartUpsAction) {
    int ran = 0;
    devicesNeighbours().driverReady = [&] { ++ran; };
    onDriverReady(true);
    devicesNeighbours().driverReady = nullptr;
    onDriverReady(true);
    EXPECT_EQ(ran, 1);
}

// Whether a child of ours is still running (not ended), without reaping it.
bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

TEST(KillRunningEngines, EndsOnlyTheEnginesOurConnectionSpawned) {
    const pid_t engine = fnd::spawnProcess({"sleep", "600"}).pid;
    const pid_t other = fnd::spawnProcess({"sleep", "600"}).pid;
    const pid_t reaped = fnd::spawnProcess({"true"}).pid;
    ASSERT_GT(engine, 0);
    ASSERT_GT(other, 0);
    ASSERT_GT(reaped, 0);
    int status = 0;
    ASSERT_EQ(waitpid(reaped, &status, 0), reaped);
    recordSpawnedEngine(engine);
    recordSpawnedEngine(reaped);  // its pid may name another process by now: never signalled

    killRunningEngines();
    const bool ended = devicetest::eventually([&] { return waitpid(engine, &status, WNOHANG) == engine; });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(running(other));
    EXPECT_TRUE(spawnedEngines().empty());

    for (pid_t child : ended ? std::vector<pid_t>{other} : std::vector<pid_t>{engine, other}) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
}

}  // namespace
