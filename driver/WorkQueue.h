// The plug-in's stand-in for the global dispatch queue: one worker thread that runs blocks in
// order, each no earlier than its due time. Host notifications and configuration-change requests
// run here so that no lock of the plug-in is held while the host is called.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vxdriver {

class WorkQueue {
public:
    using Block = std::function<void()>;

    // The process-wide queue; it lives until the process ends.
    static WorkQueue& global();

    void async(Block block) { after(std::chrono::steady_clock::duration::zero(), std::move(block)); }
    void after(std::chrono::steady_clock::duration delay, Block block);

    // Test seam: drops every block not yet started and waits for a running one to finish.
    void cancelAllForTesting();

private:
    WorkQueue();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Due time, then order of submission.
    std::multimap<std::chrono::steady_clock::time_point, Block> blocks_;
    bool running_ = false;
    std::thread worker_;
};

}  // namespace vxdriver
