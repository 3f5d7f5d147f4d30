// The connection against in-process fake services (and raw sockets) on the same transport.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/xpc/Connection.h"
#include "tests/platform/xpc/XpcTestSupport.h"

using namespace xpctest;
using xpc::Connection;
using xpc::ConnectionError;
using xpc::ConnectionOptions;

namespace {

// The application's connection to fake services, with a Recorder as its exported object.
struct App {
    FakeServices services;  // outlives the connection
    std::shared_ptr<Recorder> exported = std::make_shared<Recorder>();
    Signal interruptions;
    std::atomic<int> interruptionsOffQueue{0};
    std::atomic<std::thread::id> interruptionThread;
    // Held by pointer so that a test can release the connection early, even from inside one of its
    // replies.
    std::unique_ptr<Connection> connection;

    explicit App(ConnectionOptions options = {}) {
        // Only the launcher is replaced; limits and timeouts chosen by the test stay as given.
        options.launcher = services.launcher();
        connection = std::make_unique<Connection>("com.quillmere.fake", options);
        exported->queue = &connection->queue();
        connection->setExportedObject(exported);
        connection->setInterruptionHandler([this] {
            // What the handler observes is stored before notify, so a test that has waited for the
            // signal reads finished values.
            if (!connection->queue().isCurrent()) ++interruptionsOffQueue;
            interruptionThread = std::this_thread::get_id();
            interruptions.notify();
        });
        connection->resume();
    }
    // Ends the connection while the services, the Recorder and the signals it calls into still
    // exist. If a test has already released it, this does nothing.
    ~App() { connection.reset(); }
    std::shared_ptr<xpc::ProtocolApplicationEngine> proxy() { return connection->remoteObjectProxy(); }
    // Fetches synchronously; the preset, or the error.
    std::pair<std::optional<std::string>, std::optional<ConnectionError>> fetchSync() {
        std::optional<std::string> preset;
        std::optional<ConnectionError> error;
        // One of the two callbacks has run when the fetch returns, so the locals they write can be
        // returned right after it.
        auto sync = connection->synchronousRemoteObjectProxyWithErrorHandler([&](ConnectionError e) { error = e; });
        sync->getProcessPresetWithPreset([&](fnd::Data d) { preset = text(d); });
        return {preset, error};
    }
};

// One end of a socket pair given to a connection as its only peer; the test keeps the other.
struct RawPeer {
    int app = -1;
    int peer = -1;
    // Uses EXPECT because the ASSERT macros return from the enclosing function, which a
    // constructor does not allow.
    RawPeer() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        app = ends[0];
        peer = ends[1];
    }
    // Closes the test's end alone; the application's end belongs to the connection it was launched
    // into.
    ~RawPeer() { close(peer); }
    // The launcher keeps a pointer to this object, so the RawPeer has to be declared before the
    // connection that uses it.
    ConnectionOptions options() {
        ConnectionOptions o;
        o.launcher = [this, given = false]() mutable -> std::optional<xpc::LaunchedService> {
            // exchange returns the old flag: false on the first call, which hands over the socket,
            // and true afterwards. A second launch fails instead of getting a descriptor already
            // given away.
            if (std::exchange(given, true)) return std::nullopt;
            // No process stands behind this socket, hence the -1.
            return xpc::LaunchedService{app, -1};
        };
        return o;
    }
    void write(const fnd::Data& d) const {
        for (std::size_t at = 0; at < d.size();) {
            // A stream socket may take part of the data, so the loop goes on from where the last
            // write stopped.
            const ssize_t n = ::write(peer, d.data() + at, d.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
        }
    }
    // Blocks until count bytes have come. An end of stream or an error before that gives empty
    // data, which a comparison or size check in the test then catches.
    fnd::Data read(std::size_t count) const {
        fnd::Data d(count);
        for (std::size_t at = 0; at < count;) {
            const ssize_t n = ::read(peer, d.data() + at, count - at);
            if (n <= 0) return {};
            at += static_cast<std::size_t>(n);
        }
        return d;
    }
};

// A frame as the wire carries it: length, kind, body.
fnd::Data frame(std::uint8_t kind, const fnd::Data& body, std::uint32_t length = 0) {
    // The length counts the kind byte and the body but not itself: "hi" gives 3.
    if (length == 0) length = static_cast<std::uint32_t>(body.size() + 1);
    // Five bytes come before the body: four of length and one of kind.
    fnd::Data f(5 + body.size());
    // The length goes out with its high byte first: 2048 becomes 0, 0, 8, 0.
    const std::uint8_t head[] = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                                 std::uint8_t(length), kind};
    std::copy(std::begin(head), std::end(head), f.begin());
    std::copy(body.begin(), body.end(), f.begin() + 5);
    return f;
}

