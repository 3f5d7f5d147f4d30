// The engine's side of the engine link, for the engine stand-in and for tests: registers a port
// with the daemon's bootstrap name, then receives state messages on it, maps the shared region
// the first message announces, and answers each message (or, as a test switch, never).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mach/Port.h"
#include "platform/mach/SharedRegion.h"

namespace mach {

class EngineLinkPeer {
public:
    struct Received {
        bool newRegion = false;
        bool running = false;
        bool regionMapped = false;  // a sealed region of the expected size came with it
    };

    // Sends the port message to the name and waits for its echo; nothing (and the reason) when
    // the daemon did not take the port.
    static std::unique_ptr<EngineLinkPeer> connect(std::string_view name, bool answers = true,
                                                   int timeoutMs = 2000, std::string* error = nullptr);
    ~EngineLinkPeer();
    EngineLinkPeer(const EngineLinkPeer&) = delete;
    EngineLinkPeer& operator=(const EngineLinkPeer&) = delete;

    // Whether state messages are answered (a silent engine makes the daemon time out).
    void setAnswers(bool answers);
    std::vector<Received> messages() const;
    bool waitForMessages(std::size_t count, double timeoutSeconds) const;
    // The daemon gave up the port (it replaced or dropped this engine).
    bool waitForHangUp(double timeoutSeconds) const;
    bool hungUp() const;

private:
    explicit EngineLinkPeer(Port port, bool answers);
    void serve();

    Port port_;
    Port wake_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received> messages_;
    std::optional<SharedRegion> region_;
    bool answers_;
    bool hungUp_ = false;
    std::thread thread_;
};

}  // namespace mach
