#include "engine/EngineIPC.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "engine/CallbackType.h"
#include "engine/EngineNeighbours.h"
#include "engine/PresetLoader.h"
#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/RecordCoding.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace {

constexpr double kRateWithoutParameter = 44100;
// Buffer sizes and latencies the engine reports must fit an unsigned 32-bit field.
constexpr float kLowestReading = -1.0f;
constexpr float kBeyondHighestReading = 4294967296.0f;

std::mutex& stateLock() {
    static auto* m = new std::mutex;
    return *m;
}

// Presets handed to the engine so far: an answer to a fetch asked before the latest hand-off
// holds what the engine played before it.
std::atomic<std::uint64_t>& presetHandOffs() {
    static auto* count = new std::atomic<std::uint64_t>(0);
    return *count;
}

std::shared_ptr<IPCEngineConnection>& currentConnection() {
    static auto* current = new std::shared_ptr<IPCEngineConnection>;
    return *current;
}

}  // namespace

IPCEngineConnection::IPCEngineConnection(std::shared_ptr<xpc::Connection> connection)
    : sampleRate(engineNeighbours().engineDeviceSampleRate()), connection(std::move(connection)) {}

std::shared_ptr<IPCEngineConnection> IPCEngineConnection::make(std::shared_ptr<xpc::Connection> connection) {
    registerEngineMessageClasses();
    std::shared_ptr<IPCEngineConnection> object(new IPCEngineConnection(std::move(connection)));
    object->bufferSizeChangeNotification = object->registerFor(EngineWritesTypes::engineBufferSize);
    object->sampleRateChangeNotification = object->registerFor(EngineWritesTypes::engineSampleRateChange);
    object->outputVolumeChangeNotification = object->registerFor(EngineWritesTypes::deviceVolume);
    object->mainLatencyChangeNotification = object->registerFor(EngineWritesTypes::engineMainLatency);
    return object;
}

IPCEngineConnection::~IPCEngineConnection() { removeListeners(); }

std::shared_ptr<IPCNotification> IPCEngineConnection::registerFor(EngineWritesTypes type) {
    auto registration = std::make_shared<IPCNotification>(shared_from_this(), type);
    sharedIPCNotificationManager().addListener(registration);
    return registration;
}

std::any IPCEngineConnection::receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                                            const std::shared_ptr<IPCNotification>& notification) {
    if (!notification) return {};
    using Handler = void (IPCEngineConnection::*)(const std::shared_ptr<MessageDataClass>&);
    const std::pair<const std::weak_ptr<IPCNotification>*, Handler> handlers[] = {
        {&sampleRateChangeNotification, &IPCEngineConnection::sampleRateChanged},
        {&outputVolumeChangeNotification, &IPCEngineConnection::deviceVolumeChanged},
        {&bufferSizeChangeNotification, &IPCEngineConnection::bufferSizeChanged},
        {&mainLatencyChangeNotification, &IPCEngineConnection::mainLatencyChanged},
    };
    for (const auto& [reference, handler] : handlers) {
        const auto registration = reference->lock();
        if (registration && *registration == *notification) {
            onMainQueue([message, handler = handler](IPCEngineConnection& self) { (self.*handler)(message); });
            break;
        }
    }
    return {};
}

void IPCEngineConnection::removeListeners() {
    auto& registry = sharedIPCNotificationManager();
    for (const auto* reference : {&bufferSizeChangeNotification, &sampleRateChangeNotification,
                                  &outputVolumeChangeNotification, &mainLatencyChangeNotification,
                                  &outputChangeNotification}) {
        registry.removeListener(reference->lock());
    }
}

void IPCEngineConnection::setNumberOfRecorders(int count) {
    numberOfRecorders_.store(count);
    guiLog("number of active recorders = " + std::to_string(count));
}

void IPCEngineConnection::sendToEngine(fnd::Data data) const {
    if (auto proxy = connection->remoteObjectProxy()) proxy->sendDataWithData(std::move(data));
}

