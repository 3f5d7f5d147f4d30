#pragma once
// The main() of a Qt test binary whose tests need a real X server: it starts a private desktop
// with a session bus (as a desktop session has one) before the application object exists and
// ends it afterwards. Without the programs or the server, the binary runs offscreen and its
// tests skip with the reason.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "tests/support/XDesktop.h"

namespace vxtest {

// The desktop of the running binary, none when its tests skip; and why they skip.
inline XDesktop*& qtDesktop() {
    static XDesktop* desktop = nullptr;
    return desktop;
}
inline std::string& qtDesktopSkipReason() {
    static std::string reason;
    return reason;
}

inline int runQtTestsOnPrivateDesktop(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    XDesktop desktop;
    if (!::testing::GTEST_FLAG(list_tests)) {
        if (auto missing = missingProgram({"Xvfb", "xdotool", "dbus-daemon"})) {
            qtDesktopSkipReason() = *missing + " is not installed";
        } else if (!desktop.start() || !desktop.startSessionBus()) {
            qtDesktopSkipReason() = "no desktop: " + desktop.why();
        } else {
            desktop.exportToEnvironment();
            qtDesktop() = &desktop;
        }
    }
    if (qtDesktop() == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    qtDesktop() = nullptr;
    return result;
}

}  // namespace vxtest
