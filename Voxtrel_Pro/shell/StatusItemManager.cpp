/*
 * Turns the engine's reports, the stored settings and the user's clicks into the status item's
 * icon, title, animation and menus. A report enters through receiveMessage on the connection's
 * queue, is matched with the manager's registrations under registrationsLock_ and goes on as one
 * or more handlers on the main queue. The handlers change the icon through setIconIndex and the
 * title through rebuildTitle, and without an installed StatusView neither draws anything. Style,
 * window origin, last sound time and the manager itself sit in process-wide slots, so the free
 * functions and the manager see the same state. A click is routed at once but carried out later on
 * the main queue.
 */
#include "shell/StatusItemManager.h"

#include <QApplication>
#include <QPointF>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <utility>

#include "devices/DevicesNeighbours.h"
#include "devices/DeviceLookups.h"
#include "devices/OutputVolume.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/EngineReadouts.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/RecordCoding.h"
#include "model/SettingsLoading.h"
#include "model/SettingsNeighbours.h"
#include "model/SettingsVocabulary.h"
#include "platform/foundation/Dispatch.h"
#include "shell/ShellNeighbours.h"
#include "shell/SoftwareUpdate.h"
#include "shell/StatusView.h"

namespace {

constexpr double kDefaultAnimationRate = 4.0;
// Clipping reports closer than this to the last accepted change are dropped.
constexpr double kClippingHoldSeconds = 1.0;
// A waiting update is installed once the engine has been quiet this long.
constexpr double kQuietBeforeUpdateSeconds = 3.0;
constexpr double kFlashSeconds = 0.4;
constexpr const char* kStatusMenuTitle = "Status Item Menu";
constexpr const char* kUpdateQuitReason = "Quit to allow update";
// The status menu's quit item while the menus do not make the menu.
constexpr const char* kQuitTitle = "Quit";
constexpr const char* kQuitAction = "quitApp:";

double now() { return fnd::clock()->now(); }

// The index -1, which applyStoredStatusStyle sets for a moment, takes the default branch just as
// idle (3) does.
std::shared_ptr<appkit::Image> imageForIcon(int index) {
    switch (index) {
    case statusIcon::noSignal: return statusIconNamed("NoSignal");
    case statusIcon::healthySignal: return statusIconNamed("Healthy Signal");
    case statusIcon::peak: return statusIconNamed("statusBarSoundMeter Peak");
    default: return statusIconNamed("statusImage");
    }
}

// "statusBarAnimationRate" as frames per second. A rate that is not a positive finite number
// would make the timer's interval infinite or negative: it counts as absent.
double storedAnimationRate() {
    // A stored 8 gives a timer interval of 1/8 = 0.125 s; a stored 0, -2 or NaN, or no value at
    // all, gives 4.0 and so 0.25 s.
    const auto value = settingValue(kStatusBarAnimationRateKey);
    const auto rate = value ? value->asDouble() : std::nullopt;
    return rate && std::isfinite(*rate) && *rate > 0 ? *rate : kDefaultAnimationRate;
}

// The volume of the virtual device, found among the input devices with the application's own.
float engineDeviceVolume() {
    // The level falls back to 1.0 in two cases: the device is not listed, or its volume cannot be
    // read.
    const auto id = listedDeviceID(true, false, std::string(kEngineDeviceUID));
    if (id == ca::kAudioObjectUnknown) return 1.0f;
    return readOutputVolume(id).value_or(1.0f);
}

// The status view's clicks and its title's parts are the one manager's (made on first use).
// Handed over when start-up installs the status item's services, when a manager is made and
// when one is put in the place of the one: a view never has to reach up for them.
void handStatusViewTheManager() {
    // Both closures look the manager up at each call instead of capturing it, so they keep
    // reaching the right one after setStatusItemManager has exchanged it.
    StatusView::managerHandOver() = {[] { statusItemManager().handleStatusItemClick(); },
                                     [] { return statusItemManager().statusImageText(); }};
}

std::shared_ptr<StatusItemManager>& managerSlot() {
    // The slot is never deleted, so a manager still in it at exit is not destroyed among the other
    // statics, whose order of destruction could matter to its timer.
    static auto* manager = new std::shared_ptr<StatusItemManager>;  // lives as long as the process
    return *manager;
}

}  // namespace

// MARK: globals

