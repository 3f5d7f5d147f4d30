#pragma once
// The main() and the waiting of a Qt test binary whose tests need a real X session: the
// desktop starts before the QApplication, and tests skip with its reason when it cannot.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/XDesktop.h"
#include "QtTestRun.h"

namespace vxtest {

// The running desktop, or null while the tests skip for skipReason.
inline XDesktop* qtDesktop = nullptr;
inline std::string qtDesktopSkipReason;

// Starts the desktop (when the programs are there and tests are not only listed), makes the
// QApplication on it, and runs the tests.
inline int runQtTestsOnDesktop(int argc, char** argv, const std::vector<std::string>& programs) {
    ::testing::InitGoogleTest(&argc, argv);
    XDesktop desktop;
    if (::testing::GTEST_FLAG(list_tests)) {
        qtDesktopSkipReason = "only listed";
    } else if (auto missing = missingProgram(programs)) {
        qtDesktopSkipReason = *missing + " is not installed";
    } else if (!desktop.start() || !desktop.startSessionBus()) {  // a session, as a desktop has one
        qtDesktopSkipReason = "no desktop: " + desktop.why();
    } else {
        desktop.exportToEnvironment();
        qtDesktop = &desktop;
    }
    if (!qtDesktop) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int result = runAllQtTests();
    qtDesktop = nullptr;
    return result;
}

// X delivers input on its own schedule: a bounded wait while Qt processes events.
inline bool pumpQtUntil(const std::function<bool()>& condition) {
    using namespace std::chrono_literals;
    return pollUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        10s, 5ms);
}

}  // namespace vxtest
