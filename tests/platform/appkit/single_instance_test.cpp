// One copy per user: the first copy holds the name in the private runtime folder, a later launch
// hands over (the first shows its window) and a socket left by a dead copy is replaced; requests
// that are not the one request change nothing.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "platform/appkit/SingleInstance.h"
#include "platform/mach/Bootstrap.h"
#include "platform/mach/Port.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr const char* kName = "com.example.instance-test";

class SingleInstance : public ::testing::Test {
protected:
    SingleInstance() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    ~SingleInstance() override {
        if (previous_) {
            setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // A later launch, which waits for its answer while this thread runs the event loop.
    appkit::InstanceClaim launchAgain() {
        auto later = std::async(std::launch::async, [] { return appkit::claimSingleInstance(kName, [] {}); });
        while (later.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            QCoreApplication::processEvents();
        }
        return later.get();
    }

    std::string socketPath() const { return *mach::runtimeFolder() + "/" + kName; }

    vxtest::TempFolder runtime_;
    std::optional<std::string> previous_;
    int shows = 0;
};

}  // namespace

TEST_F(SingleInstance, ALaterLaunchHandsOverToTheFirstCopyWhichShowsItsWindow) {
    auto first = appkit::claimSingleInstance(kName, [this] { ++shows; });
    ASSERT_TRUE(first.listener) << first.error;
    EXPECT_FALSE(first.handedOver);
    struct stat folder {};
    ASSERT_EQ(::stat(mach::runtimeFolder()->c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700);

    for (int launch = 1; launch <= 2; ++launch) {
        const auto later = launchAgain();
        EXPECT_TRUE(later.handedOver);
        EXPECT_FALSE(later.listener);
        EXPECT_EQ(later.error, "");
        EXPECT_EQ(shows, launch);
    }

    // The first copy ends: the next launch is the one copy.
    first = appkit::InstanceClaim();
    auto next = appkit::claimSingleInstance(kName, [] {});
    EXPECT_TRUE(next.listener) << next.error;
    EXPECT_FALSE(next.handedOver);
}

TEST_F(SingleInstance, ASocketLeftByADeadCopyIsReplaced) {
    // A copy that died without cleaning up left its socket file, with nothing listening.
    {
        mach::Port dead(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(dead.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath()));
    auto first = appkit::claimSingleInstance(kName, [this] { ++shows; });
    ASSERT_TRUE(first.listener) << first.error;
    EXPECT_TRUE(launchAgain().handedOver);
    EXPECT_EQ(shows, 1);
}

TEST_F(SingleInstance, AnythingButTheRequestShowsNothing) {
    auto first = appkit::claimSingleInstance(kName, [this] { ++shows; });
    ASSERT_TRUE(first.listener) << first.error;
    const std::vector<std::string> requests = {"", "show ", "shown", std::string(64, 's'), std::string("show\0x", 6)};
    for (const std::string& request : requests) {
        mach::Port port = mach::lookUp(kName);
        ASSERT_TRUE(port);
        ASSERT_EQ(mach::sendMessage(port.fd(), request.data(), request.size(), nullptr, 0), 0);
        // The first copy hangs up without an answer.
        char answer[16];
        mach::ReceivedMessage received;
        while ((received = mach::receiveMessage(port.fd(), answer, sizeof answer, 0)).error == ETIMEDOUT) {
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(received.closed) << request.size();
    }
    // One that connects and hangs up without a word.
    mach::lookUp(kName);
    QCoreApplication::processEvents();
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(launchAgain().handedOver);
    EXPECT_EQ(shows, 1);
}

// A first copy that holds the name but never answers (stopped, hung): asking it ends within the
// bound whether its backlog has room or is full (a blocking connect would wait for good there).
TEST_F(SingleInstance, AskingACopyThatNeverAnswersEndsWithinTheBound) {
    auto registration = mach::checkIn(kName);
    ASSERT_TRUE(registration);
    std::vector<mach::Port> queued;
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_FALSE(appkit::askRunningCopyToShow(kName, error));
        EXPECT_FALSE(error.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << error;
        // Then the backlog is filled, as by many launches behind a stopped copy.
        for (int n = 0; n < 64; ++n) {
            int err = 0;
            mach::Port port = mach::lookUp(kName, &err, 0);
            if (!port) break;
            queued.push_back(std::move(port));
        }
    }
    int err = 0;
    EXPECT_FALSE(mach::lookUp(kName, &err, 50));
    EXPECT_EQ(err, ETIMEDOUT);
}

// The one copy that already knows it is one (it holds the lock) listens without asking anyone,
// and a later launch reaches it.
TEST_F(SingleInstance, TheOneCopyListensAndALaterLaunchIsShown) {
    auto first = appkit::listenAsOneCopy(kName, [this] { ++shows; });
    ASSERT_TRUE(first.listener) << first.error;
    auto later = std::async(std::launch::async, [] {
        std::string error;
        return appkit::askRunningCopyToShow(kName, error);
    });
    while (later.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) QCoreApplication::processEvents();
    EXPECT_TRUE(later.get());
    EXPECT_EQ(shows, 1);
    // A second holder of the name is refused.
    EXPECT_FALSE(appkit::listenAsOneCopy(kName, [] {}).listener);
}
