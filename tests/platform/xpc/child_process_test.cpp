// The connection against real child processes: the test service, launched from a bundle
// made for each test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceLauncher.h"
#include "tests/platform/xpc/XpcTestSupport.h"

using namespace xpctest;
using xpc::Connection;
using xpc::ConnectionError;
using xpc::ConnectionOptions;
namespace fs = std::filesystem;

namespace {

// Runs the connection against real child processes. A test gets a temporary application bundle
// with the test service linked into it, and a Client whose Recorder collects the calls the service
// makes back. Messages leave through the proxy, the answers come in as events on the Recorder, and
// a test waits for a number of events before it reads them or the process identifier. The fixture
// has to set the main bundle path before a Client sends, because the service is looked up there by
// name.
constexpr const char* kService = "com.quillmere.xpc-test";

// A connection to a service of the test bundle, with a Recorder exported.
struct Client {
    std::shared_ptr<Recorder> exported = std::make_shared<Recorder>();
    Signal interruptions;
    // Declared last so that it is destroyed first: its interruption handler uses interruptions
    // through this.
    Connection connection;

    explicit Client(const std::string& service, ConnectionOptions options = {}) : connection(service, std::move(options)) {
        // The exported object and the handler are in place before resume, so neither an early call
        // nor an early interruption finds them missing.
        exported->queue = &connection.queue();
        connection.setExportedObject(exported);
        connection.setInterruptionHandler([this] { interruptions.notify(); });
        connection.resume();
    }
    std::shared_ptr<xpc::ProtocolApplicationEngine> proxy() { return connection.remoteObjectProxy(); }
    std::pair<std::optional<std::string>, std::optional<ConnectionError>> fetchSync() {
        std::optional<std::string> preset;
        std::optional<ConnectionError> error;
        // Both callbacks write to locals by reference. That works because the synchronous proxy
        // runs the reply or the error handler before the call returns.
        connection.synchronousRemoteObjectProxyWithErrorHandler([&](ConnectionError e) { error = e; })
            ->getProcessPresetWithPreset([&](fnd::Data d) { preset = text(d); });
        return {preset, error};
    }
};

class ChildProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "xpc-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // mkdtemp has replaced the XXXXXX inside pattern itself, so it now holds the name of the
        // directory that was made.
        root_ = pattern;
        bundle_ = root_ / "App.app";
        installService(kService, "xpc_test_service", "xpc_test_service");
        fnd::Bundle::setMainBundlePath(bundle_);
    }
    // remove_all deletes symbolic links without following them, so the shared test service
    // executable stays where it is.
    void TearDown() override { fs::remove_all(root_); }

    fs::path serviceContents(const std::string& name) { return bundle_ / "Contents/XPCServices" / (name + ".xpc") / "Contents"; }

    // Puts the test service into the bundle under the given names; without an Info.plist when
    // infoExecutable is empty.
    void installService(const std::string& name, const std::string& executable, const std::string& infoExecutable) {
        const fs::path contents = serviceContents(name);
        fs::create_directories(contents / "MacOS");
        // The link name is what a launch looks for in MacOS. It can differ from the name in
        // Info.plist, which the lookup test uses to build its failing case.
        fs::create_symlink(VX_TEST_SERVICE_EXECUTABLE, contents / "MacOS" / executable);
        if (infoExecutable.empty()) return;
        const auto info = fnd::writePropertyList(fnd::Dictionary{{"CFBundleExecutable", infoExecutable}}, fnd::PlistFormat::XML);
        ASSERT_TRUE(info);
        // A truthy result is an error here, hence ASSERT_FALSE.
        ASSERT_FALSE(fnd::writeFileAtomically(contents / "Info.plist", *info));
    }

    fs::path root_;
    fs::path bundle_;
};

}  // namespace

TEST_F(ChildProcess, ABurstOfTenThousandMessagesKeepsItsOrderBothWays) {
    Client client(kService);
    constexpr int kCount = 10000;
    // The service sends every message back, so a swap in either direction would show up in the
    // recorded events.
    for (int i = 0; i < kCount; ++i) client.proxy()->sendDataWithData(bytes(std::to_string(i)));
    ASSERT_TRUE(client.exported->waitForEvents(kCount));
    const auto events = client.exported->events();
    // Stops at the first mismatch; with EXPECT one lost message would shift the rest and report
    // thousands of failures.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(events[i], "send " + std::to_string(i));
    EXPECT_EQ(client.exported->callsOffQueue, 0);
}