fnd::Data operator+(fnd::Data a, const fnd::Data& b) {
    // a is a copy, so appending to it leaves the caller's data as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Connection, CallsReachTheServiceInOrderAndRepliesRunOnTheConnectionsQueue) {
    App app;
    auto proxy = app.proxy();
    ASSERT_TRUE(proxy);
    proxy->sendDataWithData(bytes("a"));
    proxy->setProcessPresetWithPreset(bytes("p"));
    proxy->sendDataWithData(bytes("b"));
    Signal replied;
    std::string reply;
    bool onQueue = false;
    proxy->getProcessPresetWithPreset([&](fnd::Data d) {
        reply = text(d);
        onQueue = app.connection->queue().isCurrent();
        replied.notify();
    });
    // The fetch was sent last on an ordered stream, so its reply means the three calls before it
    // have been handled too and the events can be read without another wait.
    ASSERT_TRUE(replied.waitFor(1));
    EXPECT_EQ(reply, "p");
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(app.services.service(0).events(), (std::vector<std::string>{"send a", "set p", "send b", "get"}));
    EXPECT_EQ(app.services.service(0).callsOffQueue, 0);
    // Four calls shared one launch: the first starts the service and the others use the same
    // connection.
    EXPECT_EQ(app.services.launches(), 1);
}

TEST(Connection, TheServiceCallsTheApplicationsExportedObject) {
    App app;
    // The service exists once something has been sent to it, so this message comes before its side
    // of the connection is used.
    app.proxy()->sendDataWithData(bytes("hello"));
    ASSERT_TRUE(app.services.service(0).waitForEvents(1));

    auto back = app.services.connection(0).remoteObjectProxy();
    back->sendDataWithData(bytes("event"));
    back->setProcessPresetWithPreset(bytes("app preset"));
    Signal replied;
    std::string reply;
    back->getProcessPresetWithPreset([&](fnd::Data d) {
        reply = text(d);
        replied.notify();
    });
    // The reply to the last of three calls, so the events of the first two are already recorded.
    ASSERT_TRUE(replied.waitFor(1));
    EXPECT_EQ(reply, "app preset");
    EXPECT_EQ(app.exported->events(), (std::vector<std::string>{"send event", "set app preset", "get"}));
    EXPECT_EQ(app.exported->callsOffQueue, 0);
}

TEST(Connection, AConnectionToNothingHasNoProxies) {
    // Made without a service name, so there is no peer to hand out a proxy for. The other calls
    // must still return normally.
    Connection nothing;
    nothing.resume();
    EXPECT_EQ(nothing.remoteObjectProxy(), nullptr);
    EXPECT_EQ(nothing.synchronousRemoteObjectProxyWithErrorHandler({}), nullptr);
    EXPECT_EQ(nothing.processIdentifier(), -1);
    nothing.invalidate();
}

