/*
 * Creates one-shot answers, holds them in a process-wide list until they fire, and finds them
 * again by id. The list is touched only on one serial queue, while an atomic flag in each answer
 * decides whether its function may still run. A reply, a timeout and a mass clearing can therefore
 * meet in any order.
 */
#include "engine/CallbackType.h"

#include <algorithm>
#include <utility>

#include "model/Identifiers.h"

callbackType::callbackType(Function function) : id(newIdentifier()), function_(std::move(function)) {}

std::shared_ptr<callbackType> callbackType::make(std::optional<double> timeout, Function function) {
    std::shared_ptr<callbackType> answer(new callbackType(std::move(function)));
    callbackQueue().sync([&] { pendingCallbacks().push_back(answer); });
    if (timeout && *timeout > 0) {
        // The timer holds only a weak pointer, so an answer that fired or was cleared earlier is
        // not kept alive until the timeout.
        fnd::DispatchQueue::main().asyncAfter(*timeout, [weak = std::weak_ptr<callbackType>(answer)] {
            if (auto self = weak.lock()) self->timeoutFired();
        });
    }
    return answer;
}

void callbackType::callWithResult(const std::shared_ptr<MessageDataClass>& message) {
    // The exchange lets exactly one caller see false, so when a reply and the timeout race, the
    // loser skips the function.
    if (!fired_.exchange(true) && function_) function_(message);
    callbackQueue().async([self = shared_from_this()] {
        auto& pending = pendingCallbacks();
        pending.erase(std::remove(pending.begin(), pending.end(), self), pending.end());
    });
}

void callbackType::abandon() { fired_.store(true); }

void callbackType::timeoutFired() { callWithResult(std::make_shared<MessageDataClass>(std::string())); }

fnd::DispatchQueue& callbackQueue() {
    static auto* queue = new std::shared_ptr<fnd::DispatchQueue>(fnd::DispatchQueue::serial("CallbackAddRemove"));
    return **queue;
}

std::vector<std::shared_ptr<callbackType>>& pendingCallbacks() {
    static auto* pending = new std::vector<std::shared_ptr<callbackType>>;  // lives as long as the process
    return *pending;
}

std::shared_ptr<callbackType> pendingCallback(const std::optional<std::string>& id) {
    if (!id) return nullptr;
    std::shared_ptr<callbackType> found;
    callbackQueue().sync([&] {
        for (const auto& answer : pendingCallbacks()) {
            if (answer->id == id) {
                found = answer;
                break;
            }
        }
    });
    return found;
}

void clearPendingCallbacks() {
    std::vector<std::shared_ptr<callbackType>> abandoned;
    // Swapping empties the list in one step on the queue; the answers are then marked and released
    // on the caller's thread.
    callbackQueue().sync([&] { abandoned.swap(pendingCallbacks()); });
    // A reply already looked up may still arrive: marked fired, it runs nothing.
    for (const auto& answer : abandoned) answer->abandon();
}
