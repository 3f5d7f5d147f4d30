#include "buttons/RowListener.h"

#include "buttons/QtCustomButton.h"
#include "platform/foundation/Dispatch.h"

RowListener::RowListener(QtCustomButton& row, Handler handler)
    : pluginID_(row.associatedPluginID), presetID_(row.associatedPresetID), row_(&row), handler_(std::move(handler)) {}

std::string RowListener::associatedPluginID() const {
    std::lock_guard lock(lock_);
    return pluginID_;
}

void RowListener::setAssociatedPluginID(std::string id) {
    std::lock_guard lock(lock_);
    pluginID_ = std::move(id);
}

std::string RowListener::associatedPresetID() const {
    std::lock_guard lock(lock_);
    return presetID_;
}

void RowListener::setAssociatedPresetID(std::string id) {
    std::lock_guard lock(lock_);
    presetID_ = std::move(id);
}

std::any RowListener::receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                                     const std::shared_ptr<IPCNotification>&) {
    if (!handler_) return {};
    fnd::DispatchQueue::main().async([row = row_, handler = handler_, message] {
        if (row) handler(*row, message);
    });
    return {};
}

std::shared_ptr<IPCNotification> registerRowListener(QtCustomButton& row, EngineWritesTypes type,
                                                     RowListener::Handler handler) {
    auto registration = std::make_shared<IPCNotification>(std::make_shared<RowListener>(row, std::move(handler)), type);
    sharedIPCNotificationManager().addListener(registration);
    return registration;
}