TEST(Connection, SendsBeforeResumeWaitForIt) {
    FakeServices services;
    ConnectionOptions options;
    options.launcher = services.launcher();
    Connection connection("com.quillmere.fake", options);
    // The proxy is already available before resume; the message is kept, and no service is
    // launched for it yet.
    connection.remoteObjectProxy()->sendDataWithData(bytes("early"));
    EXPECT_EQ(services.launches(), 0);
    connection.resume();
    ASSERT_TRUE(services.waitForLaunches(1));
    ASSERT_TRUE(services.service(0).waitForEvents(1));
    EXPECT_EQ(services.service(0).events(), std::vector<std::string>{"send early"});
}

TEST(Connection, SynchronousFetchRunsTheReplyBeforeItReturns) {
    App app;
    app.proxy()->setProcessPresetWithPreset(bytes("p"));
    bool onQueue = false;
    std::optional<ConnectionError> error;
    std::string reply;
    // There is no Signal in this test: the locals are read right after the call, which holds only
    // if the reply has finished on the queue by then.
    auto sync = app.connection->synchronousRemoteObjectProxyWithErrorHandler([&](ConnectionError e) { error = e; });
    sync->getProcessPresetWithPreset([&](fnd::Data d) {
        reply = text(d);
        onQueue = app.connection->queue().isCurrent();
    });
    EXPECT_EQ(reply, "p");
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(error);
}

TEST(Connection, SynchronousFetchTimesOutAndALateReplyNeverRuns) {
    ConnectionOptions options;
    options.synchronousTimeout = 0.2;
    App app(options);
    // Launches the service first, because holdReplies can be set only on a Recorder that exists.
    app.proxy()->sendDataWithData(bytes("start"));
    ASSERT_TRUE(app.services.service(0).waitForEvents(1));
    app.services.service(0).holdReplies = true;

    bool lateReplyRan = false;
    std::optional<ConnectionError> error;
    auto sync = app.connection->synchronousRemoteObjectProxyWithErrorHandler([&](ConnectionError e) { error = e; });
    // Returns after 0.2 seconds with the reply still held by the service.
    sync->getProcessPresetWithPreset([&](fnd::Data) { lateReplyRan = true; });
    EXPECT_EQ(error, ConnectionError::noReply);

    // The late answer travels ahead of the next one, so it has been handled once that one is.
    for (auto& reply : app.services.service(0).takeHeldReplies()) reply(bytes("late"));
    // Has to be off before the next fetch, or that reply would be held as well and the wait would
    // fail.
    app.services.service(0).holdReplies = false;
    Signal replied;
    app.proxy()->getProcessPresetWithPreset([&](fnd::Data) { replied.notify(); });
    ASSERT_TRUE(replied.waitFor(1));
    EXPECT_FALSE(lateReplyRan);
}

TEST(Connection, SynchronousFetchFailsAtOnceWhenTheServiceGoesAway) {
    ConnectionOptions options;
    // Far longer than the test should take, so an end by timeout would show as a long wait and as
    // noReply instead of interrupted.
    options.synchronousTimeout = 60;
    App app(options);
    // Set before the first send, because the Recorder it prepares is made when the service is
    // launched.
    app.services.configure = [&app](Recorder& service) {
        service.holdReplies = true;
        service.onCall = [&app](const std::string& event) {
            // The service drops the connection while it handles the fetch, with the reply held, so
            // the caller is sure to be waiting when the peer goes away.
            if (event == "get") app.services.connection(0).invalidate();
        };
    };
    const auto [preset, error] = app.fetchSync();
    EXPECT_FALSE(preset);
    EXPECT_EQ(error, ConnectionError::interrupted);
    EXPECT_TRUE(app.interruptions.waitFor(1));
}

TEST(Connection, SynchronousFetchOnTheConnectionsOwnQueueIsRefused) {
    ConnectionOptions options;
    options.synchronousTimeout = 60;
    App app(options);
    std::optional<ConnectionError> error;
    // Runs the fetch on the queue that its own reply would need. Waiting there could never end, so
    // the call has to fail at once and not after 60 seconds.
    app.connection->queue().sync([&] { error = app.fetchSync().second; });
    EXPECT_EQ(error, ConnectionError::noReply);
    EXPECT_EQ(app.services.launches(), 0);  // nothing was sent that could never be answered
}