void IPCEngineConnection::sendMessage(const std::shared_ptr<MessageDataClass>& message) const {
    if (auto data = archivedMessageData(message)) sendToEngine(std::move(*data));
}

// Presets cross the link as secure archives: the engine's answer must hold a preset and nothing else.
void IPCEngineConnection::sendPresetToEngine(const std::shared_ptr<PresetStruct>& preset) const {
    auto proxy = connection->remoteObjectProxy();
    if (!proxy || !preset) return;
    if (auto data = commands::archivedPreset(preset, true)) {
        proxy->setProcessPresetWithPreset(std::move(*data));
        ++presetHandOffs();
    }
}

void IPCEngineConnection::requestEnginePreset(std::function<void(std::shared_ptr<PresetStruct>)> answer) const {
    auto proxy = connection->remoteObjectProxy();
    if (!proxy) return;
    proxy->getProcessPresetWithPreset([answer = std::move(answer)](fnd::Data data) {
        answer(fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data));
    });
}

void IPCEngineConnection::getEnginePreset(std::function<void(std::shared_ptr<PresetStruct>)> reply) const {
    requestEnginePreset([reply = std::move(reply)](std::shared_ptr<PresetStruct> preset) {
        if (preset && reply) reply(preset);
    });
}

std::shared_ptr<PresetStruct> IPCEngineConnection::getEnginePresetSynchronously() const {
    auto proxy = connection->synchronousRemoteObjectProxyWithErrorHandler([](xpc::ConnectionError) {});
    if (!proxy) return nullptr;
    std::shared_ptr<PresetStruct> preset;
    proxy->getProcessPresetWithPreset(
        [&preset](fnd::Data data) { preset = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data); });
    return preset;
}

// MARK: receive path

