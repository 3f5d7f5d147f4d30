#pragma once
// Waiting on a real X server from a Qt test: X delivers input on its own schedule, so Qt
// processes events between bounded polls.

#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "tests/support/XDesktop.h"

namespace vxtest {

inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return pollUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        bound, std::chrono::milliseconds(5));
}

}  // namespace vxtest