TEST(Connection, AServiceThatGoesAwayInterruptsOnceAndTheNextSendLaunchesAnother) {
    App app;
    app.proxy()->sendDataWithData(bytes("one"));
    ASSERT_TRUE(app.services.service(0).waitForEvents(1));
    app.services.service(0).holdReplies = true;
    bool lostReplyRan = false;
    app.proxy()->getProcessPresetWithPreset([&](fnd::Data) { lostReplyRan = true; });
    // The second event shows that the fetch has reached the service, so its reply is really
    // outstanding when the connection ends.
    ASSERT_TRUE(app.services.service(0).waitForEvents(2));

    app.services.connection(0).invalidate();
    ASSERT_TRUE(app.interruptions.waitFor(1));
    EXPECT_EQ(app.interruptionsOffQueue, 0);
    // Only frames from the peer may run on the reader's thread; the interruption runs on the
    // queue's own thread.
    Signal queueRan;
    std::atomic<std::thread::id> queueThread;
    // Notes which thread runs the queue's own work, to compare with the thread the interruption
    // handler ran on.
    app.connection->queue().async([&] {
        queueThread = std::this_thread::get_id();
        queueRan.notify();
    });
    ASSERT_TRUE(queueRan.waitFor(1));
    EXPECT_EQ(app.interruptionThread.load(), queueThread.load());

    app.proxy()->sendDataWithData(bytes("two"));
    // The second launch makes a new service at index 1; the first keeps its own recorded events at
    // index 0.
    ASSERT_TRUE(app.services.waitForLaunches(2));
    ASSERT_TRUE(app.services.service(1).waitForEvents(1));
    EXPECT_EQ(app.services.service(1).events(), std::vector<std::string>{"send two"});

    // The dead service's held reply has nowhere to go; the new service answers normally.
    for (auto& reply : app.services.service(0).takeHeldReplies()) reply(bytes("late"));
    EXPECT_FALSE(app.fetchSync().second);
    EXPECT_FALSE(lostReplyRan);
    // Neither the relaunch nor the late reply has added an interruption.
    EXPECT_EQ(app.interruptions.count(), 1);

    // The count is per lost service: losing the second one notifies again.
    app.services.connection(1).invalidate();
    EXPECT_TRUE(app.interruptions.waitFor(2));
}

TEST(Connection, FramesOnTheWire) {
    RawPeer raw;
    Connection connection("com.quillmere.raw", raw.options());
    connection.resume();
    connection.remoteObjectProxy()->sendDataWithData(bytes("hi"));
    // Four length bytes, kind 1 for a send, then the body. The length 3 is the kind byte plus two
    // characters.
    EXPECT_EQ(raw.read(7), (fnd::Data{0, 0, 0, 3, 1, 'h', 'i'}));
    // An empty body is still a full frame: the length is 1, for the kind byte alone.
    connection.remoteObjectProxy()->setProcessPresetWithPreset({});
    EXPECT_EQ(raw.read(5), (fnd::Data{0, 0, 0, 1, 2}));

    Signal replied;
    std::string reply;
    connection.remoteObjectProxy()->getProcessPresetWithPreset([&](fnd::Data d) {
        reply = text(d);
        replied.notify();
    });
    // Four length bytes, the kind and an eight-byte request id make 13; the length field says 9,
    // the kind plus the id.
    const fnd::Data request = raw.read(13);
    // Stops here on a short read, because the slices below start five bytes in.
    ASSERT_EQ(request.size(), 13u);
    EXPECT_EQ(fnd::Data(request.begin(), request.begin() + 5), (fnd::Data{0, 0, 0, 9, 3}));
    // The reply, kind 4, repeats the id taken from the request ahead of its data. That id is how
    // the connection finds the waiting callback.
    raw.write(frame(4, fnd::Data(request.begin() + 5, request.end()) + bytes("ok")));
    ASSERT_TRUE(replied.waitFor(1));
    EXPECT_EQ(reply, "ok");
}

