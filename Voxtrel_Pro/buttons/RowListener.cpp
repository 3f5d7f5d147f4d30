#include "buttons/RowListener.h"

#include "buttons/QtCustomButton.h"
#include "platform/foundation/Dispatch.h"

RowListener::RowListener(QtCustomButton& row, Handler handler, Match match)
    : IPCNotificationListener(match == Match::rowStage ? row.associatedPluginID : std::string(), row.associatedPresetID),
      row_(&row),
      handler_(std::move(handler)),
      match_(match) {}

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
    if (!handler_) return {};
    // A row torn down after the message came is not reached either: the registry held its
    // registration alone, so once removed it reads as none.
    fnd::DispatchQueue::main().async([row = row_, registration = std::weak_ptr(notification), handler = handler_, message] {
        if (appkit::isLive(row) && !registration.expired()) handler(*row, message);
    });
    return {};
}
