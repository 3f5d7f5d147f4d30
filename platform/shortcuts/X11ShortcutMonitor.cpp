/*
 * Turns registered combinations into X key codes and modifier masks, and key events on the root
 * window back into combinations. make() needs a live X connection: it loads the key symbol table,
 * reads the modifier masks with its help and then hooks the native event filter. grab and ungrab
 * translate through the same two Impl helpers, so both name the same keys. An event passes through
 * nativeEventFilter to match, which repeats that translation for the registrations until one fits,
 * and ends in pressed. The set of held keys links presses to releases and is emptied on suspend
 * and resume.
 */
#include "platform/shortcuts/X11ShortcutMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace shortcuts {

namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr xcb_keysym_t kAltLeftKeysym = 0xffe9;
constexpr xcb_keysym_t kSuperLeftKeysym = 0xffeb;

// The X key codes that type a keysym (a keysym may sit on several keys).
std::vector<xcb_keycode_t> keycodesFor(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> codes;
    if (xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym)) {
        // The list ends at XCB_NO_SYMBOL and is allocated by xcb, so it is freed here once copied.
        for (xcb_keycode_t* c = list; *c != XCB_NO_SYMBOL; ++c) codes.push_back(*c);
        std::free(list);
    }
    return codes;
}

}  // namespace

struct X11ShortcutMonitor::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    // The modifier masks of this keyboard; the usual ones until the mapping says otherwise.
    std::uint16_t altMask = XCB_MOD_MASK_1;
    std::uint16_t superMask = XCB_MOD_MASK_4;
    std::uint16_t numLockMask = XCB_MOD_MASK_2;
    std::set<xcb_keycode_t> held;  // grabbed keys down now: their repeats fire nothing

    ~Impl() {
        if (symbols) xcb_key_symbols_free(symbols);
    }

    // Which modifier bit carries each of the keys we map (Alt, Super, NumLock).
    void readModifierMapping() {
        const auto reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        // Without a reply the default masks stay in force.
        if (!reply) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        auto maskOf = [&](xcb_keysym_t keysym, std::uint16_t fallback) -> std::uint16_t {
            const auto wanted = keycodesFor(symbols, keysym);
            // The reply is a flat table of eight rows, Shift, Lock, Control and Mod1 to Mod5, with
            // perModifier codes each and 0 in unused places. With four codes per row, Alt found at
            // index 13 is row 3, so its mask is 1 << 3 = 8, which is Mod1.
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    const xcb_keycode_t code = codes[modifier * perModifier + i];
                    if (code != 0 && std::find(wanted.begin(), wanted.end(), code) != wanted.end())
                        return static_cast<std::uint16_t>(1u << modifier);
                }
            }
            return fallback;
        };
        altMask = maskOf(kAltLeftKeysym, altMask);
        superMask = maskOf(kSuperLeftKeysym, superMask);
        numLockMask = maskOf(kNumLockKeysym, numLockMask);
        std::free(reply);
    }

    // Command becomes the X Control key and Control becomes Super, so Command with Shift gives 4 |
    // 1 = 5.
    std::uint16_t xModifiers(std::uint64_t flags) const {
        std::uint16_t mask = 0;
        if (flags & appkit::kEventModifierFlagShift) mask |= XCB_MOD_MASK_SHIFT;
        if (flags & appkit::kEventModifierFlagCommand) mask |= XCB_MOD_MASK_CONTROL;
        if (flags & appkit::kEventModifierFlagOption) mask |= altMask;
        if (flags & appkit::kEventModifierFlagControl) mask |= superMask;
        return mask;
    }

    // A passive grab fires on an exact modifier state, so each lock state needs a grab of its own.
    // With NumLock on Mod2 the variants are 0, 16, 2 and 18.
    std::array<std::uint16_t, 4> lockVariants() const {
        return {0, numLockMask, XCB_MOD_MASK_LOCK, static_cast<std::uint16_t>(numLockMask | XCB_MOD_MASK_LOCK)};
    }

    // Empty when the key has no keysym or no key types it; grabKeys then reports failure and
    // ungrabKeys releases nothing.
    std::vector<xcb_keycode_t> keycodes(const KeyCombination& combination) const {
        const auto keysym = appkit::xKeysymForKeyCode(static_cast<std::uint16_t>(combination.keyCode));
        return keysym ? keycodesFor(symbols, *keysym) : std::vector<xcb_keycode_t>{};
    }

    void ungrabKeys(const std::vector<xcb_keycode_t>& codes, std::uint16_t modifiers) {
        for (const xcb_keycode_t code : codes)
            for (const std::uint16_t lock : lockVariants()) xcb_ungrab_key(connection, code, root, modifiers | lock);
        // xcb buffers requests, and nothing here waits for a reply that would send them.
        xcb_flush(connection);
    }

    // Every key and lock variant, or none: a variant the server refuses (another client holds
    // it) undoes the others.
    bool grabKeys(const std::vector<xcb_keycode_t>& codes, std::uint16_t modifiers) {
        if (codes.empty()) return false;
        // All grabs are sent before the first check, so the server's answers are awaited together
        // and not one round trip at a time.
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_keycode_t code : codes)
            for (const std::uint16_t lock : lockVariants())
                cookies.push_back(xcb_grab_key_checked(connection, 0, root, modifiers | lock, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        for (const auto& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        // Ungrabbing the refused variants too does no harm: the server releases just the grabs
        // this client holds.
        if (refused) ungrabKeys(codes, modifiers);
        return !refused;
    }

    // The combination a press on the root window stands for, among the registered ones.
    std::optional<KeyCombination> match(xcb_keycode_t code, std::uint16_t state,
                                        const std::vector<Registration>& registrations) const {
        // Drops the locks, the pointer button bits and modifiers we do not map. Control, Shift and
        // NumLock on Mod2 arrive as 4 + 1 + 16 = 21 and leave 5, the value xModifiers gives for
        // Command with Shift.
        const std::uint16_t significant = state & ~(numLockMask | XCB_MOD_MASK_LOCK) &
                                          (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask | superMask);
        for (const auto& r : registrations) {
            if (xModifiers(r.combination.modifierFlags) != significant) continue;
            const auto codes = keycodes(r.combination);
            if (std::find(codes.begin(), codes.end(), code) != codes.end()) return r.combination;
        }
        return std::nullopt;
    }
};

std::shared_ptr<X11ShortcutMonitor> X11ShortcutMonitor::make() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(impl->connection)).data;
    if (!screen) return nullptr;
    impl->root = screen->root;
    impl->symbols = xcb_key_symbols_alloc(impl->connection);
    if (!impl->symbols) return nullptr;
    impl->readModifierMapping();
    std::shared_ptr<X11ShortcutMonitor> monitor(new X11ShortcutMonitor(std::move(impl)));
    QCoreApplication::instance()->installNativeEventFilter(monitor.get());
    return monitor;
}