namespace {

// The chain buttons of every table of the main window; none without a window.
ButtonList buttonsOfWindow() { return buttonsOfTables(mainWindowTables());
}

// Marks the button of the message's stage open or closed, highlighted alike.
void setWindowState(const MessageDataClass& message, bool open) {
    if (!message.associatedPluginID) return;
    for (const auto& button : buttonsOfWindow()) {
        if (!button || button->associatedPluginID != *message.associatedPluginID) continue;
        button->associatedWindowOpen = open;
        button->_isHighlighted = open;
        button->sendHighlightFeedback();
        button->setNeedsDisplay();
        return;
    }
}

// A reading of param1 that must fit an unsigned 32-bit field, taken as a Float; nothing when it
// is absent, no number, not finite or out of range. The fraction is dropped. (unarchiveFloat
// would read a non-finite number as 0, which is a size.)
std::optional<std::uint32_t> unsignedReading(const std::shared_ptr<MessageDataClass>& message) {
    if (!message->param1) return std::nullopt;
    const auto root = fnd::KeyedUnarchiver::unarchivedObjectOfClasses({}, *message->param1);
    const auto number = root && root->value() ? root->value()->asDouble() : std::nullopt;
    if (!number || !std::isfinite(*number) || std::fabs(*number) > std::numeric_limits<float>::max()) return std::nullopt;
    const auto value = static_cast<float>(*number);
    if (!(value > kLowestReading) || !(value < kBeyondHighestReading)) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

void IPCEngineConnection::onMainQueue(std::function<void(IPCEngineConnection&)> action) {
    fnd::DispatchQueue::main().async([weak = weak_from_this(), action = std::move(action)] {
        if (auto self = weak.lock()) action(*self);
    });
}

void IPCEngineConnection::receiveEngineData(const fnd::Data& data) {
    const auto message = unarchiveMessage(data);
    if (!message) return;
    const auto type = engineWritesType(message->type);
    if (!type) return;
    actOn(*type, message);
    if (*type != EngineWritesTypes::callback) {
        const std::any answer = sharedIPCNotificationManager().dispatchMessage(message);
        if (const bool* result = std::any_cast<bool>(&answer); result && message->callbackID) {
            sendReply(rawValue(EngineWritesTypes::callback), message->callbackID, *result);
        }
    }
    if (auto pending = pendingCallback(message->callbackID)) pending->callWithResult(message);
    if (message->callbackID && !message->callbackID->empty()) {
        sendReply(rawValue(EngineReadsTypes::guiCallback), message->callbackID, std::nullopt);
    }
}

void IPCEngineConnection::actOn(EngineWritesTypes type, const std::shared_ptr<MessageDataClass>& message) {
    using T = EngineWritesTypes;
    // Names the receive path only notes in the debug log (before acting on some of them).
    static constexpr std::pair<T, std::string_view> kDebugLines[] = {
        {T::enginePresetUpdate, ".enginePresetUpdate"},
        {T::engineSampleRateChange, ".engineSampleRateChange"},
        {T::engineTerminate, ".engineTerminate"},
        {T::engineHasErrors, ".engineHasErrors"},
        {T::sendPresetToGUI, ".sendPresetToGUI"},
        {T::mainMenuCanOrderOut, ".mainMenuCanOrderOut"},
        {T::pluginDelaySetResponse, ".pluginDelaySetResponse"},
        {T::pluginAudioDeviceError, ".pluginAudioDeviceError"},
        {T::engineRecievedMessage, "Engine Recieved Message"},
        {T::engineConnectionEstablished, ".engineConnectionEstablished"},
    };
    for (const auto& [name, text] : kDebugLines) {
        if (name == type) guiLog(text);
    }
    switch (type) {
    case T::presetLoadResponse:
        onMainQueue([](IPCEngineConnection& self) {
            guiLog(".presetLoadResponse");
            self.presetLoaded = true;
            presetManager().reloadPresetButtons();
        });
        break;
    case T::presetBeginLoadNotification:
        onMainQueue([](IPCEngineConnection&) {
            const std::string name = currentPreset()->name;
            for (const auto& button : buttonsOfWindow()) {
                if (button && button->_title == name) {
                    button->startLoadingSpinner();
                    break;
                }
            }
        });
        break;
    case T::engineTerminate:
        connected = false;
        removeListeners();
        break;
    case T::engineConnectionEstablished:
        connected = true;
        break;
    case T::pluginWindowOpenResponse:
    case T::pluginWindowCloseResponse:
        onMainQueue([message, open = type == T::pluginWindowOpenResponse](IPCEngineConnection&) { setWindowState(*message, open); });
        break;
    case T::pluginRecorderStartResponse:
        if (!message->associatedPluginID && !message->callbackID) setNumberOfRecorders(numberOfRecorders() + 1);
        break;
    case T::pluginRecorderStopResponse:
        // Counted exactly like a start, so the stop addressed to a recorder's own stage is not
        // counted a second time.
        if (!message->associatedPluginID && !message->callbackID) {
            setNumberOfRecorders(numberOfRecorders() - 1);
            if (numberOfRecorders() < 0) setNumberOfRecorders(0);
        }
        break;
    case T::engineLog:
        if (message->param1 && debugLogEnabled()) {
            std::string text(message->param1->begin(), message->param1->end());
            // A property list takes text only in UTF-8: the same test says whether this is text.
            if (!fnd::isSerializable(fnd::Value(text))) text.clear();
            fnd::printLine(text);
        }
        break;
    default:
        break;
    }
}

void IPCEngineConnection::sendReply(std::string_view name, const std::optional<std::string>& callbackID,
                                    std::optional<bool> result) {
    auto reply = std::make_shared<MessageDataClass>(std::string(name));
    reply->callbackID = callbackID;
    reply->result = result;
    sendMessage(reply);
}

// MARK: state listeners

void IPCEngineConnection::sampleRateChanged(const std::shared_ptr<MessageDataClass>& message) {
    double rate = kRateWithoutParameter;
    if (message->param1) {
        // An unreadable rate would read as 0 Hz, which every preset without a rate rule has.
        const auto reading = unarchivedFloat(*message->param1);
        if (!reading || !std::isfinite(*reading) || *reading <= 0) return;
        rate = *reading;
    }
    if (rate != sampleRate) {
        for (const auto& preset : presetManager().allPresets()) {
            if (preset->autoLoadWithSampleRate != rate) continue;
            if (preset->id != currentPreset()->id) {
                sharedEngineConnection()->fetchEnginePreset(false, [preset] { switchTo(preset, true, true); });
            }
            break;
        }
    }
    sampleRate = rate;
    engineNeighbours().updateStatusSampleRate();
}

void IPCEngineConnection::deviceVolumeChanged(const std::shared_ptr<MessageDataClass>& message) {
    if (!message->param1) return;
    const auto uid = fnd::KeyedUnarchiver::unarchiveObject(*message->param1);
    if (!uid || !uid->string()) return;
    if (!message->param2) return;
    // An unreadable level is no level: it would be kept as the device's volume.
    const auto reading = unarchivedFloat(*message->param2);
    if (!reading || !std::isfinite(*reading)) return;
    const float level = *reading;
    deviceVolumes()[*uid->string()] = level;
    // Into the dictionary only: the engine told us, so it needs no synchronisation.
    sharedDefaults().defaults[std::string(kDeviceVolumeSettingsKey)] = volumeMapValue(deviceVolumes());
    volume = level;
}

void IPCEngineConnection::bufferSizeChanged(const std::shared_ptr<MessageDataClass>& message) {
    const auto frames = unsignedReading(message);
    if (!frames) return;
    bufferSize = *frames;
    guiLog("buffer size from engine = " + std::to_string(bufferSize));
    const auto& neighbours = engineNeighbours();
    // A tooltip over the old value would go on showing it.
    if (mainWindowIsVisible()) neighbours.closeToolTip();
    globalBufferSize() = bufferSize;
}

void IPCEngineConnection::mainLatencyChanged(const std::shared_ptr<MessageDataClass>& message) {
    if (const auto milliseconds = unsignedReading(message)) pluginLatency = *milliseconds;
}

// MARK: named commands

void IPCEngineConnection::sendPresetGUIUpdate() {
    guiLog("Update Engine Preset With GUI Changes");
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::presetGUIUpdate)),
                                                      commands::archivedPreset(currentPreset()));
    if (!message->param1) return;
    sendMessage(message);
}

