#pragma once
// A small org.freedesktop.Notifications server on a test's own bus: it records Notify and
// CloseNotification, answers Notify with ids from 1 (or holds the answers until released),
// closes as a real server does (NotificationClosed with reason 3) and emits ActionInvoked and
// NotificationClosed when a test says so. Method calls may arrive on Qt's D-Bus thread, so what
// it records sits behind a lock.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <mutex>
#include <vector>

namespace vxtest {

class FakeNotificationServer final : public QDBusVirtualObject {
public:
    struct Notify {
        QString applicationName;
        uint replacesID = 0;
        QString summary;
        QString body;
        QStringList actions;
        int expireTimeout = 0;
        uint id = 0;  // the id answered (or to be answered)
    };

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    FakeNotificationServer(const QDBusConnection& bus, QStringList capabilities = {"actions", "body", "body-markup"})
        : bus_(bus), capabilities_(std::move(capabilities)) {}
    ~FakeNotificationServer() override {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }

    // Registers the object and takes the server's name on the bus.
    bool start() {
        return bus_.registerVirtualObject(kPath, this) && bus_.registerService(kService);
    }

    std::vector<Notify> notifies() const {
        std::lock_guard lock(m_);
        return notifies_;
    }
    int capabilityQueries() const {
        std::lock_guard lock(m_);
        return capabilityQueries_;
    }
    std::vector<uint> closes() const {
        std::lock_guard lock(m_);
        return closes_;
    }
    // While set, Notify answers wait for releaseNotifyReplies.
    void holdNotifyReplies(bool hold) {
        std::lock_guard lock(m_);
        hold_ = hold;
    }
    void releaseNotifyReplies() {
        std::vector<std::pair<QDBusMessage, uint>> held;
        {
            std::lock_guard lock(m_);
            held.swap(held_);
        }
        for (const auto& [call, id] : held) bus_.send(call.createReply(QVariant::fromValue(id)));
    }

    void emitActionInvoked(uint id, const QString& actionKey) { emitActionInvoked(bus_, id, actionKey); }
    void emitNotificationClosed(uint id, uint reason) {
        bus_.send(QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed")) << id << reason);
    }
    // The same signal sent by any connection, for look-alikes.
    static void emitActionInvoked(QDBusConnection bus, uint id, const QString& actionKey) {
        bus.send(QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked")) << id << actionKey);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kService) return false;
        const auto args = message.arguments();
        // Each answer goes out before the call is recorded, so a test that saw the record and
        // then makes a round trip from the server's connection knows the answer is on its way.
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant::fromValue(capabilities_)));
            std::lock_guard lock(m_);
            ++capabilityQueries_;
            return true;
        }
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            Notify notify{args[0].toString(), args[1].toUInt(),       args[3].toString(), args[4].toString(),
                          args[5].toStringList(), args[7].toInt(), 0};
            std::unique_lock lock(m_);
            notify.id = ++lastID_;
            if (hold_) {
                message.setDelayedReply(true);
                held_.emplace_back(message, notify.id);
            } else {
                lock.unlock();
                connection.send(message.createReply(QVariant::fromValue(notify.id)));
                lock.lock();
            }
            notifies_.push_back(notify);
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification") && args.size() == 1) {
            const uint id = args[0].toUInt();
            connection.send(message.createReply());
            emitNotificationClosed(id, 3);
            std::lock_guard lock(m_);
            closes_.push_back(id);
            return true;
        }
        return false;
    }

private:
    QDBusConnection bus_;
    QStringList capabilities_;
    mutable std::mutex m_;
    std::vector<Notify> notifies_;
    std::vector<uint> closes_;
    std::vector<std::pair<QDBusMessage, uint>> held_;
    int capabilityQueries_ = 0;
    bool hold_ = false;
    uint lastID_ = 0;
};

}  // namespace vxtest
