/*
 * Runs a callback when the StatusNotifier watcher on the bus has a host. Two paths lead there: the
 * watcher's own signal, and a property query sent at construction and again whenever the watcher
 * service appears. The paths are independent, so the callback must tolerate running more than once
 * for the same tray.
 */
#include "platform/appkit/TrayHostWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <utility>

namespace appkit {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

// Receives the watcher's signal of a registered host (QtDBus delivers signals to slots only).
class TrayHostSignalReceiver final : public QObject {
    Q_OBJECT
public:
    TrayHostSignalReceiver(QDBusConnection bus, std::function<void()> ready) : bus_(std::move(bus)), ready_(std::move(ready)) {
        if (!bus_.isConnected()) return;
        // The watcher's interface has the same name as its service, so the constant is passed
        // twice.
        bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(hostRegistered()));
        auto* services = new QDBusServiceWatcher(kWatcherService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
        connect(services, &QDBusServiceWatcher::serviceRegistered, this, [this] { askForHost(); });
        // Asked after both subscriptions are made, so a host that registers around the time of the
        // query is still reported by the signal.
        askForHost();
    }
    ~TrayHostSignalReceiver() override {
        if (bus_.isConnected()) {
            bus_.disconnect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
                            this, SLOT(hostRegistered()));
        }
    }

public slots:
    void hostRegistered() { ready_(); }

private:
    // Whether the watcher, if there is one, has a host: the property, asked without waiting.
    void askForHost() {
        auto get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
        get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
        // Being a child of the receiver, a pending call goes away with it, and a late answer
        // cannot reach a destroyed object.
        auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *call;
            // An error, for instance when no watcher is running, counts as no host; the service
            // watcher asks again once one appears.
            if (!reply.isError() && reply.value().variant().toBool()) ready_();
        });
    }

    QDBusConnection bus_;
    std::function<void()> ready_;
};

TrayHostWatcher::TrayHostWatcher(const QDBusConnection& bus, std::function<void()> ready)
    : receiver_(std::make_unique<TrayHostSignalReceiver>(bus, std::move(ready))) {}

TrayHostWatcher::~TrayHostWatcher() = default;

}  // namespace appkit

#include "TrayHostWatcher.moc"
