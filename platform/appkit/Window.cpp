#include "platform/appkit/Window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>

#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"

namespace appkit {

namespace {

// How far in from the left and right edges a press starts a live resize, in points.
constexpr double kResizeEdge = 4;

Qt::WindowFlags flagsForStyle(unsigned styleMask) {
    if (!(styleMask & Window::kStyleMaskTitled)) return Qt::Tool | Qt::FramelessWindowHint;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (styleMask & Window::kStyleMaskClosable) flags |= Qt::WindowCloseButtonHint;
    return flags;
}

}  // namespace

Window::Window(const Rect& contentRect, unsigned styleMask)
    : QWidget(nullptr, flagsForStyle(styleMask)), frame_(contentRect), styleMask_(styleMask) {
    setAccessibilityRole(*this, QAccessible::Window);
    setContentView(new View);
    applyGeometry();
}

Window::~Window() { observations_.clear(); }

void Window::setFrame(const Rect& frame, bool display) {
    const bool resized = frame.width != frame_.width || frame.height != frame_.height;
    frame_ = frame;
    applyGeometry();
    if (display) update();
    if (resized) post(WindowNotification::didResize);
}

void Window::setFrameOrigin(const Point& origin) { setFrame({origin.x, origin.y, frame_.width, frame_.height}, false); }

void Window::center() {
    const auto screen = screenForFrame(frame_);
    const auto all = screens();
    if (!screen && all.empty()) return;
    const Rect area = screen ? screen->frame : all.front().frame;
    setFrameOrigin({rounded(area.x + (area.width - frame_.width) / 2), rounded(area.y + (area.height - frame_.height) / 2)});
}

void Window::setContentView(View* view) {
    if (view == contentView_) return;
    if (contentView_) contentView_->deleteLater();
    contentView_ = view;
    if (view == nullptr) return;
    view->setParent(this);
    view->setFrame({0, 0, frame_.width, frame_.height});
    view->show();
}

void Window::setLevel(int level) {
    level_ = level;
    const bool onTop = level >= kFloatingWindowLevel;
    if (onTop == windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
    // A shown window takes its new place in the stack from its platform window. Qt's own way of
    // changing a widget's flags hides and shows it again, which hides and shows every widget in
    // it; a window with thousands of rows pays for that in full.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (isVisible() && windowHandle() != nullptr) {
        overrideWindowFlags(flags);
        windowHandle()->setFlags(flags);
        return;
    }
    setWindowFlags(flags);
}

void Window::setAlphaValue(double alpha) {
    alphaValue_ = std::clamp(alpha, 0.0, 1.0);
    setWindowOpacity(alphaValue_);
}

void Window::setOpaque(bool opaque) {
    opaque_ = opaque;
    setAttribute(Qt::WA_TranslucentBackground, !opaque);
}

std::optional<Rect> Window::screenFrame() const {
    const auto screen = screenForFrame(frame_);
    if (!screen) return std::nullopt;
    return screen->frame;
}

void Window::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}

void Window::orderOut() { hide(); }

void Window::keyDown(const Event&) {}

void Window::keyPressEvent(QKeyEvent* event) { keyDown(keyDownEventForQt(*event, currentCommandSide())); }

Window::ObservationToken Window::addObserver(WindowNotification notification, std::function<void()> observer) {
    return observations_.add({notification, std::move(observer)});
}

void Window::removeObserver(ObservationToken token) { observations_.remove(token); }

void Window::post(WindowNotification notification) {
    observations_.notify([&](const Observation& o) { return o.notification == notification; },
                         [](const Observation& o) { o.observer(); });
}

namespace {

// X11 takes no window side longer than 32767 pixels, and a window whose pixels pass about 25 MB
// (200 × 32767 at 32 bits) is mapped but never drawn: a taller frame is cut to stay within both.
constexpr int kLongestWindowSide = 32767;
constexpr long long kLargestWindowBytes = 16LL << 20;

}  // namespace

void Window::applyGeometry() {
    QRect geometry = qtGeometryForFrame(frame_, primaryScreenHeight(), false);
    // A frame larger than the window system draws keeps its top edge and shows its top part
    // (its views still measure from the whole frame).
    geometry.setWidth(std::min(geometry.width(), kLongestWindowSide));
    const long long tallest = kLargestWindowBytes / (4LL * std::max(geometry.width(), 1));
    geometry.setHeight(static_cast<int>(std::min<long long>({geometry.height(), kLongestWindowSide, tallest})));
    setGeometry(geometry);
    if (contentView_) contentView_->setFrame({0, 0, frame_.width, frame_.height});
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The edge drag is watched where the window receives the mouse, before any view does; the
    // native window may be new after a change of level.
    if (QWindow* native = windowHandle()) native->installEventFilter(this);
}

std::optional<bool> Window::resizeEdgeAt(double x) const {
    if (!(styleMask_ & kStyleMaskResizable)) return std::nullopt;
    if (x >= 0 && x < kResizeEdge) return true;
    if (x <= frame_.width && x > frame_.width - kResizeEdge) return false;
    return std::nullopt;
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle()) return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return QWidget::eventFilter(watched, event);
    }
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    const double globalX = screenPointForQt(mouse.globalPosition()).x;

    if (liveResize_) {
        if (type == QEvent::MouseMove) {
            const double dx = globalX - liveResize_->startX;
            Rect frame = liveResize_->startFrame;
            frame.width = std::max(1.0, rounded(liveResize_->leftEdge ? frame.width - dx : frame.width + dx));
            if (liveResize_->leftEdge) frame.x = maxX(liveResize_->startFrame) - frame.width;
            setFrame(frame, true);
        } else if (type == QEvent::MouseButtonRelease && mouse.button() == Qt::LeftButton) {
            liveResize_.reset();
            unsetCursor();
            post(WindowNotification::didEndLiveResize);
        }
        return true;
    }

    const auto edge = resizeEdgeAt(mouse.position().x());
    if (type == QEvent::MouseMove && mouse.buttons() == Qt::NoButton) {
        // The pointer shows where a drag would resize.
        if (edge) {
            setCursor(Qt::SizeHorCursor);
        } else if (testAttribute(Qt::WA_SetCursor)) {
            unsetCursor();
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse.button() == Qt::LeftButton && edge) {
        liveResize_ = LiveResize{*edge, globalX, frame_};
        post(WindowNotification::willStartLiveResize);
        return true;
    }
    return false;
}

}  // namespace appkit
