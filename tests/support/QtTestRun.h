// Runs the registered tests inside the Qt application the caller made. Widgets a test let go of
// are deleted once the event that let them go is over (see appkit::releaseSharedWidget); a test
// body runs in no event, so they go when the test ends, before the next one begins.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

namespace vxtest {

class DeferredDeletionsAfterEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

inline int runAllQtTests() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeferredDeletionsAfterEachTest);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

}  // namespace vxtest