std::shared_ptr<StatusView> statusItemView() { return std::dynamic_pointer_cast<StatusView>(statusItem()->view()); }

void highlightStatusItem(bool highlighted) {
    const auto view = statusItemView();
    if (!view) return;
    view->openingMenu = now();
    view->setHighlighted(highlighted);
}

statusStyle& currentStatusStyle() {
    static auto* style = new statusStyle(statusStyle::spartan);
    return *style;
}

fnd::Point& statusItemOrigin() {
    static auto* origin = new fnd::Point;
    return *origin;
}

double& lastSoundTime() {
    // Starting from the present instead of zero keeps the first silence report from looking like a
    // long quiet period and quitting for a waiting update.
    static auto* time = new double(now());
    return *time;
}

StatusItemManager& statusItemManager() {
    auto& slot = managerSlot();
    // The slot is filled only after make has returned. Nothing that make runs may therefore call
    // this function: it would find the slot still empty and start making another manager.
    if (!slot) slot = StatusItemManager::make();
    return *slot;
}

std::shared_ptr<StatusItemManager> installedStatusItemManager() { return managerSlot(); }

void setStatusItemManager(std::shared_ptr<StatusItemManager> manager) {
    handStatusViewTheManager();
    auto& slot = managerSlot();
    if (slot == manager) return;
    // The old manager leaves the registry before the new one enters the slot. Handlers it has
    // already queued hold it weakly, so they still run if someone else keeps it alive.
    if (slot) slot->removeListeners();
    // One registration stands for all of them, because listen fills the fields together and
    // removeListeners clears them together. A manager fresh from make is thus not registered a
    // second time.
    if (manager && !manager->sampleRateChangeNotification()) manager->listen();
    slot = std::move(manager);
}

StatusClickRoute statusClickRoute(appkit::TrayKind tray, appkit::EventType event, appkit::EventModifierFlags flags) {
    using appkit::EventType;
    // The modifier flags play no part on this path, and a right mouse-down gives nothing, which
    // leaves it to the host.
    if (tray == appkit::TrayKind::statusNotifier) {
        return event == EventType::leftMouseDown ? StatusClickRoute::toggleWindow : StatusClickRoute::nothing;
    }
    // This is an equality, not a bit test: with Option and Shift both held it is false, and a left
    // mouse-down then opens the window instead of the menu.
    const bool optionOnly = flags == appkit::kEventModifierFlagOption;
    if (event == EventType::rightMouseDown || (event == EventType::leftMouseDown && optionOnly)) {
        return StatusClickRoute::showMenu;
    }
    return event == EventType::leftMouseDown ? StatusClickRoute::openWindow : StatusClickRoute::nothing;
}

std::shared_ptr<appkit::Menu> makeStatusMenu() {
    // A null menu leads to the fallback below, so the tray's menu still offers a way to quit.
    if (auto menu = shellNeighbours().makePreferencesPopUp(kStatusMenuTitle)) return menu;
    auto menu = std::make_shared<appkit::Menu>(kStatusMenuTitle);
    auto quit = std::make_shared<appkit::MenuItem>(kQuitTitle);
    quit->setAction(kQuitAction);  // no target: the application delegate's
    menu->addItem(std::move(quit));
    return menu;
}

namespace {

// The icon's pixels follow the screen's ratio: a primary screen of another ratio, or a changed
// one, draws the icon again. Once per process.
void followScreenRatio() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    static bool following = false;
    // The null test comes first on purpose: a call made before the application object exists
    // returns without setting the flag, so a later call can still connect the signals.
    if (application == nullptr || std::exchange(following, true)) return;
    const auto redraw = [] {
        if (const auto view = statusItemView()) view->layoutStatusView();
    };
    const auto watch = [application, redraw](QScreen* screen) {
        // With the application as context object, Qt drops these connections when either the
        // screen or the application is destroyed.
        if (screen) QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, application, redraw);
    };
    watch(QGuiApplication::primaryScreen());
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, application, [watch, redraw](QScreen* screen) {
        // The new primary screen must be watched as well, since the earlier connection reports
        // only the old screen's changes. The redraw is needed at once because the two ratios may
        // already differ.
        watch(screen);
        redraw();
    });
}

}  // namespace