void IPCEngineConnection::sendPresetLoad(const std::shared_ptr<PresetStruct>& preset, MessageCompletion completion) {
    if (!preset) return;
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::presetLoad)),
                                                      commands::archivedPreset(preset), commands::settingsPropertyList());
    if (!message->param1 || !message->param2) return;
    commands::expectAnswer(*message, commands::AnswerQueue::main, std::move(completion));
    sendMessage(message);
}

void IPCEngineConnection::sendMIDIDevices() {
    fnd::Array devices;
    if (const auto setting = sharedDefaults().value(std::string(kMIDIDevicesKey)); setting && setting->array()) {
        devices = *setting->array();
        for (const auto& name : devices) {
            if (!name.string()) {
                devices.clear();
                break;
            }
        }
    }
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::updateMIDIDevices)),
                                                      commands::archivedParameter(fnd::Value(std::move(devices))));
    if (!message->param1) return;
    sendMessage(message);
}

void IPCEngineConnection::sendEngineQuit(std::function<void(std::any)> completion) {
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::engineQuit)));
    commands::expectAnswer(*message, commands::AnswerQueue::delivering,
                           [completion = std::move(completion)](const std::shared_ptr<MessageDataClass>& answer) {
                               if (completion) completion(std::any(answer));
                           });
    sendMessage(message);
}

void IPCEngineConnection::requestMainMenuOrderOutPermission(MessageCompletion completion) {
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::mainMenuOrderOutPermissionRequest)));
    commands::expectAnswer(*message, commands::AnswerQueue::delivering, std::move(completion));
    sendMessage(message);
}

void IPCEngineConnection::queryVisibleWindows(MessageCompletion completion) {
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::getVisibleWindowsQuery)));
    commands::expectAnswer(*message, commands::AnswerQueue::main, std::move(completion));
    sendMessage(message);
}

// MARK: fetching the engine's preset

