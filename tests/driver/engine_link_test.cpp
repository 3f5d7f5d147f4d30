// The engine link: engines hand over their port at the bootstrap name and are told to run and
// to stop, in order, without anyone waiting for them.
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/mach/Bootstrap.h"
#include "platform/mach/Messages.h"
#include "tests/driver/DriverFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class EngineLinkTest : public vxtest::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        setupPortRecieve();
    }

    static std::vector<std::pair<bool, bool>> states(const mach::EngineLinkPeer& peer) {
        std::vector<std::pair<bool, bool>> out;
        for (const auto& m : peer.messages()) out.emplace_back(m.newRegion, m.running);
        return out;
    }

    // Sends raw bytes (and descriptors) on a fresh connection to the name; returns the
    // connection so a test can see whether it was answered.
    static mach::Port sendRaw(const void* bytes, std::size_t size, std::vector<int> fds = {}) {
        mach::Port connection = mach::lookUp(kEnginePortName);
        EXPECT_TRUE(connection);
        if (size > 0 || !fds.empty()) {
            EXPECT_EQ(0, mach::sendMessage(connection.fd(), bytes, size, fds.data(), fds.size()));
        }
        return connection;
    }

    // True when the daemon answered on the connection (it does so only for a port it took).
    static bool answered(const mach::Port& connection) {
        std::uint8_t buffer[64];
        return mach::receiveMessage(connection.fd(), buffer, sizeof buffer, 5000).size == 48;
    }
};

using Pairs = std::vector<std::pair<bool, bool>>;  // (new region, running)

TEST_F(EngineLinkTest, EngineIsToldOnlyOfChangesInOrder) {
    auto peer = connectEngine();
    ASSERT_TRUE(peer);
    EXPECT_TRUE(logged("recieved engine port "));
    EXPECT_TRUE(logged("set up VXMessagePortSend <"));

    updateEngineShouldRun(true, true);
    updateEngineShouldRun(true, false);
    updateEngineShouldRun(false, false);
    updateEngineShouldRun(false, true);
    updateEngineShouldRun(true, false);
    ASSERT_TRUE(peer->waitForMessages(3, 10.0));
    ASSERT_TRUE(vxdriver::waitForEngineLinkIdleForTesting(10.0));
    EXPECT_EQ((Pairs{{true, true}, {false, false}, {false, true}}), states(*peer));
    EXPECT_TRUE(peer->messages()[0].regionMapped) << "the first message brings a sealed region";
    EXPECT_FALSE(logged("failed to send message"));
}

TEST_F(EngineLinkTest, NewEngineHearsStopWhenRunWasRecordedAndNothingOtherwise) {
    updateEngineShouldRun(true, false);  // no engine yet: only recorded
    auto first = connectEngine();
    ASSERT_TRUE(first->waitForMessages(1, 10.0));
    EXPECT_EQ((Pairs{{true, false}}), states(*first));

    // The recorded state is now "stop": a second engine hears nothing, and the first one
    // sees its port given up.
    auto second = connectEngine();
    EXPECT_TRUE(first->waitForHangUp(10.0));
    updateEngineShouldRun(true, false);
    ASSERT_TRUE(second->waitForMessages(1, 10.0));
    ASSERT_TRUE(vxdriver::waitForEngineLinkIdleForTesting(10.0));
    EXPECT_EQ((Pairs{{true, true}}), states(*second));
    EXPECT_EQ(1u, first->messages().size());
}

