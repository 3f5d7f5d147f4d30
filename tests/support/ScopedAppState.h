// The application's shared state for the length of a test: every hook registry, presenter
// slot, the main-window port and the globals tests change, saved when the scope begins and put
// back when it ends. It is the one way tests restore state: a fixture holds one (declared after
// its main queue, before anything that fills hooks) and resets nothing by hand.
//
//     vxtest::ScopedAppState state;                    // the state as it is, put back at the end
//     vxtest::ScopedAppState state{vxtest::atLaunch};  // the same, starting from launch values
//
// Launch values are those of a fresh process: registries with their default hooks, no
// presenters (each slot's fallback), no window, the placeholder preset, empty preset lists,
// settings and shortcut registry, and the settings variables at their documented defaults.
// The main window cannot be copied: one made within the scope is taken down when it ends.
// Registries and globals of libraries the binary does not link are left out: nothing in it can
// change them. What setters install is held too: the modifier-flags source, the notification
// manager, the status item and its manager (none made by saving them), and the MIDI listener
// (one put back is made anew on its backend). Not held: the engine connection and other service
// objects a test drives, which it sets up itself.
#pragma once

#include <memory>

namespace vxtest {

struct AtLaunch {
    explicit AtLaunch() = default;
};
inline constexpr AtLaunch atLaunch{};

class ScopedAppState {
public:
    ScopedAppState();
    explicit ScopedAppState(AtLaunch);
    ~ScopedAppState();
    ScopedAppState(const ScopedAppState&) = delete;
    ScopedAppState& operator=(const ScopedAppState&) = delete;

    // Gives everything its launch value now: a test's next launch, or a table row that starts
    // clean. The end of the scope still puts back what its start saved.
    void resetToLaunch();

    struct Saved;  // the parts and how to put each back (ScopedAppState.cpp)

private:
    std::unique_ptr<Saved> saved_;
};

}  // namespace vxtest