void IPCEngineConnection::fetch(bool sync, std::function<void(std::shared_ptr<PresetStruct>)> continuation) {
    if (!sync) {
        requestEnginePreset([continuation = std::move(continuation)](std::shared_ptr<PresetStruct> preset) {
            fnd::DispatchQueue::main().async([continuation, preset] { continuation(preset); });
        });
        return;
    }
    // Nothing came back (no engine, an error, the bound passed): the continuation still runs,
    // with no preset, so that the caller's follow-up step goes on.
    continuation(getEnginePresetSynchronously());
}

void IPCEngineConnection::fetchEnginePreset(bool sync, std::function<void()> then) {
    // A preset handed over after the question makes the answer stale: the engine plays the
    // handed preset, which the application holds as current already (or will, once its load is
    // answered). Adopting the stale copy would bring back the preset switched from, or one
    // deleted meanwhile, as the current preset.
    fetch(sync, [then = std::move(then), asked = presetHandOffs().load()](std::shared_ptr<PresetStruct> preset) {
        if (preset && presetHandOffs().load() == asked) adoptEnginePreset(preset);
        if (then) then();
    });
}

namespace {

// The engine's copy of a long chain passes through memory many times its size on its way in
// and to the disk. A fetch asked while a preset was current may be answered once that preset
// was deleted and a switch away from it is under way: only a preset the list still holds is
// stored, or the deleted preset's file would be back (and the preset with it at the next launch).
void storeCurrentPreset() {
    const auto& current = currentPreset();
    if (current && presetManager().listedPresetForID(current->id)) storePreset(current);
    fnd::giveFreedMemoryBackSoon();
}

}  // namespace

void IPCEngineConnection::fetchEnginePresetAndStore(bool sync) { fetchEnginePreset(sync, storeCurrentPreset); }

void IPCEngineConnection::fetchEnginePresetAndStoreOnResign(bool sync) { fetchEnginePreset(sync, storeCurrentPreset); }

void IPCEngineConnection::fetchEnginePresetForTable(bool sync, std::weak_ptr<CustomTableView> table) {
    fetchEnginePreset(sync, [table = std::move(table)] {
        if (auto shown = table.lock()) shown->awaitingUpdate = false;
    });
}

void IPCEngineConnection::fetchEnginePresetForCopyJob(bool sync, std::weak_ptr<CustomTableView> table) {
    fetchEnginePreset(sync, [table = std::move(table)] {
        if (auto shown = table.lock()) shown->didFetchEnginePreset();
    });
}

void IPCEngineConnection::fetchEnginePresetForLoad(bool sync, bool keepEngineCopy, std::shared_ptr<PresetStruct> requested) {
    fetch(sync, [keepEngineCopy, requested = std::move(requested)](std::shared_ptr<PresetStruct> preset) {
        PresetLoader::adoptLoadedPreset(keepEngineCopy, preset, requested);
    });
}

void engineConnectionInterrupted() {
    clearPendingCallbacks();
    fnd::DispatchQueue::main().async([] { PresetLoader::load(currentPreset(), true); });
}

std::uint32_t& globalBufferSize() {
    static auto* frames = new std::uint32_t(512);
    return *frames;
}

std::shared_ptr<IPCEngineConnection> sharedEngineConnection() {
    // Made outside the lock: making it reads the engine device's rate from the device layer.
    static std::once_flag placeholder;
    std::call_once(placeholder, [] {
        auto object = IPCEngineConnection::make(std::make_shared<xpc::Connection>());
        std::lock_guard guard(stateLock());
        currentConnection() = std::move(object);
    });
    std::lock_guard guard(stateLock());
    return currentConnection();
}

bool isRecordingActive() { return sharedEngineConnection()->numberOfRecorders() > 0; }

void setSharedEngineConnection(std::shared_ptr<IPCEngineConnection> connection) {
    sharedEngineConnection();  // the placeholder first, so that a later first use can't bring it back
    std::shared_ptr<IPCEngineConnection> replaced;
    {
        std::lock_guard guard(stateLock());
        replaced = std::exchange(currentConnection(), connection);
    }
    if (replaced && replaced != connection) {
        replaced->removeListeners();
        clearPendingCallbacks();
    }
}
