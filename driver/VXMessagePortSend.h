// The plug-in's end of the engine's port: sends the running state, with the shared region's
// memory entry attached, and waits a bounded time for the engine's answer. Its recursive mutex
// orders messages and invalidation.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/mach/Port.h"
#include "platform/mach/SharedRegion.h"

class VXMessagePortSend {
public:
    // Takes over the engine's port; nothing when the port is unusable or the region cannot be
    // made (the reason is logged).
    static std::shared_ptr<VXMessagePortSend> initWithPort(mach::Port port);
    ~VXMessagePortSend();
    VXMessagePortSend(const VXMessagePortSend&) = delete;
    VXMessagePortSend& operator=(const VXMessagePortSend&) = delete;

    // Sends "run" or "stop" and waits at most the timeout for the answer; false (and a log line)
    // on any failure.
    bool sendMessageRunning(bool running, double timeoutSeconds);
    // Gives up the port and the region; the engine sees its port hang up.
    void invalidate();

    bool isValid() const;
    void setIsValid(bool valid);
    std::string description() const;

private:
    explicit VXMessagePortSend(mach::Port port);
    bool _setupPort();
    int exchange(const void* message, std::size_t size, double timeoutSeconds);

    mutable std::recursive_mutex mutex_;
    mach::Port remotePort_;
    std::optional<mach::SharedRegion> region_;
    bool regionAnnounced_ = false;
    bool valid_ = false;
};
