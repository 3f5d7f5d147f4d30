// One running copy of the application per user, as the platform gives an application bundle: the
// first copy holds a name in the user's private runtime folder (a socket only its user can reach,
// guarded by a lock, so a socket left by a copy that died is replaced); a later launch finds it
// there, asks it to show its main window and ends without touching anything else. Each side
// checks that the other runs as the same user. Main thread; the first copy answers on the Qt
// event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace appkit {

class InstanceListener;

struct InstanceClaim {
    // This process is the one copy: it keeps the listener, which answers later launches.
    std::unique_ptr<InstanceListener> listener;
    // Another copy runs and was asked to show its main window: this launch ends.
    bool handedOver = false;
    // Why neither happened (the runtime folder is not safely ours …): the launch goes on alone.
    std::string error;
    InstanceClaim();
    InstanceClaim(InstanceClaim&&) noexcept;
    InstanceClaim& operator=(InstanceClaim&&) noexcept;
    ~InstanceClaim();
};

// The name is a plain file name. showRequested runs on the event loop each time a later launch
// of the same user asks; it needs the application object.
InstanceClaim claimSingleInstance(std::string_view name, std::function<void()> showRequested);

// For a process that already knows it is the one copy (it holds the user's lock): holds the name
// without asking anyone first. No listener, and the reason, when the name cannot be held.
InstanceClaim listenAsOneCopy(std::string_view name, std::function<void()> showRequested);

// Asks the copy that holds the name to show its main window; true once it said so. Connecting
// and the answer together take at most the bound, whatever that copy's state (stopped, busy, not
// listening yet); false and the reason otherwise. Unless told to wait for a listener, it gives up
// at once when nothing holds the name, and says so through nobodyListens.
bool askRunningCopyToShow(std::string_view name, std::string& error, bool waitForListener = true,
                          bool* nobodyListens = nullptr);

// The request and its answer on the instance socket.
inline constexpr std::string_view kShowMainWindowRequest = "show";
inline constexpr std::string_view kShowMainWindowAnswer = "shown";

}  // namespace appkit
