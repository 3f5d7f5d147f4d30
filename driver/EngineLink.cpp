#include "driver/EngineLink.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/DriverLog.h"

using vxdriver::driverLog;

namespace {

// The link's state lives as long as the process (never destroyed: the receive and sender threads
// may still run while the process ends). Everything is guarded by linkMutex, except
// engineReceiver, which only setupPortRecieve and the reset touch (under receiverMutex).
struct EngineLinkState {
    std::unique_ptr<VXMessagePortRecieve> engineReceiver;
    std::shared_ptr<VXMessagePortSend> engineSender;
    bool lastRunningState = false;

    std::mutex receiverMutex;
    std::mutex linkMutex;
    std::condition_variable linkChanged;

    // Pending state messages for the current sender, oldest first. Successive entries alternate
    // (a message is queued only on a change), so dropping the oldest two when full keeps the
    // order and the final state.
    static constexpr std::size_t kQueueCapacity = 32;
    std::array<bool, kQueueCapacity> pending{};
    std::size_t pendingHead = 0;
    std::size_t pendingCount = 0;
    bool senderBusy = false;
    bool stopping = false;
    std::thread senderThread;

    // lastRunningState, published for a lock-free early out on the IO path.
    std::atomic<bool> published{false};
};

EngineLinkState& engineLink = *new EngineLinkState;

void publish() { engineLink.published.store(engineLink.lastRunningState, std::memory_order_release); }

void push(bool running) {
    constexpr std::size_t capacity = EngineLinkState::kQueueCapacity;
    if (engineLink.pendingCount == capacity) {
        engineLink.pendingHead = (engineLink.pendingHead + 2) % capacity;
        engineLink.pendingCount -= 2;
    }
    engineLink.pending[(engineLink.pendingHead + engineLink.pendingCount) % capacity] = running;
    ++engineLink.pendingCount;
}

void clearPending() { engineLink.pendingHead = engineLink.pendingCount = 0; }

void senderLoop() {
    std::unique_lock lock(engineLink.linkMutex);
    for (;;) {
        engineLink.linkChanged.wait(lock, [] { return engineLink.stopping || engineLink.pendingCount > 0; });
        if (engineLink.stopping) return;
        const bool running = engineLink.pending[engineLink.pendingHead];
        engineLink.pendingHead = (engineLink.pendingHead + 1) % EngineLinkState::kQueueCapacity;
        --engineLink.pendingCount;
        std::shared_ptr<VXMessagePortSend> sender = engineLink.engineSender;
        engineLink.senderBusy = true;
        lock.unlock();
        if (sender) sender->sendMessageRunning(running, 0.5);
        sender.reset();  // a replaced sender is freed here, outside the lock
        lock.lock();
        engineLink.senderBusy = false;
        engineLink.linkChanged.notify_all();
    }
}

void startSenderThread() {
    std::lock_guard lock(engineLink.linkMutex);
    if (!engineLink.senderThread.joinable()) {
        engineLink.stopping = false;
        engineLink.senderThread = std::thread(senderLoop);
    }
}

}  // namespace

void setupPortRecieve() {
    startSenderThread();
    std::lock_guard lock(engineLink.receiverMutex);
    if (!engineLink.engineReceiver) {
        std::string error;
        engineLink.engineReceiver = VXMessagePortRecieve::initWithPortName(kEnginePortName, &error);
        if (!engineLink.engineReceiver) driverLog("%s: %s", kEnginePortName, error.c_str());
        driverLog("set up VXMessagePortRecieve %s",
                  engineLink.engineReceiver ? engineLink.engineReceiver->description().c_str() : "(null)");
    }
    if (engineLink.engineReceiver) engineLink.engineReceiver->setPortRecieveCallback(didReceiveEnginePort);
}

void updateEngineShouldRun(bool run, bool /*withTimeout*/) {
    // The state already recorded: with a sender its message has been queued, without one there
    // is nothing to queue. Either way the lock below would change nothing.
    if (engineLink.published.load(std::memory_order_acquire) == run) return;
    bool queued = false;
    {
        std::lock_guard lock(engineLink.linkMutex);
        if (run == engineLink.lastRunningState && engineLink.engineSender) return;
        engineLink.lastRunningState = run;
        if (engineLink.engineSender) {
            push(run);
            queued = true;
        }
        publish();
    }
    if (queued) engineLink.linkChanged.notify_all();
}

void didReceiveEnginePort(mach::Port port) {
    driverLog("recieved engine port %i", port.fd());
    std::shared_ptr<VXMessagePortSend> previous;
    {
        std::lock_guard lock(engineLink.linkMutex);
        previous = engineLink.engineSender;
    }
    if (previous) previous->invalidate();
    std::shared_ptr<VXMessagePortSend> sender = VXMessagePortSend::initWithPort(std::move(port));
    {
        std::lock_guard lock(engineLink.linkMutex);
        previous = std::exchange(engineLink.engineSender, sender);
        // What was queued was meant for the engine that is gone.
        clearPending();
        if (engineLink.lastRunningState || !sender) {
            engineLink.lastRunningState = false;
            if (sender) push(false);
        }
        publish();
    }
    engineLink.linkChanged.notify_all();
    driverLog("set up VXMessagePortSend %s", sender ? sender->description().c_str() : "(null)");
}

namespace vxdriver {

void resetEngineLinkForTesting() {
    {
        std::lock_guard lock(engineLink.receiverMutex);
        engineLink.engineReceiver.reset();
    }
    std::thread thread;
    {
        std::lock_guard lock(engineLink.linkMutex);
        engineLink.stopping = true;
        thread = std::move(engineLink.senderThread);
    }
    engineLink.linkChanged.notify_all();
    if (thread.joinable()) thread.join();
    std::shared_ptr<VXMessagePortSend> previous;
    {
        std::lock_guard lock(engineLink.linkMutex);
        previous = std::exchange(engineLink.engineSender, nullptr);
        engineLink.lastRunningState = false;
        clearPending();
        engineLink.stopping = false;
        publish();
    }
}

bool waitForEngineLinkIdleForTesting(double timeoutSeconds) {
    std::unique_lock lock(engineLink.linkMutex);
    return engineLink.linkChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                [] { return engineLink.pendingCount == 0 && !engineLink.senderBusy; });
}

}  // namespace vxdriver
