// The engine listener of a chain row. The registry holds the listener strongly and calls it on
// the engine connection's queue, where a widget must not be touched; so the row is not the
// listener itself: this small object stands for it, keeps copies of its ids, matches there and
// hands the message to the row on the main queue, while the row still exists and is still
// registered. The row keeps its registration weakly and removes it in prepareForRemoval.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/IPCNotificationManager.h"

class QtCustomButton;

class RowListener final : public IPCNotificationListener {
public:
    // What the row does with a message, on the main queue; none only matches.
    using Handler = std::function<void(QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message)>;

    // Which messages reach the row: those of its stage (the plug-in id follows the row's), or
    // those that concern no stage, whatever id the row carries.
    enum class Match { rowStage, noStage };

    RowListener(QtCustomButton& row, Handler handler, Match match = Match::rowStage);

    std::string associatedPluginID() const override;
    void setAssociatedPluginID(std::string id) override;
    // Takes the row's ids, as the two setters would, copying only those that changed.
    void followRow(std::string_view pluginID, std::string_view presetID);

    // Answers nothing: these listeners never answer a request.
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                            const std::shared_ptr<IPCNotification>& notification) override;

private:
    const QPointer<QtCustomButton> row_;
    const Handler handler_;
    const Match match_;
};