void installStatusItemServices() {
    handStatusViewTheManager();
    // The function itself is handed over, not a menu made now, so a menu asked for later can be
    // the full one once the menus have filled their neighbour.
    statusItem()->setStatusMenu(makeStatusMenu);
    followScreenRatio();
    // Like the view's closures, these two find the manager when called, and make it if the slot is
    // empty.
    engineNeighbours().updateStatusSampleRate = [] { statusItemManager().updateStatusSampleRate(); };
    settingsNeighbours().statusBarAnimationRate = [] { return statusItemManager().statusBarAnimationRate; };
}

// MARK: the listener

StatusItemManager::StatusItemManager() : stateTime(now()), statusBarAnimationRate(storedAnimationRate()) {}

StatusItemManager::~StatusItemManager() { stopAnimation(); }

std::shared_ptr<StatusItemManager> StatusItemManager::make() {
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<StatusItemManager> manager(new StatusItemManager);
    // Listening cannot move into the constructor: registerFor calls shared_from_this, which works
    // only once a shared_ptr owns the object.
    manager->listen();
    handStatusViewTheManager();
    return manager;
}

void StatusItemManager::listen() {
    using T = EngineWritesTypes;
    const auto sampleRate = registerFor(T::engineSampleRateChange);
    const auto presetLoad = registerFor(T::presetLoadResponse);
    const auto silence = registerFor(T::engineSilence);
    const auto started = registerFor(T::pluginRecorderStartResponse);
    const auto stopped = registerFor(T::pluginRecorderStopResponse);
    const auto clipping = registerFor(T::engineClipping);
    const auto volume = registerFor(T::deviceVolume);
    // The lock covers only the assignments, so the registry is never called while it is held. A
    // report that comes in before this point finds empty fields and queues no handler.
    std::lock_guard lock(registrationsLock_);
    sampleRateChangeNotification_ = sampleRate;
    presetLoadNotification_ = presetLoad;
    engineIsSilentNotification_ = silence;
    recordingStartedNotification_ = started;
    recordingStoppedNotification_ = stopped;
    engineClippingNotification_ = clipping;
    volumeChangeNotification_ = volume;
}

std::shared_ptr<IPCNotification> StatusItemManager::registerFor(EngineWritesTypes type) {
    // The manager's own fields are weak, so a registration lives on only while the registry or
    // another holder keeps a strong reference to it.
    auto registration = std::make_shared<IPCNotification>(shared_from_this(), type);
    sharedIPCNotificationManager().addListener(registration);
    return registration;
}

std::any StatusItemManager::receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                                           const std::shared_ptr<IPCNotification>& notification) {
    if (!notification) return {};
    // Registrations are compared by value, not by address. A field that was reset, or whose
    // registration has been freed, matches nothing.
    const auto is = [&](const std::weak_ptr<IPCNotification>& field) {
        const auto registration = field.lock();
        return registration && *registration == *notification;
    };
    // Matches are gathered under the lock and queued after it is released. What counts is the
    // moment of arrival: a silence report matched here still runs even if recordingChanged drops
    // the registration before its turn.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(registrationsLock_);
        if (is(sampleRateChangeNotification_)) handlers.push_back(&StatusItemManager::sampleRateChanged);
        if (is(volumeChangeNotification_)) handlers.push_back(&StatusItemManager::volumeChanged);
        if (is(presetLoadNotification_)) handlers.push_back(&StatusItemManager::presetLoaded);
        if (is(engineIsSilentNotification_)) handlers.push_back(&StatusItemManager::silenceReported);
        // A stop report queues recordingChanged first and recordingStopped second. The first halts
        // the animation and drops the silence registration, the second brings both back; in the
        // opposite order the item would be left without silence reports.
        if (is(recordingStoppedNotification_) || is(recordingStartedNotification_)) {
            handlers.push_back(&StatusItemManager::recordingChanged);
        }
        if (is(recordingStoppedNotification_)) handlers.push_back(&StatusItemManager::recordingStopped);
        if (is(engineClippingNotification_)) handlers.push_back(&StatusItemManager::clippingReported);
    }
    for (const Handler handler : handlers) {
        // The handler is bound to a weak reference, so a manager released before the block's turn
        // is skipped and not kept alive by it.
        fnd::DispatchQueue::main().async([weak = weak_from_this(), message, handler] {
            if (auto self = weak.lock()) ((*self).*handler)(message);
        });
    }
    return {};
}

