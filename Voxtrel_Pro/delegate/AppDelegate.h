// The application's delegate: the one object the application reports its life to, the object
// the engine service calls (the exported object of every engine connection), and the software
// updater's delegate. It starts the application in three phases (init, then
// applicationDidFinishLaunching inside the event loop, then applicationSetup once), owns the
// engine connection and the watchdog that rebuilds it when the audio server loses the virtual
// device, holds the theme editor with its commands, and is the one way the application quits.
// Made once and kept for the run (appDelegate()).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/PresetStruct.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/SoftwareUpdater.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ProtocolApplicationEngine.h"
#include "shell/ProcessActivityObserver.h"
#include "shell/SoftwareUpdate.h"
#include "themes/ThemeCommands.h"

// The engine service in the application bundle.
inline constexpr const char* kEngineServiceName = "com.quillmere.Voxtrel-Engine";

// The reasons the application quits for.
inline constexpr const char* kQuitReasonUser = "User quit app";
inline constexpr const char* kQuitReasonModalTermination = "Modal Termination";
inline constexpr const char* kQuitReasonUpdate = "Quit to allow update";

// Where the update feed would be: ours, and never fetched (the updater does not download).
inline constexpr const char* kUpdateHost = "https://updates.quillmere.invalid";

// The serial queue that scans the installed audio units.
inline constexpr const char* kAudioUnitUpdateQueueLabel = "Audio Unit Update";

