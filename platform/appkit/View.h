// The platform's view on a widget. A view keeps its frame in its superview's coordinates as the
// window code computes it (points, y up from the lower left), unless the superview is flipped
// (y down from the top, as tables are); the Qt geometry is derived from the frame and redone
// when the superview's height changes, so a child keeps its distance from the bottom edge. A
// plain widget placed in a view is treated the same way; a plain widget as parent counts as
// flipped (Qt's own coordinates), and so does no parent (a top-level view's origin is its Qt
// position). Frames are the truth: views are placed only through them.
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/Geometry.h"

namespace appkit {

class ViewHolder;

class View : public QWidget {
    // Only for qobject_cast: telling a view from a plain widget is on every geometry path, and
    // a cast through the meta-object is far cheaper there than a dynamic_cast.
    Q_OBJECT

public:
    explicit View(const Rect& frame = {});
    // A view made in the holder and held by it from the start: it is never a window of its own,
    // not even while it is made, so Qt keeps no window data for it.
    View(const Rect& frame, ViewHolder* holder);
    // Hands back the subviews it only showed (addSharedSubview) before Qt deletes its children.
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return frame_; }
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    // The origin, then the size.
    void setFrame(const Rect& frame);
    void setFrameOrigin(const Point& origin);
    // Views that lay out their content extend this and call it first.
    virtual void setFrameSize(const Size& size);
    // True when y runs down from the top edge of this view; its subviews are placed so.
    virtual bool isFlipped() const { return false; }

    View* superview() const;
    // Makes the widget a subview at its present frame and shows it unless it was hidden on
    // purpose. The view owns it from then on, as a Qt parent does.
    void addSubview(QWidget* view);
    // The same for a widget that shared pointers own (a chain row, a nested table): this view
    // only shows it, and detaches it before it is destroyed itself, so nothing deletes it twice.
    void addSharedSubview(QWidget* view);
    // Takes this view out of its superview; afterwards its holder holds it, or nothing parents it.
    void removeFromSuperview();
    // A view that shared pointers own goes to its holder whenever the view showing it lets it go
    // (see ViewHolder).
    ViewHolder* holder() const { return holder_; }
    // Marks the view for redrawing; views that bring their state up to date first extend it.
    virtual void setNeedsDisplay() { redrawIfShown(); }
    // True once the last shared owner let the view go (releaseSharedWidget): it no longer acts,
    // though its widget may wait for deletion until the event being handled is over.
    bool isReleased() const { return released_; }

    // What assistive software reads of the view beyond Qt's own (see Accessibility.h): a role,
    // whether it only holds others, a checked state. Kept here, as every query reads them.
    struct AccessibilityState {
        std::optional<int> role;
        bool hidden = false;
        std::optional<bool> checked;
    };
    AccessibilityState& accessibilityState() { return accessibility_; }
    const AccessibilityState& accessibilityState() const { return accessibility_; }

protected:
    // Asks Qt for a redraw unless the view lies wholly outside what its ancestors show (a row
    // scrolled out of its table): Qt draws that part when it comes into view anyway, and its
    // repaint pass looks at every sibling of each widget marked, so marking thousands of rows
    // that nobody sees costs the square of their number.
    void redrawIfShown();
    // The same rule for the redraw Qt posts to a view it shows (one per row of a chain built).
    bool event(QEvent* event) override;

    // The last shared owner let the view go: what it did for others (registrations, monitors,
    // bindings) ends here, at once. Views that register with anything extend it.
    virtual void didRelease() {}

    // The platform's handlers of the left mouse button. The base passes the event on to the
    // superview; a view that handles it does not call the base.
    virtual void mouseDown(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void mouseDragged(const Event& event);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend void placeInParent(QWidget& widget, const Rect& frame);
    friend void releaseSharedWidget(QWidget* widget);
    friend class ViewHolder;
    void applyGeometry();
    // True when some part of the view lies within what each of its ancestors shows.
    bool showsAnyPart() const;
    // To the holder, or without a parent when there is none.
    void returnToHolder();
    // Hands a Qt mouse event of the given type to the handler; false for another type.
    bool deliver(QMouseEvent& event, EventType type, void (View::*handler)(const Event&));

    Rect frame_;
    std::vector<QPointer<QWidget>> shared_;
    QPointer<ViewHolder> holder_;
    AccessibilityState accessibility_;
    bool passedOn_ = false;
    bool released_ = false;
};

// Holds the views that shared pointers own while no view shows them. The holder is never shown,
// so a view it holds is never a window of its own (a widget without a parent that someone shows
// is one), and Qt does not count it among the application's windows. It only holds: before it
// goes it lets its views go, since their owners delete them.
class ViewHolder final : public QWidget {
public:
    // A child of `parent` hidden on purpose, so showing the parent does not show it.
    explicit ViewHolder(QWidget* parent = nullptr);
    ~ViewHolder() override;
    ViewHolder(const ViewHolder&) = delete;
    ViewHolder& operator=(const ViewHolder&) = delete;

    // Holds the view now and whenever the view showing it lets it go.
    void hold(View& view);
};

// The frame of any widget in its parent: a view's own, or a plain widget's read back from its
// Qt geometry.
Rect frameOf(const QWidget& widget);
// Sets a widget's frame origin or size: a view's own operations, or a plain widget's geometry.
void setFrameOriginOf(QWidget& widget, const Point& origin);
void setFrameSizeOf(QWidget& widget, const Size& size);
// Whether the widget's own coordinates run y down: flipped views and every plain widget.
bool measuresDown(const QWidget& widget);

// Stacks children of `parent` above its other children, in the order given (the last on top),
// as raising each in turn would, but moves only the widgets that are out of that order: every
// move tells the widget its stacking changed, which is a whole event each.
void stackOnTop(QWidget& parent, const std::vector<QWidget*>& views);

// A point or rectangle given in the coordinates of `from` in those of `to`; no `from` stands for
// the base coordinates of `to`'s window (its top-level widget, y up from the lower left).
Point convertPoint(const Point& point, const QWidget* from, const QWidget& to);
Rect convertRect(const Rect& rect, const QWidget* from, const QWidget& to);

// The mouse location of the event state in the base coordinates of the widget's window.
Point mouseLocationInWindow(const QWidget& widget);

// What becomes of a widget that shared pointers own once the last of them lets go: it stops
// acting (a view's didRelease), leaves the screen and its parent at once (for its holder, when it
// has one in the same window, or for no parent), and is deleted once
// the event being handled is over. Its last owner may let go inside one of the widget's own
// events, or inside a menu or an alert that event opened; Qt's deferred deletion waits until
// every loop running then has returned.
// Without an application (its end) the widget is deleted at once: no event can be running.
void releaseSharedWidget(QWidget* widget);

// Whether a widget that an asynchronous step kept a pointer to is still there to act: neither
// deleted nor let go by its last shared owner.
template <class Widget>
bool isLive(const QPointer<Widget>& widget) {
    const auto* view = qobject_cast<const View*>(widget.data());
    return widget && !(view && view->isReleased());
}

// A new widget owned by shared pointers, released as above.
template <class Widget, class... Args>
std::shared_ptr<Widget> makeSharedWidget(Args&&... args) {
    return std::shared_ptr<Widget>(new Widget(std::forward<Args>(args)...), [](Widget* w) { releaseSharedWidget(w); });
}

}  // namespace appkit