void StatusItemManager::removeListeners() {
    std::vector<std::shared_ptr<IPCNotification>> registrations;
    {
        // Emptying the fields first makes receiveMessage ignore reports that arrive while the
        // registry is still being cleaned. It also makes the getters return null, which is how
        // setStatusItemManager recognises a manager that must listen again.
        std::lock_guard lock(registrationsLock_);
        for (auto* field : {&sampleRateChangeNotification_, &presetLoadNotification_, &engineIsSilentNotification_,
                            &recordingStartedNotification_, &recordingStoppedNotification_,
                            &engineClippingNotification_, &volumeChangeNotification_}) {
            registrations.push_back(field->lock());
            field->reset();
        }
    }
    // Outside the lock: the registry may hold the last reference to this manager's registrations.
    for (const auto& registration : registrations) sharedIPCNotificationManager().removeListener(registration);
}

// The getters lock because the main queue may be replacing a field at that moment. They return a
// strong reference, or null once the field was reset or its registration freed.
#define VX_REGISTRATION_GETTER(name)                                              \
    std::shared_ptr<IPCNotification> StatusItemManager::name() const {            \
        std::lock_guard lock(registrationsLock_);                                 \
        return name##_.lock();                                                    \
    }
VX_REGISTRATION_GETTER(sampleRateChangeNotification)
VX_REGISTRATION_GETTER(presetLoadNotification)
VX_REGISTRATION_GETTER(engineIsSilentNotification)
VX_REGISTRATION_GETTER(recordingStartedNotification)
VX_REGISTRATION_GETTER(recordingStoppedNotification)
VX_REGISTRATION_GETTER(engineClippingNotification)
VX_REGISTRATION_GETTER(volumeChangeNotification)
#undef VX_REGISTRATION_GETTER

// MARK: the handlers (main queue)

