// Bootstrap names in the private runtime folder, ports as descriptors, peer checks and the
// sealed shared region.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/mach/Bootstrap.h"
#include "platform/mach/Port.h"
#include "platform/mach/SharedRegion.h"

namespace fs = std::filesystem;

namespace {

// A fresh $XDG_RUNTIME_DIR for one test.
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vx-mach-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        // The old value is copied because setenv may invalidate the pointer getenv returned. A
        // variable that was not set leaves saved_ empty, and TearDown then unsets it again instead
        // of setting an empty string.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // The overload with an error code does not report a failed removal by throwing, so
        // cleaning up cannot fail the test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path root_;
    std::optional<std::string> saved_;
};

// Two connected ends that keep message boundaries, each owned by a Port. EXPECT is used because
// ASSERT returns without a value and so does not compile in a function that returns one.
std::pair<mach::Port, mach::Port> socketPair() {
    int ends[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
    return {mach::Port(ends[0]), mach::Port(ends[1])};
}

TEST_F(RuntimeFolderTest, FolderIsPrivateAndOurs) {
    auto folder = mach::runtimeFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(root_ / "voxtrel", fs::path(*folder));
    struct stat st{};
    ASSERT_EQ(0, ::lstat(folder->c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    // A folder made too open is narrowed again.
    ::chmod(folder->c_str(), 0755);
    // The folder now exists with mode 0755, so this call takes the path for an existing folder and
    // has to bring it back to 0700.
    ASSERT_TRUE(mach::runtimeFolder());
    ASSERT_EQ(0, ::lstat(folder->c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(RuntimeFolderTest, FolderThatIsNotOursIsRefused) {
    const fs::path target = root_ / "elsewhere";
    fs::create_directory(target);
    // The link leads to a real directory of the same user. A check that followed the link would
    // accept it, so the refusal has to come from looking at the link itself.
    fs::create_directory_symlink(target, root_ / "voxtrel");
    std::string error;
    EXPECT_FALSE(mach::runtimeFolder(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(mach::checkIn("name"));

    // Only root can give a folder away, so other users run just the symlink half. Removing
    // "voxtrel" here removes the link and leaves its target.
    if (::geteuid() == 0) {
        fs::remove(root_ / "voxtrel");
        fs::create_directory(root_ / "voxtrel");
        ASSERT_EQ(0, ::chown((root_ / "voxtrel").c_str(), 65534, 65534));
        EXPECT_FALSE(mach::runtimeFolder());
    }
}

TEST_F(RuntimeFolderTest, NameIsRegisteredOnceAndReachable) {
    auto registration = mach::checkIn("com.example.name");
    ASSERT_TRUE(registration);
    EXPECT_EQ(root_ / "voxtrel" / "com.example.name", fs::path(registration->path()));
    EXPECT_FALSE(mach::checkIn("com.example.name")) << "a live registration keeps its name";

    int error = 0;
    // The test accepts no connection itself, yet the look-up must return a port that already has a
    // peer, since isSequencedPacketSocket refuses unconnected sockets.
    mach::Port client = mach::lookUp("com.example.name", &error);
    ASSERT_TRUE(client) << error;
    EXPECT_TRUE(mach::isSequencedPacketSocket(client.fd()));

    // The path is copied first because the registration no longer exists after the reset.
    const std::string path = registration->path();
    registration.reset();
    EXPECT_FALSE(fs::exists(path)) << "the socket goes with its registration";
    EXPECT_FALSE(mach::lookUp("com.example.name"));
}

TEST_F(RuntimeFolderTest, StaleSocketIsReplacedAndBadNamesAreRefused) {
    ASSERT_TRUE(mach::runtimeFolder());
    // A plain file stands for what a dead owner left behind: the name is taken but nobody listens
    // on it. The runtimeFolder call above creates the directory that fopen needs.
    std::FILE* stale = std::fopen((root_ / "voxtrel" / "com.example.stale").c_str(), "w");
    ASSERT_NE(nullptr, stale);
    std::fclose(stale);
    EXPECT_TRUE(mach::checkIn("com.example.stale"));

    // A name becomes one path component under the runtime folder. An empty name or a dot would
    // mean the folder itself, and the others would lead out of it or below it.
    for (const char* bad : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_FALSE(mach::checkIn(bad)) << bad;
        EXPECT_FALSE(mach::lookUp(bad)) << bad;
    }
    // A Unix socket address on Linux holds 108 bytes of path, so a name of 200 characters cannot
    // fit whatever the folder is.
    EXPECT_FALSE(mach::checkIn(std::string(200, 'x')));
}

TEST(Ports, MessagesCarryDescriptorsAndReportTruncation) {
    auto [a, b] = socketPair();
    auto [x, y] = socketPair();
    const int fds[] = {x.fd(), y.fd()};
    const char text[] = "0123456789";
    // The message is 11 bytes with its terminating zero and the buffer takes 4, so 7 bytes are
    // lost and truncated is set. Both descriptors must still arrive.
    ASSERT_EQ(0, mach::sendMessage(a.fd(), text, sizeof text, fds, 2));
    char buffer[4];
    mach::ReceivedMessage got = mach::receiveMessage(b.fd(), buffer, sizeof buffer, 1000);
    EXPECT_EQ(0, got.error);
    EXPECT_TRUE(got.truncated);
    EXPECT_EQ(4u, got.size);
    ASSERT_EQ(2u, got.ports.size());
    EXPECT_TRUE(mach::isSequencedPacketSocket(got.ports[0].fd()));
    // Close-on-exec belongs to a descriptor and does not travel with the socket, so the receiving
    // side has to set it anew.
    EXPECT_TRUE(::fcntl(got.ports[0].fd(), F_GETFD) & FD_CLOEXEC);

    // The rest of a truncated packet is discarded and not kept for the next read. The queue is
    // therefore empty, and a wait of 0 ends at once with ETIMEDOUT.
    EXPECT_EQ(ETIMEDOUT, mach::receiveMessage(b.fd(), buffer, sizeof buffer, 0).error);
    a.reset();
    EXPECT_TRUE(mach::receiveMessage(b.fd(), buffer, sizeof buffer, 1000).closed);
}

TEST(Ports, OnlySequencedPacketSocketsArePorts) {
    int pipeEnds[2];
    ASSERT_EQ(0, ::pipe(pipeEnds));
    mach::Port readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    EXPECT_FALSE(mach::isSequencedPacketSocket(readEnd.fd()));
    int stream[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, stream));
    mach::Port s0(stream[0]), s1(stream[1]);
    EXPECT_FALSE(mach::isSequencedPacketSocket(s0.fd()));
    EXPECT_FALSE(mach::isSequencedPacketSocket(-1));
    // A port leads to a peer: neither a socket that listens nor one connected to nothing does.
    mach::Port unconnected(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    EXPECT_FALSE(mach::isSequencedPacketSocket(unconnected.fd()));
    mach::Port listening(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;  // an abstract name of its own
    // Passing only the size of the family field makes Linux pick an unused abstract name, so no
    // file is left and parallel runs do not collide.
    ASSERT_EQ(0, ::bind(listening.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)));
    ASSERT_EQ(0, ::listen(listening.fd(), 1));
    EXPECT_FALSE(mach::isSequencedPacketSocket(listening.fd()));
}

TEST(Ports, PeersOfAnotherUserAreNotTrusted) {
    auto [ours, theirs] = socketPair();
    EXPECT_TRUE(mach::peerIsTrusted(ours.fd()));
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";

    // A child that becomes another user makes a socket pair and hands us one end.
    auto [parentEnd, childEnd] = socketPair();
    // The kernel fixes a pair's peer credentials when the pair is created, so the child has to
    // change user before it calls socketpair. A pair made earlier would still carry our own user.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int pair[2];
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The exit codes 2, 3 and 4 tell which step failed, and _exit skips the exit handlers
        // inherited from the test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) ::_exit(3);
        char byte = 0;
        ::_exit(mach::sendMessage(childEnd.fd(), &byte, 1, &pair[0], 1) == 0 ? 0 : 4);
    }
    char byte;
    // The parent keeps its own copy of childEnd open, so a child that dies early does not show up
    // as a closed connection. The timeout is what ends the wait.
    mach::ReceivedMessage got = mach::receiveMessage(parentEnd.fd(), &byte, 1, 5000);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(0, WEXITSTATUS(status));
    ASSERT_EQ(1u, got.ports.size());
    EXPECT_FALSE(mach::peerIsTrusted(got.ports[0].fd()));
}

TEST(SharedRegion, RegionIsSealedAndMapsOnTheOtherSide) {
    auto region = mach::SharedRegion::allocate(mach::kEngineRegionSize);
    ASSERT_TRUE(region);
    EXPECT_EQ(0x80000u, region->size());
    // Shrinking the file would make the other side fault when it touches pages past the new end,
    // so the seal must make ftruncate fail.
    EXPECT_NE(0, ::ftruncate(region->entry(), 4096)) << "the peer cannot shrink it";
    static_cast<unsigned char*>(region->data())[100] = 7;

    // map takes over the Port it is given, so it gets a duplicate and the region keeps its own
    // descriptor.
    auto peer = mach::SharedRegion::map(mach::Port(::dup(region->entry())), mach::kEngineRegionSize);
    ASSERT_TRUE(peer);
    EXPECT_EQ(7, static_cast<unsigned char*>(peer->data())[100]);
    region->zero();
    EXPECT_EQ(0, static_cast<unsigned char*>(peer->data())[100]);

    // An unsealed memory file, or one too small, is not taken.
    mach::Port loose(::memfd_create("loose", MFD_CLOEXEC));
    ASSERT_EQ(0, ::ftruncate(loose.fd(), mach::kEngineRegionSize));
    // This file has the full size, so the missing seals are the only ground for refusing it. The
    // next one is the reverse: sealed, but 4096 bytes where 0x80000 are asked for.
    EXPECT_FALSE(mach::SharedRegion::map(std::move(loose), mach::kEngineRegionSize));
    auto small = mach::SharedRegion::allocate(4096);
    ASSERT_TRUE(small);
    EXPECT_FALSE(mach::SharedRegion::map(mach::Port(::dup(small->entry())), mach::kEngineRegionSize));
}

}  // namespace