TEST(Connection, BadFramesAreDroppedAndTheConnectionGoesOn) {
    RawPeer raw;
    ConnectionOptions options = raw.options();
    options.maxFrameBytes = 1024;
    Connection connection("com.quillmere.raw", options);
    auto exported = std::make_shared<Recorder>();
    Signal interruptions;
    connection.setExportedObject(exported);
    connection.setInterruptionHandler([&] { interruptions.notify(); });
    connection.resume();
    connection.remoteObjectProxy()->sendDataWithData(bytes("open"));  // launches
    // Five bytes of header and four of "open". Reading them shows that the connection has taken
    // the socket before anything is written to it.
    ASSERT_EQ(raw.read(9).size(), 9u);

    // No fetch is made in this test, so a reply with this id matches no request.
    const fnd::Data id77{0, 0, 0, 0, 0, 0, 0, 77};
    // The first frame has a length of 2048, over the limit of 1024, and the second has a length of
    // 0 and so not even a kind byte. The ids in the third and second to last cases are shorter
    // than eight bytes.
    const struct {
        const char* name;
        fnd::Data bytes;
    } cases[] = {
        {"over the limit", frame(1, fnd::Data(2047, 'x'))},
        {"empty", fnd::Data{0, 0, 0, 0}},
        {"unknown kind", frame(9, bytes("zz"))},
        {"request with a short id", frame(3, fnd::Data{0, 0, 7})},
        {"reply without an id", frame(4, fnd::Data{0, 7})},
        {"reply to no request", frame(4, id77 + bytes("z"))},
    };
    fnd::Data stream;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // A good frame follows each bad one. It is recorded only if the reader skipped exactly the
        // bytes of the bad frame and found the next length field.
        stream = stream + c.bytes + frame(1, bytes(std::string("after ") + c.name));
        expected.push_back(std::string("send after ") + c.name);
    }
    // Everything goes out together, so one read may hold several frames.
    raw.write(stream);
    // Ten one-byte writes, so the reader has to put a frame together from pieces, its length field
    // included.
    for (std::uint8_t byte : frame(1, bytes("split"))) raw.write({byte});
    expected.push_back("send split");

    ASSERT_TRUE(exported->waitForEvents(expected.size()));
    EXPECT_EQ(exported->events(), expected);
    EXPECT_EQ(interruptions.count(), 0);
}

TEST(Connection, AnOversizedSendIsDroppedBeforeItLeaves) {
    ConnectionOptions options;
    options.maxFrameBytes = 1024;
    App app(options);
    // 2000 bytes are over the limit of 1024. The next message is sent behind it, so had this one
    // left, it would stand first in the service's events.
    app.proxy()->sendDataWithData(fnd::Data(2000, 'x'));
    app.proxy()->sendDataWithData(bytes("after"));
    ASSERT_TRUE(app.services.waitForLaunches(1));
    ASSERT_TRUE(app.services.service(0).waitForEvents(1));
    EXPECT_EQ(app.services.service(0).events(), std::vector<std::string>{"send after"});
}

TEST(Connection, InvalidateFailsAWaitingFetchAndStopsEverything) {
    ConnectionOptions options;
    options.synchronousTimeout = 60;
    App app(options);
    app.services.configure = [](Recorder& service) { service.holdReplies = true; };
    std::optional<ConnectionError> error;
    // The fetch blocks its caller until invalidate ends it, so it needs a thread of its own.
    std::thread waiter([&] { error = app.fetchSync().second; });
    ASSERT_TRUE(app.services.waitForLaunches(1));
    // Without this wait, invalidate could come before the fetch was sent, and the test would not
    // cover a waiting one.
    ASSERT_TRUE(app.services.service(0).waitForEvents(1));

    app.connection->invalidate();
    // After the join, error can be read here without a race.
    waiter.join();
    EXPECT_EQ(error, ConnectionError::invalidated);

    // A proxy is still handed out after invalidate, but what is sent through it goes nowhere: the
    // launch count stays at 1.
    app.proxy()->sendDataWithData(bytes("after"));
    EXPECT_EQ(app.fetchSync().second, ConnectionError::invalidated);
    EXPECT_EQ(app.services.launches(), 1);
    // Ending the connection from this side is not reported as an interruption.
    EXPECT_EQ(app.interruptions.count(), 0);
}

