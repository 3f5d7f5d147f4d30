/*
 * Shows user notifications through the desktop's notification server over D-Bus and reports clicks
 * and closings back to the notification center. The center knows a notification by its identifier,
 * the server by a number it hands out later, and the map of shown notifications joins the two. An
 * entry starts without a server number when the call goes out, gets one from the reply, and leaves
 * the map on failure, withdrawal or the server's closing signal. No call waits for its answer, so
 * a withdrawal can arrive before the number is known.
 */
#include "platform/appkit/FreedesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <utility>

#include "platform/foundation/Log.h"

namespace appkit {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultActionKey = QStringLiteral("default");
// A server that is started on demand may take a moment; past this the notification stays in
// memory only.
constexpr int kCallTimeoutMs = 10000;

// Only builds the message; the caller sends it and adds the arguments in the order the method
// expects.
QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

void debugLine(const std::string& text) {
    if (fnd::debugLogging()) fnd::printLine(text);
}

}  // namespace

// Receives the server's signals on Qt's side and hands them on.
class FreedesktopSignalReceiver final : public QObject {
    Q_OBJECT
public:
    // Both callbacks must be set before the bus can deliver a signal, because calling an empty
    // std::function throws.
    std::function<void(uint, const QString&)> onActionInvoked;
    std::function<void(uint)> onNotificationClosed;

public Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey) { onActionInvoked(id, actionKey); }
    // The second argument, the reason for the closing, is dropped: an expired notification and a
    // dismissed one are handled alike.
    void notificationClosed(uint id, uint) { onNotificationClosed(id); }
};

FreedesktopNotifications::FreedesktopNotifications(UserNotificationCenter& center, const QDBusConnection& bus,
                                                   QString applicationName)
    : center_(center),
      bus_(bus),
      applicationName_(std::move(applicationName)),
      receiver_(std::make_unique<FreedesktopSignalReceiver>()) {
    // The receiver is also the parent of the call watchers below and the context of their
    // handlers, so destroying it ends the pending callbacks that capture this object.
    receiver_->onActionInvoked = [this](uint id, const QString& key) { actionInvoked(id, key); };
    receiver_->onNotificationClosed = [this](uint id) { notificationClosed(id); };
    // Given the service's name, the bus passes on only what its current owner sends.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_.get(),
                 SLOT(notificationClosed(uint, uint)));

    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs),
                                                receiver_.get());
    // An error or a timeout leaves the markup setting as it was.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(), [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isValid()) capabilitiesAnswered(reply.value());
        w->deleteLater();
    });
}

FreedesktopNotifications::~FreedesktopNotifications() {
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
                    SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_.get(),
                    SLOT(notificationClosed(uint, uint)));
}

void FreedesktopNotifications::present(const UserNotification& notification) {
    // Actions travel as a flat list of key and label in turn, so each one must add exactly two
    // strings; with an action button the list holds four.
    QStringList actions{kDefaultActionKey, QString()};
    if (notification.hasActionButton) {
        actions << QString::fromLatin1(kActionButtonKey) << QString::fromStdString(notification.actionButtonTitle);
    }
    auto message = call(QStringLiteral("Notify"));
    // The types matter as much as the order, since D-Bus checks the signature: the second argument
    // has to be unsigned, where a plain 0 would go out as a signed integer. It asks for a new
    // notification instead of replacing one, and the final -1 leaves the display time to the
    // server.
    message << applicationName_ << uint{0} << QString() << QString::fromStdString(notification.title)
            << body(notification.informativeText) << actions << QVariantMap() << -1;
    const auto identifier = notification.identifier;
    // Entered before the call goes out, so that a withdraw made while the reply is pending finds
    // the entry.
    shown_[identifier] = Shown{};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), receiver_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                     [this, identifier](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint> reply = *w;
                         // A reply of 0 counts as a failure, because 0 in an entry means that no
                         // server number is known yet.
                         if (reply.isValid() && reply.value() != 0) {
                             notifyAnswered(identifier, reply.value(), {});
                         } else {
                             notifyAnswered(identifier, std::nullopt, reply.error().message());
                         }
                         w->deleteLater();
                     });
}

