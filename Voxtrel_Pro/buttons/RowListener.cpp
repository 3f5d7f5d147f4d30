#include "buttons/RowListener.h"

#include "buttons/QtCustomButton.h"
#include "platform/foundation/Dispatch.h"

namespace {

// The most registrations a row of one kind makes with one listener.
constexpr std::size_t kUsualHandlers = 5;

}  // namespace

RowListener::RowListener(QtCustomButton& row, Match match)
    : IPCNotificationListener(match == Match::rowStage ? row.associatedPluginID : std::string(), row.associatedPresetID),
      row_(&row),
      match_(match) {}

void RowListener::setHandler(const std::shared_ptr<IPCNotification>& registration, Handler handler) {
    std::lock_guard guard(handlersLock_);
    // Ended registrations leave their place: a new one may come where one of them was.
    std::erase_if(handlers_, [](const auto& entry) { return entry.first.expired(); });
    // A row registers a few listeners while it is made: room for them at once.
    if (handlers_.capacity() == 0) handlers_.reserve(kUsualHandlers);
    handlers_.emplace_back(registration, std::move(handler));
}

std::string RowListener::associatedPluginID() const {
    return match_ == Match::rowStage ? IPCNotificationListener::associatedPluginID() : std::string();
}

void RowListener::setAssociatedPluginID(std::string id) {
    if (match_ == Match::rowStage) IPCNotificationListener::setAssociatedPluginID(std::move(id));
}

void RowListener::followRow(std::string_view pluginID, std::string_view presetID) {
    followIDs(match_ == Match::rowStage ? pluginID : std::string_view(), presetID);
}

std::any RowListener::receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                                     const std::shared_ptr<IPCNotification>& notification) {
    Handler handler;
    {
        std::lock_guard guard(handlersLock_);
        for (const auto& [registration, each] : handlers_) {
            // The same registration: the same owner, compared without locking it.
            if (!registration.owner_before(notification) && !notification.owner_before(registration)) {
                handler = each;
                break;
            }
        }
    }
    if (!handler) return {};
    // A row torn down after the message came is not reached either: the registry held its
    // registration alone, so once removed it reads as none.
    fnd::DispatchQueue::main().async([row = row_, registration = std::weak_ptr(notification), handler = std::move(handler), message] {
        if (appkit::isLive(row) && !registration.expired()) handler(*row, message);
    });
    return {};
}