TEST(Connection, InvalidateFromAHandlerStopsTheCallsQueuedBehindIt) {
    App app;
    app.exported->onCall = [&app](const std::string& event) {
        // Runs inside the handling of the first message, while the other two may already be
        // waiting on the same queue.
        if (event == "send 1") app.connection->invalidate();
    };
    app.proxy()->sendDataWithData(bytes("start"));
    ASSERT_TRUE(app.services.service(0).waitForEvents(1));
    auto back = app.services.connection(0).remoteObjectProxy();
    for (const char* m : {"1", "2", "3"}) back->sendDataWithData(bytes(m));

    ASSERT_TRUE(app.exported->waitForEvents(1));
    app.connection->queue().sync([] {});  // whatever was queued behind "1" has had its turn
    EXPECT_EQ(app.exported->events(), std::vector<std::string>{"send 1"});
    EXPECT_EQ(app.interruptions.count(), 0);
}

TEST(Connection, InvalidateDoesNotHangOnAPeerThatStopsReading) {
    RawPeer raw;
    Connection connection("com.quillmere.raw", raw.options());
    connection.resume();
    // Eight messages of 1 MiB each, more than the socket is expected to buffer, and the peer reads
    // nothing until the connection has been invalidated.
    for (int i = 0; i < 8; ++i) connection.remoteObjectProxy()->sendDataWithData(fnd::Data(1 << 20, 'x'));
    // Once bytes arrive the writer has the socket; invalidating before that would leave the
    // socket unlaunched, never closed, and the reads below waiting on it.
    pollfd arrived{raw.peer, POLLIN, 0};
    // A result of 1 means the peer's end is readable; 0 would mean the time ran out. kEventBound
    // is in seconds and poll takes milliseconds.
    ASSERT_EQ(::poll(&arrived, 1, static_cast<int>(kEventBound * 1000)), 1);
    connection.invalidate();  // the writer is blocked on a full socket

    // The peer then finds the socket closed after at most what was sent.
    std::size_t received = 0;
    char buffer[65536];
    // Ends when read returns 0 for a closed socket or -1 for an error. If the connection had left
    // its end open, this loop would block.
    for (ssize_t n; (n = ::read(raw.peer, buffer, sizeof buffer)) > 0;) received += static_cast<std::size_t>(n);
    // Each message is 1048576 bytes plus five of header, 8388648 for all eight. Less is fine,
    // since invalidate may cut off what was not yet written.
    EXPECT_LE(received, 8u * ((1u << 20) + 5));
}

TEST(Connection, AConnectionReleasedInItsOwnReplyClosesItsSocketAndEnds) {
    App app;
    ASSERT_TRUE(app.proxy());
    app.proxy()->sendDataWithData(bytes("start"));
    Signal serviceSawTheEnd;
    // Set before the fetch whose reply releases the connection, so the end cannot come before the
    // handler is there.
    app.services.connection(0).setInterruptionHandler([&] { serviceSawTheEnd.notify(); });
    Signal replied;
    app.proxy()->getProcessPresetWithPreset([&](fnd::Data) {
        app.connection.reset();  // the last owner goes inside the reply, wherever that runs
        replied.notify();
    });
    ASSERT_TRUE(replied.waitFor(1));
    // The service can see an interruption only if the released connection really closed its
    // socket.
    EXPECT_TRUE(serviceSawTheEnd.waitFor(1));
}