X11ShortcutMonitor::X11ShortcutMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11ShortcutMonitor::~X11ShortcutMonitor() {
    // The filter leaves the application with the QAbstractNativeEventFilter base; the grabs go
    // here, while the application's connection is still open.
    if (qGuiApp && !isSuspended()) {
        // While suspended the grabs are already released. This must run in this destructor, since
        // impl_ and the override of ungrab are gone by the time the base is destroyed.
        for (const auto& r : registrations()) ungrab(r.combination);
    }
}

bool X11ShortcutMonitor::grab(const KeyCombination& combination) {
    return impl_->grabKeys(impl_->keycodes(combination), impl_->xModifiers(combination.modifierFlags));
}

void X11ShortcutMonitor::ungrab(const KeyCombination& combination) {
    impl_->ungrabKeys(impl_->keycodes(combination), impl_->xModifiers(combination.modifierFlags));
}

void X11ShortcutMonitor::suspendedChanged(bool suspended) {
    // The release of a key held across the switch may never reach us; a stale entry would make its
    // next press look like a repeat.
    impl_->held.clear();
    // A grab another program took meanwhile stays with it; the registration waits for the next
    // registration round.
    for (const auto& r : registrations()) suspended ? ungrab(r.combination) : (void)grab(r.combination);
}

bool X11ShortcutMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; without it 0x82 reads as 2, a key press.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Our grabs report on the root window; presses on our own windows are Qt's.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != impl_->root) return false;
    if (type == XCB_KEY_RELEASE) {
        impl_->held.erase(key->detail);
        return true;
    }
    if (!impl_->held.insert(key->detail).second) return true;  // a repeat of a held key
    if (const auto combination = impl_->match(key->detail, key->state, registrations())) pressed(*combination);
    // Consumed even when no registration matched, so Qt does not process key events reported on
    // the root window.
    return true;
}

}  // namespace shortcuts
