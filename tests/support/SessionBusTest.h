#pragma once
// The main() and the waiting of a Qt test binary whose tests talk over a D-Bus session bus of
// their own: the bus starts before the application object (no X server; a QGuiApplication is
// offscreen unless told otherwise), and tests skip with the reason when it cannot.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>

#include "tests/support/XDesktop.h"
#include "QtTestRun.h"

namespace vxtest {

// The private bus's address; empty while the tests skip for sessionBusSkipReason.
inline std::string sessionBusAddress;
inline std::string sessionBusSkipReason;

template <class Application = QCoreApplication>
int runQtTestsWithSessionBus(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    XDesktop desktop;  // only its bus is started
    if (::testing::GTEST_FLAG(list_tests)) {
        sessionBusSkipReason = "only listed";
    } else if (auto missing = missingProgram({"dbus-daemon"})) {
        sessionBusSkipReason = *missing + " is not installed";
    } else if (!desktop.startSessionBus()) {
        sessionBusSkipReason = "no session bus: " + desktop.why();
    } else {
        sessionBusAddress = desktop.busAddress();
    }
    if constexpr (!std::is_same_v<Application, QCoreApplication>) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application app(argc, argv);
    const int result = runAllQtTests();
    sessionBusAddress.clear();
    return result;
}

// A named connection to the private bus, closed when the scope ends.
class ScopedBusConnection {
public:
    explicit ScopedBusConnection(const QString& name)
        : name_(name), bus_(QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress), name)) {}
    ~ScopedBusConnection() { QDBusConnection::disconnectFromBus(name_); }
    ScopedBusConnection(const ScopedBusConnection&) = delete;
    ScopedBusConnection& operator=(const ScopedBusConnection&) = delete;
    QDBusConnection& bus() { return bus_; }

private:
    QString name_;
    QDBusConnection bus_;
};

// The bus daemon answers on its own schedule: a bounded wait while Qt processes events (and
// whatever else the test must run meanwhile).
inline bool pumpBusUntil(const std::function<bool()>& condition, const std::function<void()>& alsoRun = {}) {
    using namespace std::chrono_literals;
    return pollUntil(
        [&] {
            QCoreApplication::processEvents();
            if (alsoRun) alsoRun();
            return condition();
        },
        10s, 2ms);
}

// Lets messages already on their way arrive, for checks that something did not happen: a
// round trip to the bus daemon from each connection given.
inline void settleBus(std::initializer_list<QDBusConnection*> connections) {
    for (auto* bus : connections) {
        bus->call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                 "GetId"));
    }
    QCoreApplication::processEvents();
}

}  // namespace vxtest
