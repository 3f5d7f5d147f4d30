// How assistive software, and the application walk, read the widgets the application draws
// itself. Qt gives its own widgets (menus, dialogs, line edits) their roles; a widget of ours is
// a plain widget to it ("filler", no name) until it says what it is here: a role, a name
// (QWidget::setAccessibleName, which announces changes), and for a toggle a checked state.
// A widget with a role that is a Button is pressed through Button::accessibilityPerformPress;
// a checkable QAbstractButton with a role (a routing matrix's box) reads its own checked state
// and is pressed or toggled by its click. Main thread only.
#pragma once

#include <QAccessible>

class QWidget;

namespace appkit {

// The role under which the widget shows; the first call installs the interfaces that read it.
void setAccessibilityRole(QWidget& widget, QAccessible::Role role);
// Leaves a widget that only holds others out of what assistive software sees: its children
// show as children of its parent. Only a parent with a role of its own reads them so.
void setAccessibilityHidden(QWidget& widget);
// A widget that can be on or off (a current preset's row, a ticked cell); a change is announced
// while assistive software listens.
void setAccessibilityChecked(QWidget& widget, bool checked);

}  // namespace appkit
