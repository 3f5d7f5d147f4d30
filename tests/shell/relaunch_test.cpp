#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Relaunch.h"
#include "ShellTestSupport.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "shell/OneCopy.h"
#include "tests/support/ScopedHome.h"

using namespace shelltest;
using namespace std::chrono_literals;

TEST(RelaunchArguments, OnlyAPositiveDecimalIsAProcessId) {
    EXPECT_EQ(relaunch::parseProcessIdentifier("1234"), 1234);
    for (const char* text : {"", "0", "-5", "+5", "12a", " 12", "12 ", "0x10", "99999999999999999999"}) {
        EXPECT_EQ(relaunch::parseProcessIdentifier(text), std::nullopt) << '"' << text << '"';
    }
}

namespace {

// A bundle holding the built relaunch program and a stand-in application that notes each pid
// it runs as in Resources/pids.
class RelaunchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = makeBundle(folder_.path(), "Voxtrel", "Voxtrel", VX_RELAUNCH_TEST_APP);
        resources_ = bundle_ / "Contents" / "Resources";
        relaunchProgram_ = resources_ / "relaunch";
        fs::copy_file(VX_RELAUNCH_PROGRAM, relaunchProgram_);
        fs::permissions(relaunchProgram_, fs::perms::owner_all);
        application_ = fs::canonical(bundle_ / "Contents" / "MacOS" / "Voxtrel").string();
    }

    void TearDown() override {
        // Copies started by the relaunch program are not our children.
        for (pid_t pid : startedPids()) {
            if (executableOf(pid).starts_with(application_)) {
                EXPECT_TRUE(endDetached(pid));
            }
        }
    }

    std::vector<pid_t> startedPids() const {
        std::ifstream in(resources_ / "pids");
        std::vector<pid_t> pids;
        for (pid_t pid; in >> pid;) pids.push_back(pid);
        return pids;
    }

    bool waitForStarts(std::size_t count) const {
        return vxtest::pollUntil([&] { return startedPids().size() >= count; }, 10s);
    }

    std::optional<int> runRelaunch(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{relaunchProgram_.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return fnd::runProcess(argv);
    }

    TempFolder folder_;
    fs::path bundle_, resources_, relaunchProgram_;
    std::string application_;
};

}  // namespace

TEST_F(RelaunchProgram, EndsTheApplicationAndStartsItAgain) {
    auto app = vxtest::ChildProcess::start({application_});
    ASSERT_TRUE(app);
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_EQ(runRelaunch({std::to_string(app->pid())}), 0);
    EXPECT_FALSE(app->running());  // ended on SIGTERM before the new one started
    ASSERT_TRUE(waitForStarts(2));
    const pid_t second = startedPids()[1];
    EXPECT_NE(second, app->pid());
    EXPECT_EQ(executableOf(second), application_);

    // An update replaces the executable while the application runs: it is still the application.
    const fs::path replacement = resources_ / "new";
    fs::copy_file(VX_RELAUNCH_TEST_APP, replacement);
    fs::rename(replacement, application_);
    EXPECT_EQ(runRelaunch({std::to_string(second)}), 0);
    ASSERT_TRUE(waitForStarts(3));
    EXPECT_TRUE(waitUntilGone(second));
}

TEST_F(RelaunchProgram, AProcessAlreadyGoneJustStartsTheApplication) {
    auto ended = vxtest::ChildProcess::start({"true"});
    ASSERT_TRUE(ended);
    const pid_t pid = ended->pid();
    ASSERT_EQ(ended->wait(10s), 0);
    EXPECT_EQ(runRelaunch({std::to_string(pid)}), 0);
    EXPECT_TRUE(waitForStarts(1));
}

TEST_F(RelaunchProgram, RefusesAnotherProgramsProcessAndBadArguments) {
    auto other = vxtest::ChildProcess::start({"sleep", "60"});
    ASSERT_TRUE(other);
    EXPECT_EQ(runRelaunch({std::to_string(other->pid())}), 1);
    EXPECT_EQ(runRelaunch({std::to_string(getpid())}), 1);
    EXPECT_EQ(runRelaunch({"1"}), 1);
    EXPECT_EQ(runRelaunch({}), 1);
    EXPECT_EQ(runRelaunch({"12a"}), 1);
    EXPECT_EQ(runRelaunch({"1", "2"}), 1);
    EXPECT_TRUE(other->running());
    EXPECT_TRUE(startedPids().empty());
}