TEST_F(ChildProcess, TheServiceCallsTheApplicationBack) {
    Client client(kService);
    client.exported->setPreset("mine");
    // On "ask" the service fetches the preset of the exported object and sends it back behind
    // "answer:", which makes two events: the fetch, then the send.
    client.proxy()->sendDataWithData(bytes("ask"));
    ASSERT_TRUE(client.exported->waitForEvents(2));
    EXPECT_EQ(client.exported->events(), (std::vector<std::string>{"get", "send answer:mine"}));
}

TEST_F(ChildProcess, SynchronousFetchIsAnswered) {
    Client client(kService);
    // No wait is needed before the fetch: both travel the same ordered stream, so the preset is
    // set by the time the fetch is handled.
    client.proxy()->setProcessPresetWithPreset(bytes("p1"));
    const auto [preset, error] = client.fetchSync();
    EXPECT_EQ(preset, "p1");
    EXPECT_FALSE(error);
}

TEST_F(ChildProcess, SynchronousFetchTimesOutAndTheConnectionGoesOn) {
    ConnectionOptions options;
    options.synchronousTimeout = 0.3;
    Client client(kService, options);
    // The service leaves a fetch unanswered while its preset is "never", so the 0.3 second timeout
    // is what ends the call.
    client.proxy()->setProcessPresetWithPreset(bytes("never"));
    const auto [preset, error] = client.fetchSync();
    EXPECT_FALSE(preset);
    EXPECT_EQ(error, ConnectionError::noReply);

    // A preset that does get an answer shows that the unanswered fetch left the connection usable.
    client.proxy()->setProcessPresetWithPreset(bytes("p2"));
    Signal replied;
    std::string reply;
    client.proxy()->getProcessPresetWithPreset([&](fnd::Data d) {
        reply = text(d);
        replied.notify();
    });
    ASSERT_TRUE(replied.waitFor(1));
    EXPECT_EQ(reply, "p2");
}

TEST_F(ChildProcess, AKilledServiceInterruptsOnceAndTheNextSendRelaunchesIt) {
    Client client(kService);
    client.proxy()->sendDataWithData(bytes("hello"));
    ASSERT_TRUE(client.exported->waitForEvents(1));
    // Read after the first event, which proves that a process was launched and is connected.
    const pid_t first = client.connection.processIdentifier();
    // Must stop the test on failure: with -1 the kill below would signal every process this user
    // may signal, and with 0 its whole process group.
    ASSERT_GT(first, 0);

    ASSERT_EQ(kill(first, SIGKILL), 0);
    // Waiting for the interruption means the connection has noticed the death, so the next send
    // cannot go to the old socket.
    ASSERT_TRUE(client.interruptions.waitFor(1));
    EXPECT_EQ(client.connection.processIdentifier(), -1);

    client.proxy()->sendDataWithData(bytes("again"));
    ASSERT_TRUE(client.exported->waitForEvents(2));
    EXPECT_EQ(client.exported->events().back(), "send again");
    const pid_t second = client.connection.processIdentifier();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The relaunch itself does not count as an interruption; the one from the kill is still the
    // only one.
    EXPECT_EQ(client.interruptions.count(), 1);
}

namespace {

// The one-letter state of a process of ours ('Z' once it has ended, until it is reaped).
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses.
    // The last ')' ends it: in "41 (a) b) Z 1" the state is two characters after the second one.
    const auto closing = line.rfind(')');
    // A process that is gone has no stat file, so the line stays empty and the result is '?'. That
    // is how a reaped process is told from an ended one.
    return closing == std::string::npos || closing + 2 >= line.size() ? '?' : line[closing + 2];
}

}  // namespace

TEST_F(ChildProcess, AServiceLaunchedAheadSetsItselfUpOnTheFirstMessageOfTheConnectionItJoins) {
    const fs::path setUp = root_ / "set-up";
    // The child gets its copy of the environment at launch. The variable is removed straight
    // after, so services launched later do not write the marker file too.
    ASSERT_EQ(setenv("VX_XPC_TEST_SET_UP", setUp.c_str(), 1), 0);
    const auto ahead = xpc::launchServiceAhead(kService);
    unsetenv("VX_XPC_TEST_SET_UP");
    ASSERT_TRUE(ahead);
    EXPECT_EQ(xpc::launchServiceAhead(kService), ahead) << "one waits at a time";
    // That nothing happens cannot be waited for, so the service gets 300 ms in which it would have
    // set itself up if it did so at start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(setUp)) << "set up before any message reached it";

    Client client(kService);
    client.proxy()->sendDataWithData(bytes("hello"));
    ASSERT_TRUE(client.exported->waitForEvents(1));
    EXPECT_EQ(client.exported->events(), (std::vector<std::string>{"send hello"}));
    // The same process identifier means the connection took over the waiting process and launched
    // none of its own.
    EXPECT_EQ(client.connection.processIdentifier(), *ahead);
    EXPECT_TRUE(fs::exists(setUp));

    // Handed over once: the next connection launches its own.
    Client second(kService);
    second.proxy()->sendDataWithData(bytes("again"));
    ASSERT_TRUE(second.exported->waitForEvents(1));
    EXPECT_NE(second.connection.processIdentifier(), *ahead);
}

