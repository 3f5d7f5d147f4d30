// A window of another application for the outside-click tests: a plain 300 × 200 window at the
// given place, owned by a process whose application name (the class part of its WM_CLASS) is
// the first argument. Runs until it is ended.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    QApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), 300, 200);
    window.show();
    return QApplication::exec();
}