void FreedesktopNotifications::withdraw(std::uint64_t identifier) {
    const auto shown = shown_.find(identifier);
    if (shown == shown_.end()) return;
    // There is no number to close yet, so the entry is only marked and notifyAnswered finishes the
    // job. If identifier 7 is withdrawn first and the reply then brings 42, notification 42 is
    // closed and the entry for 7 erased.
    if (shown->second.serverID == 0) {
        shown->second.withdrawn = true;
        return;
    }
    close(shown->second.serverID);
    // With the entry gone, the closing signal that the server sends in return matches nothing, and
    // the center is not told of a closing it asked for.
    shown_.erase(shown);
}

void FreedesktopNotifications::notifyAnswered(std::uint64_t identifier, std::optional<std::uint32_t> serverID,
                                              const QString& error) {
    const auto shown = shown_.find(identifier);
    if (shown == shown_.end()) return;
    if (!serverID) {
        shown_.erase(shown);
        // The exchange sets the flag as it reads it, so just the first failure is reported,
        // however many follow.
        if (!std::exchange(failureLogged_, true)) {
            debugLine("User notifications: the notification server did not take one (" + error.toStdString() +
                      "); notifications stay in memory");
        }
        return;
    }
    if (shown->second.withdrawn) {
        close(*serverID);
        shown_.erase(shown);
        return;
    }
    shown->second.serverID = *serverID;
}

void FreedesktopNotifications::close(std::uint32_t serverID) {
    auto message = call(QStringLiteral("CloseNotification"));
    message << uint{serverID};
    // Sent without waiting for a reply, so a failure to close goes unnoticed here.
    bus_.send(message);
}

void FreedesktopNotifications::actionInvoked(std::uint32_t serverID, const QString& actionKey) {
    NotificationActivationType activation;
    if (actionKey == kDefaultActionKey) {
        activation = NotificationActivationType::contentsClicked;
    } else if (actionKey == QLatin1String(kActionButtonKey)) {
        activation = NotificationActivationType::actionButtonClicked;
    } else {
        return;
    }
    for (const auto& [identifier, shown] : shown_) {
        // Entries still waiting for their reply hold 0, so a signal carrying 0 must not match
        // them. A number found in no entry is ignored. The entry stays after a click, until it is
        // closed or withdrawn.
        if (serverID != 0 && shown.serverID == serverID) return center_.notificationActivated(identifier, activation);
    }
}

void FreedesktopNotifications::notificationClosed(std::uint32_t serverID) {
    for (auto shown = shown_.begin(); shown != shown_.end(); ++shown) {
        if (serverID == 0 || shown->second.serverID != serverID) continue;
        // Copied because erasing the entry destroys the key. The erase comes before the center is
        // told, so a withdraw made from there finds nothing to close, and the return ends the loop
        // whose iterator is no longer valid.
        const auto identifier = shown->first;
        shown_.erase(shown);
        return center_.notificationClosed(identifier);
    }
}

void FreedesktopNotifications::capabilitiesAnswered(const QStringList& capabilities) {
    bodyMarkup_ = capabilities.contains(QStringLiteral("body-markup"));
}

QString FreedesktopNotifications::body(const std::string& text) const {
    // A server that reads markup would take "&" or "<" in a device or preset name for markup.
    const auto plain = QString::fromStdString(text);
    // Escaped for such a server only; one that shows plain text would display the entities
    // themselves.
    return bodyMarkup_ ? plain.toHtmlEscaped() : plain;
}

bool useFreedesktopNotifications(UserNotificationCenter& center, const QString& applicationName) {
    return useFreedesktopNotifications(center, QDBusConnection::sessionBus(), applicationName);
}

// False leaves the center's backend as it was. True means that the bus is connected and the
// backend set, not that a server has answered: a missing server shows up later, when a call fails.
bool useFreedesktopNotifications(UserNotificationCenter& center, const QDBusConnection& bus, const QString& applicationName) {
    if (!bus.isConnected()) {
        debugLine("User notifications: no session bus; notifications stay in memory");
        return false;
    }
    center.setBackend(std::make_shared<FreedesktopNotifications>(center, bus, applicationName));
    return true;
}

}  // namespace appkit

#include "FreedesktopNotifications.moc"
