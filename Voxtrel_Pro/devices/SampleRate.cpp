#include "devices/SampleRate.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "devices/DeviceLookups.h"
#include "model/GuiLog.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/foundation/Dispatch.h"

using namespace ca;

namespace {

constexpr double kRateChangeWaitSeconds = 2.0;

const AudioObjectPropertyAddress kNominalSampleRate{kAudioDevicePropertyNominalSampleRate,
                                                    kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

// One call's shared state: the signal that the device's listener gives, the time-out, the
// completion that runs at most once, and the listener to take away when the call is over.
class RateChange : public std::enable_shared_from_this<RateChange> {
public:
    RateChange(AudioObjectID device, std::function<void()> completion)
        : device_(device), completion_(std::move(completion)) {}

    // Runs the completion unless it ran before; the line is logged only by the run that wins.
    void complete(const char* logLine = nullptr) {
        if (done_.exchange(true)) return;
        if (logLine != nullptr) guiLog(logLine);
        if (completion_) completion_();
    }
    bool done() const { return done_; }

    void expire() { wake(expired_); }

    // True when the device reported a change before the time-out.
    bool wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return reported_ || expired_; });
        return reported_;
    }

    void startListening() {
        auto block = makePropertyListenerBlock([self = shared_from_this()](UInt32, const AudioObjectPropertyAddress*) {
            self->wake(self->reported_);
            self->complete("setSampleRate: Sample Rate Change OK");
            self->stopListening();
        });
        listener_ = block;
        listening_ = AudioObjectAddPropertyListenerBlock(device_, kNominalSampleRate, nullptr, block) ==
                     kAudioHardwareNoError;
    }

    // Takes the listener away, so later changes of the rate no longer reach this call.
    void stopListening() {
        if (!listening_.exchange(false)) return;
        if (auto block = listener_.lock()) {
            AudioObjectRemovePropertyListenerBlock(device_, kNominalSampleRate, nullptr, block);
        }
    }

private:
    void wake(bool& flag) {
        {
            std::lock_guard lock(m_);
            flag = true;
        }
        cv_.notify_all();
    }

    const AudioObjectID device_;
    const std::function<void()> completion_;
    std::atomic<bool> done_{false};
    std::mutex m_;
    std::condition_variable cv_;
    bool reported_ = false;  // guarded by m_
    bool expired_ = false;   // guarded by m_
    // The audio server holds the block and the block holds this state: a weak link back.
    std::weak_ptr<const std::function<void(UInt32, const AudioObjectPropertyAddress*)>> listener_;
    std::atomic<bool> listening_{false};
};

// Time-outs fire here: a queue of their own, so a caller blocked on another queue (the global
// one included) can never hold up its own time-out.
fnd::DispatchQueue& timeoutQueue() {
    static auto* queue = new std::shared_ptr<fnd::DispatchQueue>(fnd::DispatchQueue::serial("setSampleRate timeout"));
    return **queue;
}

// A rate as the log shows it: 48000.0, 44100.5.
std::string rateText(Float64 rate) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rate);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

OSStatus writeRate(AudioObjectID id, Float64 rate) {
    return AudioObjectSetPropertyData(id, kNominalSampleRate, nullptr, AudioValueRange{rate, rate});
}

bool rateIsSettable(AudioObjectID id) {
    bool settable = false;
    return AudioObjectIsPropertySettable(id, kNominalSampleRate, settable) == kAudioHardwareNoError && settable;
}

}  // namespace

std::int32_t setNominalSampleRate(AudioObjectID id, Float64 rate) {
    if (!rateIsSettable(id)) return 1;
    return writeRate(id, rate);
}

void setSampleRate(AudioObjectID id, Float64 rate, bool blocking, std::function<void()> completion) {
    guiLog("setSampleRate: device=" + std::to_string(id) + " sampleRate= " + rateText(rate) +
           " blocking=" + (blocking ? "true" : "false"));
    auto change = std::make_shared<RateChange>(id, std::move(completion));
    // The wait's deadline is set before anything reaches the device, on the process clock.
    if (blocking) timeoutQueue().asyncAfter(kRateChangeWaitSeconds, [change] { change->expire(); });

    UInt32 size = 0;
    Float64 current = 0;
    if (AudioObjectGetPropertyDataSize(id, kNominalSampleRate, nullptr, size) != kAudioHardwareNoError ||
        AudioObjectGetPropertyData(id, kNominalSampleRate, nullptr, current) != kAudioHardwareNoError) {
        return;
    }
    change->startListening();

    if (nominalSampleRate(id) == rate) {
        guiLog("setSampleRate: Sample Rate Already Set");
        change->complete();
        change->stopListening();
        return;
    }
    if (!rateIsSettable(id) || writeRate(id, rate) != kAudioHardwareNoError) {
        guiLog("setSampleRate: FAILED");
        change->complete();
    }
    if (!blocking) {
        // Once the completion has run nothing waits for the device any more.
        if (change->done()) change->stopListening();
        return;
    }
    if (!change->wait()) {
        guiLog("setSampleRate: Timed Out");
        change->complete();
    }
    change->stopListening();
}
