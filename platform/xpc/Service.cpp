#include "platform/xpc/Service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/xpc/ServiceLauncher.h"

namespace xpc {

std::optional<int> takeInheritedSocket() {
    const char* value = std::getenv(kServiceSocketVariable);
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    int fd = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    unsetenv(kServiceSocketVariable);
    struct stat info {};
    if (ec != std::errc{} || end != text.data() + text.size() || fd <= 2 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return std::nullopt;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

namespace {

// Whether the application launched us ahead of need; the mark is taken out of the environment.
bool takeLaunchedAheadMark() {
    const bool ahead = std::getenv(kServiceLaunchedAheadVariable) != nullptr;
    unsetenv(kServiceLaunchedAheadVariable);
    return ahead;
}

// Until the application's first message arrives, or it closes its end.
void waitForFirstMessage(int socket) {
    pollfd wait{socket, POLLIN, 0};
    while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int runService(const std::function<void(Connection&)>& configure) {
    const auto socket = takeInheritedSocket();
    if (!socket) {
        fnd::systemLog("This program is a service and must be launched by its application.");
        return 1;
    }
    // Launched ahead of need, a service sets itself up when it would have been launched: on the
    // application's first message.
    if (takeLaunchedAheadMark()) waitForFirstMessage(*socket);
    Connection connection(*socket);
    configure(connection);
    fnd::Semaphore closed;
    connection.setInterruptionHandler([&closed] { closed.signal(); });
    connection.resume();
    closed.wait();
    connection.invalidate();
    return 0;
}

}  // namespace xpc
