// The built application as a person starts it: offscreen, in a home folder of its own, it
// installs the plug-in, connects to its engine and, asked to end by SIGTERM, saves its settings
// and ends with status 0, its engine with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "engine-standin/ReceiveLog.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "tests/integration/IntegrationSupport.h"
#include "tests/support/ScopedHome.h"
#include "tests/support/XDesktop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kEngineExecutable = "com.quillmere.Voxtrel-Engine";

// The first child process of pid that runs the engine; 0 while there is none. Each thread lists
// the children it started.
pid_t engineChildOf(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).filename() == kEngineExecutable) return child;
        }
    }
    return 0;
}

// The whole file, or nothing while it does not exist.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bounded wait until a process that is no child of ours has ended.
bool endsWithin(pid_t pid, std::chrono::milliseconds bound) {
    return vxtest::pollUntil([&] { return ::kill(pid, 0) != 0; }, bound);
}

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ApplicationExecutable, StartsOffscreenConnectsAndEndsOnSigtermWithItsSettingsSaved) {
    vxtest::ScopedHome home;
    integration::ScopedRuntimeFolder runtime;
    ScopedVariable offscreen("QT_QPA_PLATFORM", "offscreen");
    const fs::path data = home.library() / "Voxtrel";
    const fs::path settings = data / "Settings" / "Voxtrel Defaults.plist";
    // What the engine receives: its process starts during the launch, the connection comes at its end.
    const fs::path received = home.library() / "engine-received.log";
    ScopedVariable record(engine::kReceiveLogVariable, received.c_str());

    const auto launched = fnd::spawnProcess({std::string(VX_BUNDLE_DIR) + "/Contents/MacOS/Voxtrel"});
    ASSERT_TRUE(launched.error.empty()) << launched.error;
    const pid_t app = launched.pid;
    pid_t engine = 0;
    const bool started = vxtest::pollUntil(
        [&] {
            engine = engineChildOf(app);
            return engine != 0 && fs::exists(data / "Presets" / "Default Preset.plist") &&
                   readText(received).find("setProcessPresetWithPreset:") != std::string::npos;
        },
        60s);
    EXPECT_TRUE(started) << "the application never connected to its engine";
    EXPECT_TRUE(fs::exists(home.library() / "Audio" / "Plug-Ins" / "HAL" / "Voxtrel Driver.driver"));

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    int status = 0;
    const bool ended = vxtest::pollUntil([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s);
    if (!ended) {
        ::kill(app, SIGKILL);
        ::waitpid(app, &status, 0);
    }
    ASSERT_TRUE(ended) << "SIGTERM did not end the application";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (engine != 0) {
        EXPECT_TRUE(endsWithin(engine, 30s)) << "the engine outlived the application";
    }

    const auto saved = fnd::readPropertyListFile(settings);
    ASSERT_TRUE(saved && saved->dictionary());
    EXPECT_EQ(*saved->find("FirstLaunchCheck"), fnd::Value(true));
    const auto version = fnd::Bundle(VX_BUNDLE_DIR).infoString("CFBundleVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(*saved->find("LastLoadedVersion"), fnd::Value(buildNumberFromVersion(*version)));
    const fnd::Value* last = saved->find("lastLoadedPreset");
    ASSERT_NE(last, nullptr) << "the settings were saved at the end";
    EXPECT_EQ(*last, fnd::Value("Default Preset"));
}

}  // namespace
