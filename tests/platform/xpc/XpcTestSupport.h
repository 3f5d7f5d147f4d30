// Helpers for the connection tests: an exported object that records what reaches it, and
// in-process fake services on the same transport.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xpc/Connection.h"

namespace xpctest {

// Generous: only a broken connection ever waits this long.
inline constexpr double kEventBound = 20.0;

inline fnd::Data bytes(std::string_view s) { return fnd::Data(s.begin(), s.end()); }
inline std::string text(const fnd::Data& d) { return std::string(d.begin(), d.end()); }

// Records every call as text ("send <payload>", "set <preset>", "get") and answers preset
// requests with the last preset set, or holds the replies while holdReplies is on.
class Recorder final : public xpc::ProtocolApplicationEngine {
public:
    std::atomic<bool> holdReplies{false};
    // When set, the queue every call must arrive on; calls elsewhere are counted.
    std::atomic<const fnd::DispatchQueue*> queue{nullptr};
    std::atomic<int> callsOffQueue{0};
    // Runs inside each call, after it is recorded.
    std::function<void(const std::string& event)> onCall;

    void sendDataWithData(fnd::Data data) override { add("send " + text(data)); }
    void setProcessPresetWithPreset(fnd::Data preset) override {
        {
            std::lock_guard lock(m_);
            preset_ = preset;
        }
        add("set " + text(preset));
    }
    void getProcessPresetWithPreset(xpc::PresetReply reply) override {
        fnd::Data preset;
        bool held = holdReplies;
        {
            std::lock_guard lock(m_);
            if (held) {
                held_.push_back(std::move(reply));
            } else {
                preset = preset_;
            }
        }
        add("get");
        if (!held && reply) reply(preset);
    }

    // Sets the preset that requests are answered with, without recording a call.
    void setPreset(std::string_view preset) {
        std::lock_guard lock(m_);
        preset_ = bytes(preset);
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(m_);
        return events_;
    }
    bool waitForEvents(std::size_t count, double seconds = kEventBound) const {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events_.size() >= count; });
    }
    std::vector<xpc::PresetReply> takeHeldReplies() {
        std::lock_guard lock(m_);
        return std::move(held_);
    }

private:
    void add(std::string event) {
        const auto* expected = queue.load();
        if (expected != nullptr && !expected->isCurrent()) ++callsOffQueue;
        {
            std::lock_guard lock(m_);
            events_.push_back(event);
            cv_.notify_all();
        }
        if (onCall) onCall(event);
    }

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    fnd::Data preset_;
    std::vector<std::string> events_;
    std::vector<xpc::PresetReply> held_;
};

// Counts signals and waits for them with a bound.
class Signal {
public:
    // Notifies under the lock: a waiter may destroy the Signal as soon as it sees the count.
    void notify() {
        std::lock_guard lock(m_);
        ++count_;
        cv_.notify_all();
    }
    bool waitFor(int count, double seconds = kEventBound) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(m_);
        return count_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
};

// Each launch makes a new in-process service: the service side of a Connection on the other
// end of a socket pair, with a Recorder exported. Declare it before the application's
// connection, so it outlives it.
class FakeServices {
public:
    xpc::Launcher launcher() {
        return [this]() -> std::optional<xpc::LaunchedService> {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
            auto recorder = std::make_shared<Recorder>();
            auto connection = std::make_unique<xpc::Connection>(ends[1], options);
            recorder->queue = &connection->queue();
            if (configure) configure(*recorder);
            connection->setExportedObject(recorder);
            connection->resume();
            std::lock_guard lock(m_);
            recorders_.push_back(recorder);
            connections_.push_back(std::move(connection));
            launched_.notify();
            return xpc::LaunchedService{ends[0], -1};
        };
    }

    // Called on every new service's recorder before it starts.
    std::function<void(Recorder&)> configure;
    xpc::ConnectionOptions options;

    int launches() { return launched_.count(); }
    bool waitForLaunches(int count) { return launched_.waitFor(count); }
    // The index-th service, once it has been launched.
    Recorder& service(std::size_t index) {
        launched_.waitFor(static_cast<int>(index) + 1);
        std::lock_guard lock(m_);
        return *recorders_.at(index);
    }
    xpc::Connection& connection(std::size_t index) {
        launched_.waitFor(static_cast<int>(index) + 1);
        std::lock_guard lock(m_);
        return *connections_.at(index);
    }

private:
    std::mutex m_;
    Signal launched_;
    std::vector<std::shared_ptr<Recorder>> recorders_;
    std::vector<std::unique_ptr<xpc::Connection>> connections_;
};

}  // namespace xpctest