// The theme commands come first: ThemeModificationPanel, ThemeModificationTable and saveWindow
// are the delegate's first properties.
class AppDelegate : public ThemeCommands,
                    public xpc::ProtocolApplicationEngine,
                    public appkit::SoftwareUpdaterDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // The instance state: the theme editor, the "Audio Unit Update" queue, the engine connection
    // object (never resumed) and the engine-process observer, started. Needs the application
    // object; the rest of the first phase is init().
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // MARK: start-up (main thread)

    // Makes applicationSetup run only once.
    bool applicationSetupStarted = false;
    // Scans the installed audio units in the background.
    std::shared_ptr<fnd::DispatchQueue> audioUnitUpdateQueue;

    // The first phase, before the event loop: older installations brought forward, the debug
    // log switched by the launch modifiers, the data folders, the shipped themes, the settings
    // and the theme, the first-launch and version checks, the archive class names and the quit
    // key. False when it started the relaunch program: start-up stops there and the relaunch
    // ends the process.
    bool init();
    // The second phase, on the first turn of the event loop: launch log lines, the first
    // launch's output, the login item, the main window, the settings applied, then
    // applicationSetup.
    void applicationDidFinishLaunching();
    // The third phase, once: the updater, the device lists (a fatal alert without an output),
    // the status item, the audio-unit catalogue, the presets and the start preset, the virtual
    // device's volume, rate and older volume curve, MIDI, the driver check (which connects to
    // the engine when the device is there) and the engine-process observer.
    void applicationSetup();
    // The status item's view with its launch icon, the stored style, and the observers of its
    // moves and of Space changes. Without a system tray the main window opens in its place and a
    // tray that comes later is waited for; with one, the mark of a relaunch for a tray goes.
    void setupStatusBarItem();
    // Without a tray (or a tray that does not tell where the item is): the main window opens as
    // a click on the item would, with the item taken to be at the screen's top-right corner.
    void openMainWindowWithoutTray();
    // Observes the status item's window moves (statusBarMoved).
    void observeStatusBarMoves();
    // A Space change closes the main window; a status item move places it anew, fitted to the
    // room below the item when the item moved up or down.
    void activeSpaceChanged();
    void statusBarMoved();
    void rightClickOrderOut() {}

    // MARK: the engine connection (main queue)

    // The connection to the engine service. Until the first connect, a connection object that
    // is never resumed; each connect replaces it.
    std::shared_ptr<xpc::Connection> engineConnection;
    // Watches the engine process: when it stops being the active application the engine's copy
    // of the current preset is stored (applicationSetup registers that).
    std::unique_ptr<ProcessActivityObserver> processObserver;
    // The key-down monitor that quits on Command-Q (Ctrl+Q); set by init().
    std::optional<appkit::EventMonitorToken> localMouseEvent;
    // Starts the engine service for a connection; empty means the service of the main bundle.
    // Whatever starts it, the process id of a spawned engine is recorded for killRunningEngines.
    xpc::Launcher engineServiceLauncher;
    // How long the engine may take to hand its preset back: the bound of a waiting request (at
    // quit), and how long a device-loss recovery waits for its fetch (by the dispatch clock).
    double engineAnswerBound = 5.0;

    // What the driver check's success leads to (start-up fills DevicesNeighbours.driverReady with it):
    // connects to the engine, then starts the two listeners on the system's device list, the
    // output-device monitor and the watchdog. Both stay for the run.
    void driverReady();
    // A new connection in place of engineConnection (the old one invalidated, so only one
    // engine link delivers events), a new sharedEngineConnection on it, and the current preset
    // handed over, keeping the engine's copy. Ends a device-loss recovery.
    void connectToEngine();

    // MARK: the virtual-device watchdog

    // The listener block on the device list, on the audio server's notification thread: when
    // the virtual device has gone, hands the recovery to the main queue, where it starts unless
    // one runs already. The recovery fetches the engine's preset, then (once the fetch has been
    // handled, or after engineAnswerBound) reconnectAfterEngineDeviceLoss.
    void watchEngineDevice();
    // Main queue: invalidates engineConnection and starts waitForVirtualDevice on a global queue.
    void reconnectAfterEngineDeviceLoss();
    // Global queue: looks for the virtual device once a second (timed by the dispatch clock)
    // until it is back, then connectToEngine on the main queue. No upper bound.
    void waitForVirtualDevice();

    // MARK: quitting (main queue)

    // Set by the first applicationWillTerminate.
    bool hasQuit = false;
    // The one quit sequence: takes the engine's copy of the current preset back (when it comes
    // within the bound; else the current preset stays), silences the MIDI outputs, stores every
    // preset, saves the settings and gives the system output back to the current preset's device.
    // Then the process ends with status 0 — unless an update waits to be installed on quit: then
    // the relaunch program is started and this returns (the relaunch ends the process).
    void quitVoxtrel(const std::string& reason);
    // The quit action: quitVoxtrel("User quit app").
    void quitApp(const void* sender);
    // applicationWillTerminate: the application is ending from outside (the event loop ends: a
    // logout, a termination signal, the relaunch program). Once: stores what the quit sequence
    // stores (the engine's copy of the current preset taken back within the bound, every preset
    // the current one included, the settings), then ends the process. Before the settings were
    // applied it saves nothing.
    void applicationWillTerminate();
    // applicationDidResignActive: the application lost the focus; the engine's copy of the
    // current preset is fetched, adopted and stored.
    void applicationDidResignActive();
    // Routes the application's will-terminate and did-resign-active to this delegate. Once,
    // after the application object exists.
    void observeApplicationNotifications();

    // MARK: the software updater (main queue)

    // Makes this delegate appUpdater's, with the check interval, the feed (beta or release by
    // subscribeToBeta) and automatic downloads as the settings say; then a background check when
    // the updater checks automatically.
    void setupUpdater();
    bool updaterMayCheckForUpdates(appkit::SoftwareUpdater& updater) override;
    void didFindValidUpdate(appkit::SoftwareUpdater& updater, const appkit::UpdateItem& item) override;
    // With automatic downloads: tells the user the update installs itself, for ten seconds.
    void didFinishDownloadingUpdate(appkit::SoftwareUpdater& updater, const appkit::UpdateItem& item) override;
    void willInstallUpdateOnQuit(appkit::SoftwareUpdater& updater, const appkit::UpdateItem& item,
                                 std::function<void()> invocation) override;
    // Tells the engine to quit and gives it a moment.
    void updaterWillRelaunchApplication(appkit::SoftwareUpdater& updater) override;

    // MARK: ProtocolApplicationEngine, called by the engine on the connection's queue

    // Hands the message to the current engine link's receive path, unchanged.
    void sendDataWithData(fnd::Data data) override;
    // The engine never needs a preset from the application: nothing happens, no reply.
    void setProcessPresetWithPreset(fnd::Data preset) override;
    void getProcessPresetWithPreset(xpc::PresetReply reply) override;

private:
    // One device-loss recovery at a time: set when its fetch starts, cleared by connectToEngine.
    bool recoveringFromDeviceLoss_ = false;
    std::optional<appkit::WorkspaceObserverToken> spaceObserver_;
    // Main queue, from watchEngineDevice.
    void startDeviceLossRecovery();
    std::shared_ptr<xpc::Connection> makeEngineConnection() const;
    // The two ends of the session share these. The engine's copy of the current preset, when it
    // comes back within the bound, in place of the list's and current.
    void takeBackEnginePreset();
    // Every preset stored and the settings saved; nothing into a data folder an import replaced.
    void storeSession();
};

// The one delegate, made on first use (after the application object) and kept for the run.
AppDelegate& appDelegate();

// Start-up's alignment of the virtual device's nominal rate with the rate of the preset's output
// (44100 for the placeholder "none"), when that rate lies from 44100 to 96000 and differs; then
// a moment for the device to settle. Main thread.
void alignVirtualDeviceSampleRate(const PresetStruct& preset);
