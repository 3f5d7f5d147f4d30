#include "platform/appkit/SingleInstance.h"

#include <sys/socket.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "platform/mach/Bootstrap.h"
#include "platform/mach/Port.h"

namespace appkit {

namespace {

using Clock = std::chrono::steady_clock;
// A later launch waits this long for the first copy, in all.
constexpr auto kAnswerBound = std::chrono::milliseconds(900);
constexpr auto kRetryStep = std::chrono::milliseconds(25);
// Launches waiting for an answer at once; more are turned away.
constexpr std::size_t kMostPending = 16;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Asks the copy at the other end of the connection to show its main window.
bool askToShow(const mach::Port& port, Clock::time_point deadline, std::string& error) {
    if (!mach::peerIsTrusted(port.fd())) {
        error = "the running copy belongs to another user";
        return false;
    }
    // Never waits: a copy that reads nothing may have a full queue.
    if (const int err = mach::sendMessage(port.fd(), kShowMainWindowRequest.data(), kShowMainWindowRequest.size(), nullptr, 0,
                                          MSG_DONTWAIT)) {
        error = std::string("the running copy could not be asked: ") + std::strerror(err);
        return false;
    }
    char answer[16];
    const auto received = mach::receiveMessage(port.fd(), answer, sizeof answer, remainingMs(deadline));
    if (received.error != 0 || received.closed || std::string_view(answer, received.size) != kShowMainWindowAnswer) {
        error = "the running copy did not answer";
    }
    return true;  // it runs, answered or not: this launch ends either way
}

}  // namespace

// The first copy's end: accepts later launches of its user on the event loop and answers each
// one request.
class InstanceListener {
public:
    InstanceListener(mach::BootstrapRegistration registration, std::function<void()> showRequested)
        : registration_(std::move(registration)),
          showRequested_(std::move(showRequested)),
          notifier_(registration_.listener(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { acceptLaunches(); });
    }
    ~InstanceListener() {
        for (auto& [fd, launch] : pending_) launch.notifier->deleteLater();
    }
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

private:
    struct Launch {
        mach::Port port;
        QSocketNotifier* notifier;
    };

    void acceptLaunches() {
        for (;;) {
            mach::Port port(::accept4(registration_.listener(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!port) return;
            // Only the user's own launches are heard; the folder already keeps others out.
            if (!mach::peerIsTrusted(port.fd()) || pending_.size() >= kMostPending) continue;
            const int fd = port.fd();
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
            // Heard only while this listener lives: its own notifier goes with it.
            QObject::connect(notifier, &QSocketNotifier::activated, &notifier_, [this, fd] { answer(fd); });
            pending_.emplace(fd, Launch{std::move(port), notifier});
        }
    }

    void answer(int fd) {
        const auto it = pending_.find(fd);
        if (it == pending_.end()) return;
        char request[16];
        const auto received = mach::receiveMessage(fd, request, sizeof request, 0);
        if (received.error == ETIMEDOUT) return;  // woken without a whole request yet
        const bool show = received.error == 0 && !received.closed && !received.truncated &&
                          std::string_view(request, received.size) == kShowMainWindowRequest;
        if (show) {
            mach::sendMessage(fd, kShowMainWindowAnswer.data(), kShowMainWindowAnswer.size(), nullptr, 0);
        }
        // The notifier is inside its own signal now.
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        pending_.erase(it);
        if (show && showRequested_) showRequested_();
    }

    mach::BootstrapRegistration registration_;
    std::function<void()> showRequested_;
    QSocketNotifier notifier_;
    std::map<int, Launch> pending_;
};

InstanceClaim::InstanceClaim() = default;
InstanceClaim::InstanceClaim(InstanceClaim&&) noexcept = default;
InstanceClaim& InstanceClaim::operator=(InstanceClaim&&) noexcept = default;
InstanceClaim::~InstanceClaim() = default;

InstanceClaim claimSingleInstance(std::string_view name, std::function<void()> showRequested) {
    InstanceClaim claim;
    const auto deadline = Clock::now() + kAnswerBound;
    for (;;) {
        // A copy that runs answers on its socket; a socket left by one that died refuses.
        int lookUpError = 0;
        if (mach::Port port = mach::lookUp(name, &lookUpError, remainingMs(deadline))) {
            claim.handedOver = askToShow(port, deadline, claim.error);
            if (claim.handedOver) return claim;
        }
        std::string checkInError;
        if (auto registration = mach::checkIn(name, &checkInError)) {
            claim.listener = std::make_unique<InstanceListener>(std::move(*registration), std::move(showRequested));
            claim.error.clear();
            return claim;
        }
        // Another copy holds the name and is about to answer on it, or the folder is unusable.
        if (claim.error.empty()) claim.error = checkInError;
        if (remainingMs(deadline) == 0) return claim;
        std::this_thread::sleep_for(kRetryStep);
    }
}

InstanceClaim listenAsOneCopy(std::string_view name, std::function<void()> showRequested) {
    InstanceClaim claim;
    if (auto registration = mach::checkIn(name, &claim.error)) {
        claim.listener = std::make_unique<InstanceListener>(std::move(*registration), std::move(showRequested));
        claim.error.clear();
    }
    return claim;
}

bool askRunningCopyToShow(std::string_view name, std::string& error, bool waitForListener, bool* nobodyListens) {
    const auto deadline = Clock::now() + kAnswerBound;
    if (nobodyListens) *nobodyListens = false;
    for (;;) {
        int lookUpError = 0;
        if (mach::Port port = mach::lookUp(name, &lookUpError, remainingMs(deadline))) {
            std::string why;
            if (askToShow(port, deadline, why) && why.empty()) return true;
            error = why;
        } else {
            error = std::string("the running copy could not be reached: ") + std::strerror(lookUpError);
            if (!waitForListener && lookUpError != ETIMEDOUT) {
                if (nobodyListens) *nobodyListens = true;
                return false;
            }
        }
        // The copy may not listen yet (it takes the lock before the name), or turned this launch
        // away while busy: it is asked again while time is left.
        if (remainingMs(deadline) == 0) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kRetryStep, deadline - Clock::now()));
    }
}

}  // namespace appkit
