// Pending answers: a command that expects a reply carries the id of a callbackType, and the
// receive path fires that callbackType with the message that comes back with the same id.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/MessageHelperFunctions.h"
#include "platform/foundation/Dispatch.h"

class callbackType : public std::enable_shared_from_this<callbackType> {
public:
    using Function = std::function<void(const std::shared_ptr<MessageDataClass>&)>;

    // Makes a pending answer with a fresh id and returns once it is in pendingCallbacks, so
    // its id can be sent at once. A timeout above 0 fires it on the main queue that many
    // seconds later unless an answer came first. Never call on callbackQueue itself.
    static std::shared_ptr<callbackType> make(std::optional<double> timeout, Function function);

    // Runs the function with the message the first time only, on the calling thread, and
    // takes the answer out of pendingCallbacks (asynchronously, on callbackQueue).
    void callWithResult(const std::shared_ptr<MessageDataClass>& message);
    // Gives up waiting: fires with a message of empty type and nothing else.
    void timeoutFired();
    // Gives up without an answer: the function never runs. Leaves pendingCallbacks alone.
    void abandon();

    const std::optional<std::string> id;
    bool fired() const { return fired_.load(); }

    callbackType(const callbackType&) = delete;
    callbackType& operator=(const callbackType&) = delete;

private:
    explicit callbackType(Function function);

    std::atomic<bool> fired_{false};
    const Function function_;
};

// The serial queue "CallbackAddRemove", on which alone pendingCallbacks is read or changed.
fnd::DispatchQueue& callbackQueue();
// Every answer not yet fired, oldest first. Touch it only on callbackQueue.
std::vector<std::shared_ptr<callbackType>>& pendingCallbacks();
// The first pending answer with this id, looked up on callbackQueue; null for no id or no match.
std::shared_ptr<callbackType> pendingCallback(const std::optional<std::string>& id);
// Gives up every pending answer: an engine that went away, or a connection that was replaced,
// will never answer them, so they must not pile up. Their functions never run. Never call on
// callbackQueue itself.
void clearPendingCallbacks();