TEST_F(RelaunchProgram, StartsNothingWhileTheApplicationWillNotEnd) {
    std::ofstream(resources_ / "ignore-term").put('\n');
    auto stubborn = vxtest::ChildProcess::start({application_});
    ASSERT_TRUE(stubborn);
    ASSERT_TRUE(waitForStarts(1));
    std::ostringstream errors;
    EXPECT_EQ(relaunch::run({std::to_string(stubborn->pid())}, {bundle_, 0.3}, errors), 1);
    EXPECT_NE(errors.str().find("not starting a second copy"), std::string::npos) << errors.str();
    EXPECT_TRUE(stubborn->running());
    EXPECT_EQ(startedPids().size(), 1u);
    stubborn->stop(50ms);
}

// A lock descriptor given to the relaunch goes on to the copy it starts: once the old copy and
// the relaunch have let go of theirs, another launch still finds the lock taken, until the new
// copy ends. A descriptor that is not open is refused.
TEST_F(RelaunchProgram, HandsTheLockOnToTheCopyItStarts) {
    auto app = vxtest::ChildProcess::start({application_});
    ASSERT_TRUE(app);
    ASSERT_TRUE(waitForStarts(1));
    const fs::path lockFile = folder_.path() / "lock";
    const auto takenByAnother = [&] {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        return !free;
    };
    // Not closed on exec: the relaunch inherits it, as from the application.
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(runRelaunch({std::to_string(app->pid()), std::to_string(lock)}), 0);
    ASSERT_TRUE(waitForStarts(2));
    ::close(lock);
    EXPECT_TRUE(takenByAnother());
    const pid_t second = startedPids()[1];
    EXPECT_TRUE(endDetached(second));
    EXPECT_FALSE(takenByAnother());

    EXPECT_EQ(runRelaunch({std::to_string(second), "987"}), 1);
    EXPECT_EQ(runRelaunch({std::to_string(second), "2"}), 1);
    EXPECT_EQ(startedPids().size(), 2u);
}

// The lock an import takes for the relaunch, and the next copy taking it on: only a descriptor
// that is the data folder's lock file is taken, and the environment forgets it either way.
TEST(HandedOverLock, OnlyTheDataFoldersLockIsTakenOn) {
    vxtest::ScopedHome home;
    fnd::Bundle::setMainBundlePath(makeBundle(home.path() / "Applications", "Voxtrel", "Voxtrel", {}));
    resetDataFolderValuesForTesting();
    const auto handOver = [](const std::string& text) {
        ::setenv(relaunch::kHandedOverLockVariable, text.c_str(), 1);
        const bool taken = adoptHandedOverLock();
        EXPECT_EQ(std::getenv(relaunch::kHandedOverLockVariable), nullptr);
        return taken;
    };
    EXPECT_FALSE(adoptHandedOverLock());

    const int lock = takeDataFolderLockForRelaunch();
    ASSERT_GT(lock, STDERR_FILENO);
    const fs::path lockFile = home.library() / "Voxtrel" / kOneCopyLockFile;
    const int another = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(::flock(another, LOCK_EX | LOCK_NB), 0) << "a launch in between finds it taken";
    EXPECT_EQ(takeDataFolderLockForRelaunch(), -1);

    const int other = ::open((home.path() / "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (const std::string& text : {std::to_string(other), std::string("x"), std::string("999"), std::to_string(another)}) {
        SCOPED_TRACE(text);
        // The descriptor of another file, none, or the file without its lock.
        EXPECT_FALSE(handOver(text));
    }
    EXPECT_TRUE(handOver(std::to_string(lock)));
    EXPECT_NE(::fcntl(lock, F_GETFD) & FD_CLOEXEC, 0);
    for (const int fd : {lock, another, other}) ::close(fd);
    resetDataFolderValuesForTesting();
}