bool StatusItemManager::titleShows(statusTextView part) const {
    // The parts are read from the settings on each call, so a changed choice applies to the very
    // next report without any cache to refresh.
    const auto parts = statusImageText();
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

void StatusItemManager::rebuildTitle() const {
    if (const auto view = statusItemView()) view->updateTitle();
}

void StatusItemManager::sampleRateChanged(const std::shared_ptr<MessageDataClass>& message) {
    // The title reads the connection's mirrored rate, not the message's.
    if (titleShows(statusTextView::samplerate) && message->param1) rebuildTitle();
}

void StatusItemManager::volumeChanged(const std::shared_ptr<MessageDataClass>& message) {
    // While the title does not show the volume, statusVolume is left as it was and may be out of
    // date. applyStatusItemSettings therefore reads the device again before it rebuilds the title.
    if (!titleShows(statusTextView::volume) || !message->param2) return;
    // Whichever device param1 names: the level shown is the one reported.
    const auto level = unarchivedFloat(*message->param2);
    if (!level) return;
    statusVolume() = *level;
    rebuildTitle();
}

void StatusItemManager::presetLoaded(const std::shared_ptr<MessageDataClass>&) {
    if (titleShows(statusTextView::preset)) rebuildTitle();
}

void StatusItemManager::silenceReported(const std::shared_ptr<MessageDataClass>& message) {
    // A report without a value, or with one that cannot be decoded, leaves the silence state and
    // the time of the last sound untouched.
    if (!message->param1) return;
    if (const auto silent = unarchivedBool(*message->param1)) applySilence(*silent);
}

void StatusItemManager::applySilence(bool silent) {
    engineIsSilent = silent;
    if (currentStatusStyle() == statusStyle::coloured) {
        setIconIndex(silent ? statusIcon::noSignal : statusIcon::healthySignal);
    }
    // animationRunning follows the silence reports, not the timer: it starts out true with no
    // timer, and becomes true in the coloured style although restartStatusAnimation starts none
    // there. Testing it means that repeated equal reports neither stop nor restart anything.
    if (silent && animationRunning) {
        stopAnimation();
        animationRunning = false;
    } else if (!silent && !animationRunning) {
        restartStatusAnimation();
        animationRunning = true;
    }
    // The time is refreshed before the check, so a report of sound cannot trigger the quit. With
    // the last sound at 100.0, a silent report at 102.5 is too early (2.5 s) and one at 103.5
    // quits if an update waits. No timer backs this up: the check happens only when a report
    // arrives.
    if (!silent) lastSoundTime() = now();
    // A waiting update is installed by quitting.
    if (now() - lastSoundTime() > kQuietBeforeUpdateSeconds && updateInstallsOnQuit()) {
        devicesNeighbours().quitApplication(kUpdateQuitReason);
    }
}

void StatusItemManager::recordingChanged(const std::shared_ptr<MessageDataClass>&) {
    // The animation must end before the icon is set, since the next frame would paint over it.
    stopAnimation();
    // While a recording runs the engine's silence reports do not reach the item.
    std::shared_ptr<IPCNotification> silence;
    {
        // The field is emptied under the lock, so silence reports arriving from now on match
        // nothing; the registry is called only after the lock is released.
        std::lock_guard lock(registrationsLock_);
        silence = engineIsSilentNotification_.lock();
        engineIsSilentNotification_.reset();
    }
    sharedIPCNotificationManager().removeListener(silence);
    // The number of recorders decides, not the kind of event. If one of two recorders stops, the
    // count is 1 and the peak icon stays.
    setIconIndex(sharedEngineConnection()->numberOfRecorders() > 0 ? statusIcon::peak : statusIcon::noSignal);
}

void StatusItemManager::recordingStopped(const std::shared_ptr<MessageDataClass>&) {
    restartStatusAnimation();
    // recordingChanged ran just before for the same report and removed the earlier registration,
    // so this one does not come on top of another.
    const auto silence = registerFor(EngineWritesTypes::engineSilence);
    {
        std::lock_guard lock(registrationsLock_);
        engineIsSilentNotification_ = silence;
    }
    // After the last recorder has stopped, this replaces the noSignal icon that recordingChanged
    // set a moment ago. With recorders left, the peak icon is kept.
    if (sharedEngineConnection()->numberOfRecorders() == 0) {
        setIconIndex(currentStatusStyle() == statusStyle::coloured ? statusIcon::healthySignal : statusIcon::idle);
    }
}

void StatusItemManager::clippingReported(const std::shared_ptr<MessageDataClass>& message) {
    if (!message->param1) return;
    // An undecodable value counts as "not clipping" here, whereas silenceReported ignores such a
    // report.
    setClippingState(unarchivedBool(*message->param1).value_or(false));
}

// MARK: the icon

void StatusItemManager::setIconIndex(int index) {
    // The previous index is kept for the comparison in updateStatusImage: going from 3 to 3 draws
    // nothing, from 3 to 2 draws the peak icon. Frames that animate puts straight into the view do
    // not change the index and so are not noticed here.
    oldStatusImage = menuItemImage;
    menuItemImage = index;
    updateStatusImage();
}

void StatusItemManager::updateStatusImage() {
    if (menuItemImage == oldStatusImage) return;
    const auto view = statusItemView();
    // Without a view the new index has already been recorded but nothing is drawn, and setting the
    // same index again later draws nothing either.
    if (!view) return;
    view->icon = imageForIcon(menuItemImage);
    view->layoutStatusView();
    view->setNeedsDisplay();
}

void StatusItemManager::applyStatusStyleImage() {
    // At rest the coloured style shows noSignal, not healthySignal; the next report of sound
    // changes it in applySilence.
    setIconIndex(currentStatusStyle() == statusStyle::coloured ? statusIcon::noSignal : statusIcon::idle);
}

void StatusItemManager::applyStoredStatusStyle() {
    const auto stored = sharedDefaults().value(std::string(kStatusItemStyleKey));
    const std::string style = stored && stored->string() ? *stored->string() : std::string(rawValue(statusStyle::spartan));
    // With the peak icon showing, the method goes on even if the style is unchanged, and the
    // style's resting icon takes its place.
    if (style == rawValue(currentStatusStyle()) && menuItemImage != statusIcon::peak) return;
    // An index no image has: the next one always redraws.
    setIconIndex(-1);
    currentStatusStyle() = statusStyleFromRawValue(style);
    applyStatusStyleImage();
}

bool StatusItemManager::statusImageAnimates() const {
    const auto value = settingValue(kStatusImageAnimatesKey);
    const bool* animates = value ? value->boolean() : nullptr;
    return (animates == nullptr || *animates) && currentStatusStyle() == statusStyle::spartan;
}

std::vector<statusTextView> StatusItemManager::statusImageText() const {
    std::vector<statusTextView> parts;
    const auto value = sharedDefaults().value(std::string(kStatusImageTextKey));
    if (!value || !value->array()) return parts;
    for (const auto& text : textListFromValue(*value)) {
        if (const auto part = statusTextViewFromRawValue(text)) parts.push_back(*part);
    }
    return parts;
}

// MARK: the animation

void StatusItemManager::stopAnimation() {
    // animationRunning is left alone: applySilence sets it where needed. After clipping or a
    // recording has stopped the timer, a further report of sound does not start it again while the
    // flag is true; applyClippingImage and recordingStopped do that.
    if (animateTimer) animateTimer->invalidate();
    animateTimer.reset();
}

void StatusItemManager::restartStatusAnimation() {
    if (animateTimer) animateTimer->invalidate();
    if (currentStatusStyle() == statusStyle::coloured || !statusImageAnimates()) return;
    // On the main queue, which also runs inside menus and other nested loops.
    animateTimer = fnd::Timer::scheduled<StatusItemManager>(
        1 / statusBarAnimationRate, true, weak_from_this(),
        [](StatusItemManager& manager, fnd::Timer& timer) { manager.animate(timer); });
}

void StatusItemManager::animate(fnd::Timer&) {
    // A timer can run during silence, for instance after a settings change restarted it. The frame
    // then stands still and resumes from the same number when sound returns.
    if (engineIsSilent) return;
    // The frames drawn are 0 to 8; 9 exists only between two ticks and wraps before it is used. At
    // 4 frames a second a full round takes 9 × 0.25 = 2.25 s.
    if (currentFrame == 9) currentFrame = 0;
    const auto view = statusItemView();
    if (view && statusImageAnimates()) {
        view->icon = appkit::Image::named("Animate " + std::to_string(currentFrame));
        view->layoutStatusView();
        if (view->icon) view->icon->setTemplate(true);
    }
    currentFrame += 1;
    if (view) view->setNeedsDisplay();
}

void StatusItemManager::updateStatusSampleRate() {
    rebuildTitle();
    restartStatusAnimation();
    if (const auto view = statusItemView()) view->setNeedsDisplay();
}

// MARK: clipping

void StatusItemManager::setClippingState(bool clipping) {
    // With the last change accepted at 10.0, a differing report at 10.6 is dropped and one at 11.2
    // is taken. A dropped report is not remembered, so the state stays until another differing one
    // arrives. stateTime starts at construction, which makes the manager's first second refuse
    // changes too.
    if (clipping == clippingState || now() - stateTime <= kClippingHoldSeconds) return;
    clippingState = clipping;
    applyClippingImage();
    stateTime = now();
}

void StatusItemManager::applyClippingImage() {
    if (clippingState) {
        // The frames go into the same view icon, so a running timer would cover the peak image at
        // its next tick.
        stopAnimation();
        setIconIndex(statusIcon::peak);
    } else {
        // The timer's action waits for the main queue, so the resting icon set next is visible
        // until the first frame replaces it.
        restartStatusAnimation();
        setIconIndex(currentStatusStyle() == statusStyle::coloured ? statusIcon::healthySignal : statusIcon::idle);
    }
}

// MARK: settings

void StatusItemManager::applyStatusItemSettings(bool coloured, bool animates,
                                                const std::vector<statusTextView>& components) {
    // The style has to change first: the icon, the stored style value, the window and the
    // animation test below all read it.
    currentStatusStyle() = coloured ? statusStyle::coloured : statusStyle::spartan;
    applyStatusStyleImage();

    std::vector<std::string> texts;
    for (const auto part : components) texts.emplace_back(rawValue(part));
    auto& defaults = sharedDefaults();
    // The settings are stored before the title and the animation are renewed, because
    // statusImageText and statusImageAnimates read them from there and not from the arguments.
    defaults.set(std::string(kStatusImageAnimatesKey), fnd::Value(animates), true);
    defaults.set(std::string(kStatusImageTextKey), textListValue(texts), true);
    defaults.set(std::string(kStatusItemStyleKey), fnd::Value(std::string(rawValue(currentStatusStyle()))), true);

    if (auto* window = mainWindowPort()) {
        window->setStyleOnOpen(currentStatusStyle());
        // Only a window already on screen is brought forward again; a hidden one just keeps the
        // style for its next opening.
        if (window->isVisible()) window->makeKeyAndOrderFront();
    }

    statusVolume() = engineDeviceVolume();
    rebuildTitle();
    restartStatusAnimation();
    rebuildTitle();
    saveDefaults();
}

// MARK: flash and clicks

void StatusItemManager::flashStatusItem() {
    const auto view = statusItemView();
    // An item that is already highlighted is left out because the delayed block below would take
    // away a highlight that belongs to an open menu or window.
    if (!view || mainWindowIsVisible() || view->highlightState) return;
    // This goes straight to the view instead of through highlightStatusItem, so a flash does not
    // touch openingMenu.
    view->setHighlighted(true);
    fnd::DispatchQueue::main().asyncAfter(kFlashSeconds, [weak = std::weak_ptr<StatusView>(view)] {
        if (auto v = weak.lock()) v->setHighlighted(false);
    });
}

void StatusItemManager::openStatusBarMenu(const void*) { handleStatusItemClick(); }

void StatusItemManager::handleStatusItemClick() {
    const auto event = appkit::currentEventType();
    if (!event) {
        guiLog("openStatusBarMenu: FAILED - couldn't get mous event");
        return;
    }
    const auto& item = statusItem();
    const auto tray = item ? item->trayKind() : appkit::TrayKind::none;
    // The route is settled now, while the click is still the current event; by the time the queued
    // block runs, another event may have taken its place.
    const auto route = statusClickRoute(tray, *event, appkit::currentModifierFlags());
    fnd::DispatchQueue::main().async([weak = weak_from_this(), route] {
        const auto self = weak.lock();
        if (!self) return;
        switch (route) {
        case StatusClickRoute::openWindow: self->openMainWindowFromStatusItem(); break;
        case StatusClickRoute::toggleWindow:
            if (mainWindowIsVisible()) {
                mainWindowPort()->orderOut();
            } else {
                self->showMainWindowUnderStatusItem();
            }
            break;
        case StatusClickRoute::showMenu:
            self->hideWindowAndShowStatusMenu();
            engineNeighbours().closeToolTip();  // sharedToolTip, closed and forgotten
            break;
        case StatusClickRoute::nothing: break;
        }
    });
}

void StatusItemManager::openMainWindowFromStatusItem() {
    // The keys are read again when the queued block runs, not taken from the click. A left click
    // with Control alone is routed to openWindow and becomes the menu only here; Control together
    // with Shift still opens the window.
    if (appkit::currentModifierFlags() == appkit::kEventModifierFlagControl) {
        hideWindowAndShowStatusMenu();
        return;
    }
    showMainWindowUnderStatusItem();
}

void StatusItemManager::showMainWindowUnderStatusItem() {
    const auto& item = statusItem();
    const auto itemWindow = item && item->view() ? item->windowFrame() : std::nullopt;
    // The origin is recorded before the window is looked up, so it is updated even when there is
    // no main window to show.
    statusItemOrigin() = itemWindow ? fnd::Point{itemWindow->x, itemWindow->y} : fnd::Point{};
    auto* window = mainWindowPort();
    if (window == nullptr) return;
    // Frames are y up: the window hangs from the lower edge of the item's window. The window is
    // never released while the application runs, so there is no releasing to turn off.
    const double height = window->contentHeight();
    const double itemY = itemWindow ? itemWindow->y : 0;
    // With the item's window at y 1055 and a content height of 600, the frame starts at y 455 and
    // its top edge meets the item at 1055.
    window->setFrame(
        {statusItemOrigin().x, itemY - height, settingsNeighbours().elementSize(kInterfaceWidthElement), height}, true);
    window->makeKeyAndOrderFront();
}

void StatusItemManager::hideWindowAndShowStatusMenu() {
    if (auto* window = mainWindowPort()) {
        window->setAlphaValue(0.0);
        if (window->isVisible()) window->orderOut();
    }
    // Queuing lets the caller finish first: in handleStatusItemClick the tool tip is closed before
    // the menu appears.
    fnd::DispatchQueue::main().async([] {
        // Without the menus there is no menu to pop up.
        if (!shellNeighbours().makePreferencesPopUp.filled()) return;
        statusItem()->popUpStatusItemMenu([](QPointF location) {
            // The menu is made at the moment of popping up, so each opening gets a new one; a null
            // result shows nothing.
            if (auto menu = shellNeighbours().makePreferencesPopUp(kStatusMenuTitle)) {
                menu->popUpMenuPositioningItem(nullptr, location, nullptr);
            }
        });
    });
}
