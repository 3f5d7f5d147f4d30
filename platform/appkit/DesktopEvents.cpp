#include "platform/appkit/DesktopEvents.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Log.h"

#ifdef VX_HAVE_XI2
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#endif

namespace appkit {

namespace {

std::function<fnd::Array(std::optional<std::uint64_t>)>& windowListSource() {
    static auto* source = new std::function<fnd::Array(std::optional<std::uint64_t>)>;
    return *source;
}

fnd::Dictionary windowEntry(std::optional<std::int64_t> pid, std::optional<std::string> owner) {
    fnd::Dictionary entry;
    if (pid) entry[kCGWindowOwnerPID] = fnd::Value(*pid);
    if (owner) entry[kCGWindowOwnerName] = fnd::Value(*owner);
    return entry;
}

// The numbers of every native window of this application (its tray icon's included).
std::set<std::uint64_t> ownWindowNumbers() {
    std::set<std::uint64_t> numbers;
    for (const QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() != nullptr) numbers.insert(window->winId());
    }
    return numbers;
}

#ifdef VX_HAVE_XI2

// Reading another client's window may fail at any time (the window went): such errors are
// expected and only make the answer empty.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The server times of the last button releases the application itself received. A click on one
// of its popups (a menu item) closes the popup as Qt handles the release: when that happens
// before the desktop-wide release is read, no window of ours is under the pointer any more, but
// the release is one Qt saw, with the same server time.
// A button pressed in one of its windows is released to it too, wherever the pointer has gone
// meanwhile (a drag dropped over the desktop): while Qt has not seen that release yet, a
// desktop-wide release of the button is the application's own.
class OwnReleases final : public QObject {
public:
    bool saw(unsigned long time) const { return std::find(times_.begin(), times_.end(), time) != times_.end(); }
    bool pressedInside(Qt::MouseButton button) const { return held_.testFlag(button); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWindowType()) return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress) held_ |= mouse->button();
        if (type == QEvent::MouseButtonRelease) {
            held_ &= ~Qt::MouseButtons(mouse->button());
            times_[next_] = mouse->timestamp();
            next_ = (next_ + 1) % times_.size();
        }
        return false;
    }

private:
    std::array<unsigned long, 8> times_{};
    std::size_t next_ = 0;
    Qt::MouseButtons held_;
};

// One 32-bit value of a window's property, when it holds one of that type (AnyPropertyType:
// of any type).
std::optional<unsigned long> windowCardinal(Display* display, ::Window window, Atom property, Atom expected) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, expected, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && (expected == AnyPropertyType || type == expected) && format == 32 && count == 1) {
        value = *reinterpret_cast<const unsigned long*>(data);
    }
    if (data != nullptr) XFree(data);
    return value;
}

class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* display) : display_(display), previous_(XSetErrorHandler(ignoreXError)) {}
    ~XErrorsIgnored() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

class XMouseSource {
public:
    static std::unique_ptr<XMouseSource> open() {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return nullptr;
        int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success) {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<XMouseSource>(new XMouseSource(display, opcode));
    }
    ~XMouseSource() { XCloseDisplay(display_); }
    XMouseSource(const XMouseSource&) = delete;
    XMouseSource& operator=(const XMouseSource&) = delete;

    fnd::Array info(std::uint64_t number) {
        const XErrorsIgnored guard(display_);
        const auto window = static_cast<::Window>(number);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return {};
        return {fnd::Value(windowEntry(pidOf(window), ownerNameOf(window)))};
    }

private:
    XMouseSource(Display* display, int opcode) : display_(display), opcode_(opcode) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonRelease);
        // Raw events come from the physical (and XTEST) devices; their masters repeat none.
        XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XFlush(display_);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QCoreApplication::instance()->installEventFilter(&ownReleases_);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    }

    void readEvents() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie& cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != opcode_ || !XGetEventData(display_, &cookie)) continue;
            int button = 0;
            unsigned long time = 0;
            if (cookie.evtype == XI_RawButtonRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
                // A master device reports its slave's release again: one click, one event.
                if (raw->deviceid == raw->sourceid) button = raw->detail;
                time = raw->time;
            }
            XFreeEventData(display_, &cookie);
            // The wheel's steps are buttons 4 to 7: only the left and right buttons click.
            if (button == 1) released(EventType::leftMouseUp, time);
            if (button == 3) released(EventType::rightMouseUp, time);
        }
    }

    void released(EventType type, unsigned long time) {
        GlobalEvent event{type, std::nullopt, false};
        // Qt has handled this very release in one of our windows (and may have closed it since).
        if (time != 0 && ownReleases_.saw(time)) event.hasWindow = true;
        if (ownReleases_.pressedInside(type == EventType::leftMouseUp ? Qt::LeftButton : Qt::RightButton))
            event.hasWindow = true;
        const std::set<std::uint64_t> own = ownWindowNumbers();
        std::vector<::Window> chain;  // the windows under the pointer, from the root's child down
        {
            const XErrorsIgnored guard(display_);
            ::Window window = DefaultRootWindow(display_);
            for (int depth = 0; depth < 16; ++depth) {
                ::Window root = 0, child = 0;
                int rootX = 0, rootY = 0, x = 0, y = 0;
                unsigned mask = 0;
                if (!XQueryPointer(display_, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == 0) break;
                chain.push_back(child);
                window = child;
            }
        }
        for (const ::Window window : chain) event.hasWindow = event.hasWindow || own.count(window) > 0;
        // The top-level of the click is the first window down the chain that names its owner: a
        // window manager's frame does not, the client window inside it does.
        if (!chain.empty()) event.windowNumber = chain.front();
        for (const ::Window window : chain) {
            if (pidOf(window) || ownerNameOf(window)) {
                event.windowNumber = window;
                break;
            }
        }
        dispatchGlobalEvent(event);
    }

    std::optional<std::int64_t> pidOf(::Window window) {
        const auto pid = windowCardinal(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL);
        if (!pid) return std::nullopt;
        return static_cast<std::int64_t>(*pid);
    }

    std::optional<std::string> ownerNameOf(::Window window) {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(display_, window, &hint)) return std::nullopt;
        std::optional<std::string> name;
        if (hint.res_class != nullptr) name = hint.res_class;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        return name;
    }

    Display* display_;
    int opcode_;
    std::unique_ptr<QSocketNotifier> notifier_;
    OwnReleases ownReleases_;
};

