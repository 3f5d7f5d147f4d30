// The plug-in's bootstrap name: engines connect to it and hand over their port in a port
// message. One receive thread takes one message per connection, checks it, passes the port to
// the callback and echoes the message; bad input is dropped and the thread goes on. Connections
// are watched together, each for a bounded time, so a silent one delays no other.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/mach/Bootstrap.h"
#include "platform/mach/Port.h"

class VXMessagePortRecieve {
public:
    using Callback = std::function<void(mach::Port port)>;

    // Registers the name; nothing when it cannot be registered (the reason in *error).
    static std::unique_ptr<VXMessagePortRecieve> initWithPortName(std::string_view name,
                                                                  std::string* error = nullptr);
    ~VXMessagePortRecieve();
    VXMessagePortRecieve(const VXMessagePortRecieve&) = delete;
    VXMessagePortRecieve& operator=(const VXMessagePortRecieve&) = delete;

    // Keeps the callback and makes sure the receive thread runs (one thread, however often set).
    void setPortRecieveCallback(Callback callback);
    void handlePortRecieve();
    // Stops the thread and gives up the name.
    void invalidate();

    int port() const;  // the listening socket
    const std::thread& thread() const { return thread_; }
    Callback portRecieveCallback() const;
    bool isValid() const { return valid_.load(); }
    void setIsValid(bool valid) { valid_.store(valid); }
    std::string description() const;

    // How long a connection may take to deliver its message.
    static constexpr int kConnectionTimeoutMs = 1000;
    // Connections waited on at once; beyond it the oldest is dropped.
    static constexpr std::size_t kMaxPendingConnections = 64;

private:
    VXMessagePortRecieve(mach::BootstrapRegistration registration, mach::Port wake);
    void _handlePortRecieve();
    // Takes the one message a connection sends: its port goes to the callback, and the
    // message is echoed.
    void receivePortMessage(const mach::Port& connection);

    std::optional<mach::BootstrapRegistration> registration_;
    mach::Port wake_;  // an eventfd written by invalidate()
    std::thread thread_;
    mutable std::mutex mutex_;
    Callback callback_;
    std::atomic<bool> valid_{true};
};
