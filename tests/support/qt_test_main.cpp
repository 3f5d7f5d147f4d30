// The main() of the Qt test binaries: the tests run inside a QApplication, offscreen unless told
// otherwise. A binary with a main() of its own (a real desktop's, say) keeps that one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "QtTestRun.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return vxtest::runAllQtTests();
}
