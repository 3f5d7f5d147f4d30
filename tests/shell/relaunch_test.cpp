#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Relaunch.h"
#include "ShellTestSupport.h"
#include "platform/foundation/Process.h"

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
