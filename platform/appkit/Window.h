// The platform's window as the application's own windows use it: a top-level widget, without a
// title bar unless its style says so, whose frame is kept in screen points, y up from the lower-left corner of the
// primary screen, as the window code computes it (Qt's position is derived from it). It holds
// one content view that fills it, floats above other windows from level 3 on, can be
// translucent, and posts its own notifications: resized, and the start and end of a live
// resize. A resizable window is resized by dragging its left or right edge; that drag is its
// live resize. Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/Events.h"
#include "platform/appkit/Geometry.h"
#include "platform/foundation/ObserverList.h"

namespace appkit {

class View;

enum class WindowNotification { didResize, willStartLiveResize, didEndLiveResize };

class Window : public QWidget {
public:
    // The style-mask bits the windows use. A titled window has the desktop's title bar (with a
    // close button when closable); the others have none and stay out of the task bar.
    static constexpr unsigned kStyleMaskBorderless = 0;
    static constexpr unsigned kStyleMaskTitled = 1;
    static constexpr unsigned kStyleMaskClosable = 2;
    static constexpr unsigned kStyleMaskResizable = 8;
    // The levels of floating windows and of pop-up menus.
    static constexpr int kFloatingWindowLevel = 3;
    static constexpr int kPopUpMenuWindowLevel = 101;

    using ObservationToken = std::uint64_t;

    // A hidden window whose frame is the content rectangle.
    explicit Window(const Rect& contentRect = {}, unsigned styleMask = kStyleMaskBorderless);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Rect frame() const { return frame_; }
    // Moves and sizes the window; the content view follows. A change of size posts didResize
    // (after the new frame is in place); `display` redraws at once.
    void setFrame(const Rect& frame, bool display);
    void setFrameOrigin(const Point& origin);
    // Centres the window on its screen (the primary screen when it is on none).
    void center();

    // The view that fills the window; the window owns it.
    View* contentView() const { return contentView_; }
    void setContentView(View* view);

    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned mask) { styleMask_ = mask; }
    int level() const { return level_; }
    void setLevel(int level);
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);
    // A window that is not opaque shows what lies behind wherever its views draw nothing.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);

    // What the window asks of the window server that this desktop has no use for: kept only.
    int collectionBehavior = 0;
    std::string appearanceName;
    bool hasShadow = false;
    bool isMovable = true;

    // The frame of the screen the window is on; none when it is on no screen.
    std::optional<Rect> screenFrame() const;

    // Shows the window in front and gives it the keyboard; hides it.
    virtual void makeKeyAndOrderFront();
    virtual void orderOut();
    // keyDown: a key press that no view of the window took; the base ignores it.
    virtual void keyDown(const Event& event);

    // Observers run in the order they were added, on the main thread, when the window posts.
    ObservationToken addObserver(WindowNotification notification, std::function<void()> observer);
    void removeObserver(ObservationToken token);
    bool inLiveResize() const { return liveResize_.has_value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LiveResize {
        bool leftEdge = false;
        double startX = 0;  // the pointer's global x when the drag began
        Rect startFrame;
    };
    void post(WindowNotification notification);
    void applyGeometry();
    // The edge under a point of the window (Qt's coordinates): left, right, or none.
    std::optional<bool> resizeEdgeAt(double x) const;

    Rect frame_;
    View* contentView_ = nullptr;
    unsigned styleMask_ = kStyleMaskBorderless;
    int level_ = 0;
    double alphaValue_ = 1;
    bool opaque_ = true;
    std::optional<LiveResize> liveResize_;
    struct Observation {
        WindowNotification notification;
        std::function<void()> observer;
    };
    fnd::ObserverList<Observation> observations_;
};

}  // namespace appkit