TEST_F(EngineLinkTest, SilentEngineCostsHalfASecondPerMessageAndNoCallerWaits) {
    auto peer = connectEngine(/*answers=*/false);
    Clock::duration slowest{};
    const auto start = Clock::now();
    for (bool run : {true, false, true}) {
        const auto before = Clock::now();
        updateEngineShouldRun(run, false);
        slowest = std::max(slowest, Clock::now() - before);
    }
    // Generous against the 0.5 s a caller would wait if it sent the message itself.
    EXPECT_LT(slowest, std::chrono::milliseconds(250));

    ASSERT_TRUE(peer->waitForMessages(3, 10.0));
    ASSERT_TRUE(vxdriver::waitForEngineLinkIdleForTesting(10.0));
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ((Pairs{{true, true}, {false, false}, {false, true}}), states(*peer));
    int failures = 0;
    for (const std::string& line : logLines()) failures += line == "failed to send message with kr -110";
    EXPECT_EQ(3, failures) << "each unanswered message times out once";
    EXPECT_GE(elapsed, std::chrono::milliseconds(1400)) << "each message waited its half second";
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(EngineLinkTest, BadInputOnTheNameLeavesTheLinkWorking) {
    const mach::PortMessageBytes valid = mach::encodePortMessage();
    int pipeEnds[2];
    ASSERT_EQ(0, ::pipe(pipeEnds));
    mach::Port pipeRead(pipeEnds[0]), pipeWrite(pipeEnds[1]);
    int a[2], b[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, a));
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, b));
    mach::Port a0(a[0]), a1(a[1]), b0(b[0]), b1(b[1]);
    mach::Port unconnected(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    mach::Port listening(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;  // autobound to an abstract name
    ASSERT_EQ(0, ::bind(listening.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)));
    ASSERT_EQ(0, ::listen(listening.fd(), 1));
    std::uint8_t oversized[100] = {};
    std::memcpy(oversized, valid.data(), valid.size());
    const char garbage[] = "garbage";

    struct Case {
        const char* what;
        const void* bytes;
        std::size_t size;
        std::vector<int> fds;
    };
    const Case cases[] = {
        {"garbage", garbage, sizeof garbage, {}},
        {"oversized", oversized, sizeof oversized, {a1.fd()}},
        {"no descriptor", valid.data(), valid.size(), {}},
        {"a pipe for a port", valid.data(), valid.size(), {pipeWrite.fd()}},
        {"two descriptors", valid.data(), valid.size(), {a1.fd(), b1.fd()}},
        {"an unconnected socket for a port", valid.data(), valid.size(), {unconnected.fd()}},
        {"a listening socket for a port", valid.data(), valid.size(), {listening.fd()}},
    };
    for (const Case& c : cases) {
        mach::Port connection = sendRaw(c.bytes, c.size, c.fds);
        std::uint8_t buffer[64];
        // The connection is closed without an answer.
        EXPECT_TRUE(mach::receiveMessage(connection.fd(), buffer, sizeof buffer, 10000).closed) << c.what;
    }
    // The descriptors of refused messages were closed by the plug-in.
    a1.reset();
    b1.reset();
    EXPECT_TRUE(mach::waitFor(a0.fd(), POLLIN, 5000) & POLLHUP);
    EXPECT_TRUE(mach::waitFor(b0.fd(), POLLIN, 5000) & POLLHUP);

    // A connection that sends nothing is dropped after its timeout.
    mach::Port silent = sendRaw(nullptr, 0);
    std::uint8_t buffer[8];
    EXPECT_TRUE(mach::receiveMessage(silent.fd(), buffer, sizeof buffer, 10000).closed);

    EXPECT_FALSE(logged("recieved engine port"));
    auto peer = connectEngine();
    ASSERT_TRUE(peer);
    updateEngineShouldRun(true, false);
    EXPECT_TRUE(peer->waitForMessages(1, 10.0));
}

TEST_F(EngineLinkTest, SilentConnectionsDoNotHoldUpTheEngine) {
    // Twenty same-user connections that never speak: each may wait its second, but side by side.
    std::vector<mach::Port> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(sendRaw(nullptr, 0));
    const auto start = Clock::now();
    auto peer = connectEngine();
    ASSERT_TRUE(peer);
    updateEngineShouldRun(true, false);
    ASSERT_TRUE(peer->waitForMessages(1, 10.0));
    // One connection after another would take twenty seconds.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    std::uint8_t buffer[8];
    for (const auto& connection : silent) EXPECT_TRUE(mach::receiveMessage(connection.fd(), buffer, sizeof buffer, 10000).closed);
}

TEST_F(EngineLinkTest, AnotherUsersPortIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // Let the other user reach the socket, so that the plug-in's own check is what refuses it.
    const std::string folder = (folder_ / "voxtrel").string();
    const std::string path = folder + "/" + kEnginePortName;
    ASSERT_EQ(0, ::chmod(folder_.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0777));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int connection = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
        if (::connect(connection, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) ::_exit(11);
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
        const mach::PortMessageBytes message = mach::encodePortMessage();
        // Refused at once, the connection may already be closed when the message goes out.
        if (mach::sendMessage(connection, message.data(), message.size(), &pair[1], 1) != 0) ::_exit(0);
        std::uint8_t echo[64];
        ::_exit(mach::receiveMessage(connection, echo, sizeof echo, 5000).size == 48 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10+: the child could not try; 1: its port was taken";
    EXPECT_FALSE(logged("recieved engine port"));
}

}  // namespace
