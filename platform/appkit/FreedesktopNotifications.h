// The desktop's notifications for the user-notification centre: org.freedesktop.Notifications
// on the session bus. A delivered notification becomes a Notify call (summary = title, body =
// informative text, the action "default" for its body and one action for its button); the
// server's id is kept with it, removal closes it, the server's ActionInvoked becomes an
// activation and its NotificationClosed drops the notification from the centre's list.
//
// Nothing here waits for the server: calls go out asynchronously and a notification whose
// Notify fails or times out stays in the centre's memory only. Signals count only when they
// come from the current owner of the server's name and name a notification shown here. Main
// thread only.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/UserNotificationCenter.h"

namespace appkit {

class FreedesktopSignalReceiver;

class FreedesktopNotifications final : public UserNotificationBackend {
public:
    // Talks to the server on the bus for the centre, which keeps this backend and so outlives it.
    FreedesktopNotifications(UserNotificationCenter& center, const QDBusConnection& bus, QString applicationName);
    ~FreedesktopNotifications() override;
    FreedesktopNotifications(const FreedesktopNotifications&) = delete;
    FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

    void present(const UserNotification& notification) override;
    void withdraw(std::uint64_t identifier) override;

    // The action key of a notification's button ("default" is its body).
    static constexpr const char* kActionButtonKey = "action";

private:
    struct Shown {
        std::uint32_t serverID = 0;  // 0 while Notify has not answered
        bool withdrawn = false;      // removed before Notify answered: close it once it does
    };

    void notifyAnswered(std::uint64_t identifier, std::optional<std::uint32_t> serverID, const QString& error);
    void close(std::uint32_t serverID);
    void actionInvoked(std::uint32_t serverID, const QString& actionKey);
    void notificationClosed(std::uint32_t serverID);
    void capabilitiesAnswered(const QStringList& capabilities);
    QString body(const std::string& text) const;

    UserNotificationCenter& center_;
    QDBusConnection bus_;
    QString applicationName_;
    std::unique_ptr<FreedesktopSignalReceiver> receiver_;
    std::map<std::uint64_t, Shown> shown_;  // by the centre's identifier
    bool bodyMarkup_ = true;                // until the server says otherwise, as most do
    bool failureLogged_ = false;
};

// Presents the centre's notifications through the server on the session bus when the bus is
// connected; otherwise the centre stays in memory, with one debug line saying so. True when
// the backend was installed.
bool useFreedesktopNotifications(UserNotificationCenter& center, const QString& applicationName);
// The same on a given bus.
bool useFreedesktopNotifications(UserNotificationCenter& center, const QDBusConnection& bus, const QString& applicationName);

}  // namespace appkit