// The desktop's active window, watched on the root window's _NET_ACTIVE_WINDOW (property
// changes, no polling); each new one is named by its owner's _NET_WM_PID.
class ActiveWindowSource {
public:
    static std::unique_ptr<ActiveWindowSource> open() {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return nullptr;
        return std::unique_ptr<ActiveWindowSource>(new ActiveWindowSource(display));
    }
    ~ActiveWindowSource() { XCloseDisplay(display_); }
    ActiveWindowSource(const ActiveWindowSource&) = delete;
    ActiveWindowSource& operator=(const ActiveWindowSource&) = delete;

private:
    explicit ActiveWindowSource(Display* display)
        : display_(display),
          root_(DefaultRootWindow(display)),
          activeWindow_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
          wmPid_(XInternAtom(display, "_NET_WM_PID", False)) {
        // A window manager started later still announces its active window here.
        if (!supportsActiveWindow()) fnd::systemLog("The desktop does not report its active window: no activity notices");
        XSelectInput(display_, root_, PropertyChangeMask);
        XFlush(display_);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
        activeWindowChanged();
    }

    bool supportsActiveWindow() {
        const Atom supported = XInternAtom(display_, "_NET_SUPPORTED", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display_, root_, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == activeWindow_;
        }
        if (data != nullptr) XFree(data);
        return found;
    }

    void readEvents() {
        // Reading the window's properties may queue further events without the socket turning
        // readable again, so the queue is drained until it stays empty.
        while (XPending(display_) > 0) {
            bool changed = false;
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == PropertyNotify && event.xproperty.window == root_ && event.xproperty.atom == activeWindow_)
                    changed = true;
            }
            // Several changes read at once: only the window active now counts.
            if (changed) activeWindowChanged();
        }
    }

    void activeWindowChanged() {
        const XErrorsIgnored guard(display_);
        // Desktops write it as a WINDOW; a tool that sets it by hand may write a CARDINAL.
        const auto window = windowCardinal(display_, root_, activeWindow_, AnyPropertyType);
        if (!window || *window == 0) return;
        const auto pid = windowCardinal(display_, static_cast<::Window>(*window), wmPid_, XA_CARDINAL);
        tracker_.activeWindowOwnerChanged(pid ? std::optional<pid_t>(static_cast<pid_t>(*pid)) : std::nullopt);
    }

    Display* display_;
    ::Window root_;
    Atom activeWindow_;
    Atom wmPid_;
    std::unique_ptr<QSocketNotifier> notifier_;
    ActiveApplicationTracker tracker_;
};

std::unique_ptr<XMouseSource>& xSource() {
    static auto* source = new std::unique_ptr<XMouseSource>;  // lives as long as the process
    return *source;
}

std::unique_ptr<ActiveWindowSource>& activeWindowSource() {
    static auto* source = new std::unique_ptr<ActiveWindowSource>;  // lives as long as the process
    return *source;
}

#endif

bool& started() {
    static bool flag = false;
    return flag;
}

}  // namespace

fnd::Array windowListCopyWindowInfo(unsigned option, std::optional<std::uint64_t> windowNumber) {
    if (const auto& source = windowListSource()) return source(windowNumber);
    if (!windowNumber) return {fnd::Value(windowEntry(0, std::string()))};
    if (option != kCGWindowListOptionIncludingWindow) return {};
#ifdef VX_HAVE_XI2
    if (const auto& source = xSource()) return source->info(*windowNumber);
#endif
    return {};
}

void setWindowListSourceForTesting(std::function<fnd::Array(std::optional<std::uint64_t>)> source) {
    windowListSource() = std::move(source);
}

void startDesktopMouseEvents() {
    if (started() || QGuiApplication::instance() == nullptr) return;
    started() = true;
#ifdef VX_HAVE_XI2
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        xSource() = XMouseSource::open();
        if (xSource()) return;
    }
#endif
    // No desktop-wide clicks: leaving the application is the one click outside it we can see.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationInactive) dispatchGlobalEvent({EventType::leftMouseUp, std::nullopt, false});
    });
}

bool desktopMouseEventsFromX11() {
#ifdef VX_HAVE_XI2
    return xSource() != nullptr;
#else
    return false;
#endif
}

void startActiveWindowNotices() {
    static bool watching = false;
    if (watching || QGuiApplication::instance() == nullptr) return;
    watching = true;
#ifdef VX_HAVE_XI2
    if (QGuiApplication::platformName() == QLatin1String("xcb")) activeWindowSource() = ActiveWindowSource::open();
#endif
}

void activateIgnoringOtherApps(QWidget& window) {
    window.raise();
    window.activateWindow();
}

void deactivateApplication() {}

}  // namespace appkit
