// The engine listener of a chain row. The registry holds the listener strongly and calls it on
// the engine connection's queue, where a widget must not be touched; so the row is not the
// listener itself: this small object stands for it, keeps copies of its ids, matches there and
// hands the message to the row on the main queue, while the row still exists and the
// registration that matched is still there. A row's registrations that match alike share one
// listener, which keeps what each of them does with a message: a chain of thousands of rows
// registers a few listeners each, and the registry files and refiles them per listener. The
// row keeps its registrations weakly and removes them in prepareForRemoval.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/IPCNotificationManager.h"

class QtCustomButton;

class RowListener final : public IPCNotificationListener {
public:
    // What the row does with a message, on the main queue; none only matches.
    using Handler = std::function<void(QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message)>;

    // Which messages reach the row: those of its stage (the plug-in id follows the row's), or
    // those that concern no stage, whatever id the row carries.
    enum class Match { rowStage, noStage };

    explicit RowListener(QtCustomButton& row, Match match = Match::rowStage);

    // Whether it stands for this row, matching so.
    bool standsFor(const QtCustomButton& row, Match match) const { return row_ == &row && match_ == match; }
    // What a message that matched this registration of the listener does.
    void setHandler(const std::shared_ptr<IPCNotification>& registration, Handler handler);

    std::string associatedPluginID() const override;
    void setAssociatedPluginID(std::string id) override;
    // Takes the row's ids, as the two setters would, copying only those that changed.
    void followRow(std::string_view pluginID, std::string_view presetID);

    // Answers nothing: these listeners never answer a request.
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                            const std::shared_ptr<IPCNotification>& notification) override;

private:
    const QPointer<QtCustomButton> row_;
    const Match match_;
    // Each registration's handler; set on the main queue, read on the connection's.
    mutable std::mutex handlersLock_;
    std::vector<std::pair<std::weak_ptr<IPCNotification>, Handler>> handlers_;
};
