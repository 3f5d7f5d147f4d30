#include "buttons/RowListener.h"

#include "buttons/QtCustomButton.h"
#include "platform/foundation/Dispatch.h"

RowListener::RowListener(QtCustomButton& row, Handler handler)
    : IPCNotificationListener(row.associatedPluginID, row.associatedPresetID), row_(&row), handler_(std::move(handler)) {}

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
    row.engineRegistrations.push_back(registration);
    return registration;
}