TEST_F(ChildProcess, AServiceLaunchedAheadThatEndedIsReplacedByAFreshLaunch) {
    const auto ahead = xpc::launchServiceAhead(kService);
    ASSERT_TRUE(ahead);
    ASSERT_EQ(kill(*ahead, SIGKILL), 0);
    // kill returns before the process has ended, so this polls for about two seconds at least.
    // Until it is reaped, the ended process keeps its identifier, so a new one cannot be given the
    // same number.
    for (int i = 0; i < 2000 && processState(*ahead) != 'Z'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(processState(*ahead), 'Z');

    Client client(kService);
    client.proxy()->sendDataWithData(bytes("hello"));
    ASSERT_TRUE(client.exported->waitForEvents(1));
    EXPECT_EQ(client.exported->events(), (std::vector<std::string>{"send hello"}));
    EXPECT_NE(client.connection.processIdentifier(), *ahead);
    // The dead process never served this connection, so replacing it is not an interruption.
    EXPECT_EQ(client.interruptions.count(), 0);
    EXPECT_EQ(processState(*ahead), '?') << "the ended one is reaped";
}

TEST_F(ChildProcess, AnOversizedFrameIsDroppedAndTheConnectionGoesOn) {
    ConnectionOptions options;
    options.maxFrameBytes = 64 * 1024;
    Client client(kService, options);
    // Asks for an answer of 100000 bytes, over the limit of 65536. "after" being the first event
    // shows that the big answer was dropped, and the later 1000 bytes show that smaller ones still
    // pass.
    client.proxy()->sendDataWithData(bytes("big:100000"));
    client.proxy()->sendDataWithData(bytes("after"));
    ASSERT_TRUE(client.exported->waitForEvents(1));
    const pid_t pid = client.connection.processIdentifier();
    client.proxy()->sendDataWithData(bytes("big:1000"));
    ASSERT_TRUE(client.exported->waitForEvents(2));
    EXPECT_EQ(client.exported->events(), (std::vector<std::string>{"send after", "send " + std::string(1000, 'x')}));
    // The same process throughout: the drop did not cost a relaunch.
    EXPECT_EQ(client.connection.processIdentifier(), pid);
    EXPECT_EQ(client.interruptions.count(), 0);
}

TEST_F(ChildProcess, TheServiceExecutableIsFoundInsideItsBundleOnly) {
    installService("com.quillmere.fallback", "com.quillmere.fallback", "");
    installService("com.quillmere.escape", "inside", "../escaped");
    // A working executable really is at Contents/escaped, where "../escaped" leads from MacOS. The
    // launch must therefore fail because of the path and not because the file is missing.
    fs::create_symlink(VX_TEST_SERVICE_EXECUTABLE, serviceContents("com.quillmere.escape") / "escaped");
    // The last name would, with ".xpc" added, resolve to the installed test service, so only a
    // check of the name itself can refuse it.
    const struct {
        const char* service;
        bool launches;
    } cases[] = {
        {kService, true},                                  // named by CFBundleExecutable
        {"com.quillmere.fallback", true},                  // no Info.plist: the bundle's base name
        {"com.quillmere.escape", false},                   // CFBundleExecutable leaves the folder
        {"com.quillmere.missing", false},                  // no such service
        {"com.quillmere.xpc-test.xpc/../com.quillmere.xpc-test", false},  // a path, not a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        Client client(c.service);
        const auto [preset, error] = client.fetchSync();
        if (c.launches) {
            EXPECT_EQ(preset, "");
            EXPECT_FALSE(error);
        } else {
            EXPECT_FALSE(preset);
            EXPECT_EQ(error, ConnectionError::unavailable);
        }
    }
}

TEST_F(ChildProcess, EachServiceHoldsOnlyItsOwnSocket) {
    Client first(kService);
    Client second(kService);
    first.proxy()->sendDataWithData(bytes("hello"));
    ASSERT_TRUE(first.exported->waitForEvents(1));
    // The second service is launched while the first one's socket is open in this process, so an
    // inherited descriptor would raise its count above 1.
    for (Client* client : {&second, &first}) {
        client->proxy()->sendDataWithData(bytes("sockets"));
        // The first client already holds the event for "hello", so its answer is the second event.
        ASSERT_TRUE(client->exported->waitForEvents(client == &first ? 2 : 1));
        EXPECT_EQ(client->exported->events().back(), "send sockets:1");
    }
}
