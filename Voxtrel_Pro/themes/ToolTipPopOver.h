// The window-level widgets the main window and its buttons share: MyPopOver, a popover that
// closes on Escape or left Command-W and keeps every other key to itself while it is shown;
// ToolTip, the one shared popover that shows a styled text under a view in place of the
// system's tooltip; and FloatingButton, a window that carries a weak reference to a chain
// button. Main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Popover.h"

class CustomButton;

class MyPopOver : public appkit::Popover {
public:
    using appkit::Popover::Popover;
    ~MyPopOver() override;

    // Showing installs the key-down monitor; closing removes it and empties openPopovers.
    void show(const QRect& rect, QWidget* view, appkit::RectEdge preferredEdge) override;
    void close() override;

    std::optional<appkit::EventMonitorToken> escEvent;  // the key-down monitor while shown

private:
    void removeKeyMonitor();
};

class ToolTip : public appkit::Popover {
public:
    // A new tooltip, which becomes sharedToolTip.
    static std::shared_ptr<ToolTip> make();

    appkit::AttributedString stringValue;

    // Shows stringValue in a dark rounded box centred below the view's lower-left corner;
    // nothing without a view.
    void present(QWidget* view);

protected:
    ToolTip();
};

// The tooltip made last; none at start.
std::shared_ptr<ToolTip>& sharedToolTip();
// Shows the text under the view. A tooltip already on show moves to the view with its text.
// Nothing shows while a menu of the application is open.
std::shared_ptr<ToolTip> showToolTip(const appkit::AttributedString& text, QWidget* view);
// Closes the shared tooltip, if there is one, and forgets it.
void closeSharedToolTip();
// Lets the engine connection close the shared tooltip, and closes it whenever a menu of the
// application opens. The application does this at start-up.
void installToolTipServices();

class FloatingButton : public QWidget {
public:
    explicit FloatingButton(const QRect& contentRect = QRect(), Qt::WindowFlags flags = Qt::Window);
    std::weak_ptr<CustomButton> p_associatedButton;
};
