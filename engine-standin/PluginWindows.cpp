/*
 * Keeps one simple X window per id on a single display connection, with a mutex around the id map
 * and the drawing calls. Opening fails with null when there is no display, and a build without X11
 * always takes that path, its other methods doing nothing.
 */
#include "engine-standin/PluginWindows.h"

#include <unistd.h>

#include <map>
#include <mutex>

#ifdef VX_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace engine {

#ifdef VX_HAVE_X11

namespace {

// A window the user or the desktop closed meanwhile is no reason to end the engine.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct PluginWindows::State {
    std::mutex m;
    Display* display = nullptr;
    std::map<std::string, ::Window> windows;
};

std::unique_ptr<PluginWindows> PluginWindows::open() {
    // Xlib needs this before its other calls when several threads use it.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    // The handler applies to the whole process; Xlib's default one would exit on an error such as
    // destroying a window that is already gone.
    XSetErrorHandler(ignoreXError);
    auto state = std::make_unique<State>();
    state->display = display;
    return std::unique_ptr<PluginWindows>(new PluginWindows(std::move(state)));
}

PluginWindows::~PluginWindows() {
    // Closing the connection also destroys the windows still open on it.
    if (state_->display != nullptr) XCloseDisplay(state_->display);
}

void PluginWindows::show(const std::string& id, const std::string& title) {
    std::lock_guard lock(state_->m);
    Display* display = state_->display;
    if (state_->windows.count(id) > 0) return;
    const int screen = DefaultScreen(display);
    // Windows cascade by 30 pixels and start over after eight: with 7 open the offset is 250, with
    // 8 it is 40 again.
    const int offset = 40 + 30 * static_cast<int>(state_->windows.size() % 8);
    const ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), offset, offset, 320, 200, 0,
                                                BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // The desktop names the window's owner by its process id.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    // Xlib expects format 32 data as an array of long, even where long has 64 bits, hence the
    // unsigned long.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char instanceName[] = "engine";
    char className[] = "Voxtrel-Engine";
    XClassHint hint{instanceName, className};
    XSetClassHint(display, window, &hint);
    XMapRaised(display, window);
    // No event loop runs here to push out buffered requests, so without the flush the window might
    // not appear.
    XFlush(display);
    state_->windows.emplace(id, window);
}

void PluginWindows::close(const std::string& id) {
    std::lock_guard lock(state_->m);
    const auto it = state_->windows.find(id);
    if (it == state_->windows.end()) return;
    XDestroyWindow(state_->display, it->second);
    XFlush(state_->display);
    state_->windows.erase(it);
}

#else

struct PluginWindows::State {};

std::unique_ptr<PluginWindows> PluginWindows::open() { return nullptr; }
PluginWindows::~PluginWindows() = default;
void PluginWindows::show(const std::string&, const std::string&) {}
void PluginWindows::close(const std::string&) {}

#endif

PluginWindows::PluginWindows(std::unique_ptr<State> state) : state_(std::move(state)) {}

}  // namespace engine
