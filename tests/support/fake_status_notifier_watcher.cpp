// A StatusNotifier watcher and host of the tests' own, on the session bus it is started on: it
// takes the watcher's name, says a host is registered, and notes every item that registers. It
// then acts on each new item as a desktop's panel would, in the order given:
//   activate   a left click on the item (Activate)
//   menu       opens the item's menu (AboutToShow, then GetLayout) and notes its top items
// Every note is one line on standard output:
//   answered <property>        (after the answer went out)
//   registered <item service>
//   activated <item service>
//   menu <label>|<label>|...
//   error <what>
//   fake_status_notifier_watcher [--act activate,menu,...]
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <cstdio>

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

void note(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The labels of a layout's direct children: (ia{sv}av), each child a variant of the same.
QStringList childLabels(const QDBusArgument& layout) {
    QStringList labels;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const auto childLayout = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        childLayout.beginStructure();
        childLayout >> childId >> childProperties;
        childLayout.endStructure();
        if (childProperties.value("type").toString() == "separator") continue;
        if (!childProperties.value("visible", true).toBool()) continue;
        labels << childProperties.value("label").toString();
    }
    layout.endArray();
    layout.endStructure();
    return labels;
}

class Watcher final : public QDBusVirtualObject {
public:
    Watcher(QDBusConnection bus, QStringList acts) : bus_(std::move(bus)), acts_(std::move(acts)) {}

    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.StatusNotifierWatcher\">"
               "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
               "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
               "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
               "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
               "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
               "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == kProperties && member == "Get" && message.arguments().size() == 2) {
            const QString name = message.arguments().at(1).toString();
            QVariant value;
            if (name == "IsStatusNotifierHostRegistered") value = true;
            else if (name == "ProtocolVersion") value = 0;
            else if (name == "RegisteredStatusNotifierItems") value = items_;
            else return false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            note("answered " + name);
            return true;
        }
        if (member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        if (member != "RegisterStatusNotifierItem" || message.arguments().isEmpty()) return false;
        // The argument is the item's service name, or its path on the sender's connection.
        const QString argument = message.arguments().at(0).toString();
        const QString service = argument.startsWith('/') ? message.service() : argument;
        const QString path = argument.startsWith('/') ? argument : QStringLiteral("/StatusNotifierItem");
        connection.send(message.createReply());
        items_ << service;
        note("registered " + service);
        QDBusMessage registered = QDBusMessage::createSignal(kWatcherPath, kWatcherService, "StatusNotifierItemRegistered");
        registered << service;
        connection.send(registered);
        // After the reply: the item answers our calls only once its own call returned.
        QMetaObject::invokeMethod(qApp, [this, service, path] { act(service, path); }, Qt::QueuedConnection);
        return true;
    }

private:
    void act(const QString& service, const QString& path) {
        for (const QString& what : acts_) {
            if (what == "activate") activate(service, path);
            else if (what == "menu") openMenu(service, path);
        }
    }

    void activate(const QString& service, const QString& path) {
        auto call = QDBusMessage::createMethodCall(service, path, kItemInterface, "Activate");
        call << 700 << 10;
        const auto reply = bus_.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage) return note("error Activate " + reply.errorMessage());
        note("activated " + service);
    }

    void openMenu(const QString& service, const QString& path) {
        auto get = QDBusMessage::createMethodCall(service, path, kProperties, "Get");
        get << QString(kItemInterface) << QString("Menu");
        const auto menuPath = bus_.call(get, QDBus::Block, 5000);
        if (menuPath.type() == QDBusMessage::ErrorMessage) return note("error Menu " + menuPath.errorMessage());
        const QString menu =
            qvariant_cast<QDBusObjectPath>(menuPath.arguments().at(0).value<QDBusVariant>().variant()).path();
        auto aboutToShow = QDBusMessage::createMethodCall(service, menu, kMenuInterface, "AboutToShow");
        aboutToShow << 0;
        const auto shown = bus_.call(aboutToShow, QDBus::Block, 5000);
        if (shown.type() == QDBusMessage::ErrorMessage) return note("error AboutToShow " + shown.errorMessage());
        auto layout = QDBusMessage::createMethodCall(service, menu, kMenuInterface, "GetLayout");
        layout << 0 << 1 << QStringList();
        const auto laidOut = bus_.call(layout, QDBus::Block, 5000);
        if (laidOut.type() == QDBusMessage::ErrorMessage || laidOut.arguments().size() < 2) {
            return note("error GetLayout " + laidOut.errorMessage());
        }
        note("menu " + childLabels(laidOut.arguments().at(1).value<QDBusArgument>()).join('|'));
    }

    QDBusConnection bus_;
    QStringList acts_;
    QStringList items_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList acts;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == "--act") acts = arguments.at(i + 1).split(',', Qt::SkipEmptyParts);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        note("error no session bus");
        return 1;
    }
    Watcher watcher(bus, acts);
    if (!bus.registerVirtualObject(kWatcherPath, &watcher) || !bus.registerService(kWatcherService)) {
        note("error cannot take " + QString(kWatcherService));
        return 1;
    }
    note("watching");
    return QCoreApplication::exec();
}
