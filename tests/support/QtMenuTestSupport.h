// Finding what Qt shows of a menu, for the tests that drive menus as a person does.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>

#include "platform/appkit/QtMenu.h"

namespace vxtest {

// The menu's first action with exactly that text; none when it has no such action.
inline QAction* actionTitled(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// The menu that pops up now, when it is one of ours.
inline appkit::QtMenu* shownMenu() { return dynamic_cast<appkit::QtMenu*>(QApplication::activePopupWidget()); }

}  // namespace vxtest
