// A popover: a small frameless window that shows one content view next to a rectangle of
// another view, at the edge the caller prefers, kept on the screen. It never takes the
// keyboard from the window it belongs to. Made with std::make_shared, since those who close
// it may hold the last reference. Main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/foundation/ObserverList.h"

namespace appkit {

// The edges of a rectangle by their platform numbers. minY is the lower edge of a rectangle
// in the platform's y-up geometry: a popover there shows below it.
enum class RectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

class Popover : public std::enable_shared_from_this<Popover> {
public:
    // A tooltip-type window is never managed or focused by the window manager; the default
    // tool window stays above the application's windows.
    explicit Popover(Qt::WindowFlags windowType = Qt::Tool);
    virtual ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    // The popover takes the view and sizes itself to it; the view it held before goes.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

    // Shows the popover next to the rectangle, in the view's own (Qt) coordinates, centred on
    // the rectangle along the edge. Nothing without content or a view.
    virtual void show(const QRect& rect, QWidget* view, RectEdge preferredEdge);
    virtual void close();
    bool isShown() const;
    // The popover's window, for placing and looking at it.
    QWidget* window() const { return window_; }

    // Observers of the popover's closing, whatever closed it (close, a click outside a popup
    // window), called after the window is hidden. An observer may remove itself or others.
    using ObserverToken = fnd::ObserverList<std::function<void()>>::Token;
    ObserverToken addDidCloseObserver(std::function<void()> observer);
    void removeDidCloseObserver(ObserverToken token);

private:
    class CloseWatcher;
    void windowDidHide();

    QPointer<QWidget> window_;
    QPointer<QWidget> content_;
    QPointer<CloseWatcher> watcher_;
    fnd::ObserverList<std::function<void()>> closeObservers_;
};

}  // namespace appkit
