// The floating drag window: while a chain row, a preset row or a whole container is dragged, a
// snapshot of it follows the pointer in this borderless window above everything. Hiding it is
// the drop: the pending copy job is committed, the presets take the order of the presets table,
// the effects table is rebuilt and the engine is told. Input passes through it and it never takes
// the keyboard; it is no drag-and-drop of the platform's, only a picture that follows the mouse.
// The main window makes the one instance at its first opening. Main queue only.
#pragma once

#include <QPixmap>
#include <QPointer>

#include <memory>
#include <optional>

#include "platform/appkit/Events.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Window.h"

class CustomButton;
class CustomContainer;

// The cursors of a drag; the override cursor shows them and the last one set is kept for tests.
enum class DragCursor { arrow, closedHand, dragCopy };
DragCursor lastDragCursor();

class DraggableWindow : public appkit::Window {
public:
    // initWithContentRect:styleMask:backing:defer: — hidden, clear, not opaque, without its
    // resizable bit; a frameless tool window on top that lets input through.
    DraggableWindow(const appkit::Rect& contentRect, unsigned styleMask, std::optional<int> backing, bool defer);
    ~DraggableWindow() override;

    // MARK: stored properties, in their order

    QPointer<CustomContainer> associatedContainerView;  // the container being dragged
    std::weak_ptr<CustomButton> p_associatedButton;     // the row being dragged
    appkit::ImageView* backgroundImage = nullptr;       // the content view while shown
    std::shared_ptr<appkit::Image> imageOfView = std::make_shared<appkit::Image>();
    std::optional<QPixmap> dataOfView;                      // the snapshot of the dragged view
    std::optional<appkit::EventMonitorToken> mouseUpMonitor;  // present while shown
    std::optional<appkit::EventMonitorToken> dragEvent;       // present while shown
    appkit::Point startingPostion;  // where the pointer holds the snapshot, in its coordinates
    // An Option-copy put a new stage into a chain during this drag: the engine has never seen
    // it, so the drop tells the engine rather than taking the engine's preset back.
    bool stageCopied = false;

    // Shows the window as a snapshot of a container or of a chain row; other views are ignored.
    void beginDrag(QWidget* view);
    // Installs the mouse-up and left-drag monitors, then shows the window without activating it.
    void makeKeyAndOrderFront() override;
    // Moves the window with the pointer.
    void followMouse();
    // The closed hand, or with exactly Option held over a row the copy cursor while a copy job
    // is pending.
    void updateDragCursor();
    // (0, 0) makes the window invisible first; then it moves there.
    void setFrameOrigin(const appkit::Point& origin);
    // The left mouse went up while shown: every row stops blinking, the dragged row or
    // container shows again, then the drop.
    void endDrag();
    // The drop, then the window hides. Other parts that end a drag call it too.
    void orderOut() override;
    // A release a container hands on: ends the drag when the window still shows.
    void mouseUp(const appkit::Event& event);
    // The engine's preset in place of the list's and made current; nothing when none comes back.
    static void fetchEnginePresetAfterDrop();

private:
    void takeSnapshot(QWidget& view);
    void removeMonitors();
};

// The main window's floating drag window; none before its first opening.
DraggableWindow* floatingDragWindow();
// Whether the pointer, now at `now`, has left the point the drag was pressed at by more than
// the threshold: up, down or right, and to the left only while the floating window is there
// and hidden (before its snapshot shows).
bool movedPastDragThreshold(const appkit::Point& now, const appkit::Point& down, double threshold,
                            const DraggableWindow* floating);

// The main output row and a branch's output row: rows that never move.
bool isOutputRow(const CustomButton* button);
// The alpha of a container as the drag shows it (the container fades while its snapshot floats).
void setContainerAlpha(CustomContainer& container, double alpha);
