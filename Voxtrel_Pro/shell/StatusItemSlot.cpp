#include "shell/StatusItemSlot.h"

#include <QApplication>
#include <utility>

#include "platform/appkit/QtStatusBarItem.h"

namespace {

std::shared_ptr<appkit::StatusBarItem>& statusItemSlot() {
    static auto* item = new std::shared_ptr<appkit::StatusBarItem>;  // lives as long as the process
    return *item;
}

}  // namespace

std::shared_ptr<appkit::StatusBarItem> setStatusItem(std::shared_ptr<appkit::StatusBarItem> item) {
    return std::exchange(statusItemSlot(), std::move(item));
}

std::shared_ptr<appkit::StatusBarItem>& statusItem() {
    auto* item = &statusItemSlot();
    if (!*item) {
        // A tray icon needs the application object; a tool without one shows nothing.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            *item = std::make_shared<appkit::QtStatusBarItem>();
        } else {
            *item = std::make_shared<appkit::NullStatusBarItem>();
        }
    }
    return *item;
}
