/*
 * Plays the engine's side of the conversation: it records incoming calls, updates a small state
 * (preset, settings, windows, recorders, parameter values) and sends back the events that a load,
 * a query or a quit leads to. Outgoing messages pass through send and inject to deliver, and
 * preset replies go to deliver directly, so one switch can queue them all in order. A single
 * non-recursive mutex guards the changing state, and deliver takes it too, so the methods change
 * or copy state under the lock and send after releasing it. The preset is kept as archived bytes
 * and decoded again whenever its stages are needed.
 */
#include "engine-standin/StandinEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetStruct.h"
#include "model/RecordCoding.h"
#include "model/SubGraph.h"
#include "platform/audiotoolbox/AudioComponent.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace engine {

namespace {

using Reads = EngineReadsTypes;
using Writes = EngineWritesTypes;

bool is(const MessageDataClass& message, Reads name) { return message.type == rawValue(name); }

// The number a parameter archive holds, if any.
std::optional<fnd::Value> number(const std::optional<fnd::Data>& parameter) {
    if (!parameter) return std::nullopt;
    const auto object = fnd::KeyedUnarchiver::unarchiveObject(*parameter);
    if (!object || !object->value() || !object->value()->isNumber()) return std::nullopt;
    return *object->value();
}

// A parameter number, when it is a whole number.
std::optional<std::int64_t> parameterNumber(const std::optional<fnd::Data>& parameter) {
    const auto n = number(parameter);
    return n ? n->exactInt64() : std::nullopt;
}

// A value as a Float, when it is one: nothing for a number beyond a Float's range.
std::optional<float> floatValue(const std::optional<fnd::Data>& parameter) {
    const auto n = number(parameter);
    const auto d = n ? n->asDouble() : std::nullopt;
    // The range check comes before the cast because converting a double beyond a float's range is
    // undefined. Infinity fails it as well; NaN compares false with everything and needs its own
    // test.
    if (!d || std::isnan(*d) || std::fabs(*d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*d);
}

std::optional<std::string> text(const std::optional<fnd::Data>& parameter) {
    if (!parameter) return std::nullopt;
    const auto object = fnd::KeyedUnarchiver::unarchiveObject(*parameter);
    if (!object || !object->string()) return std::nullopt;
    return *object->string();
}

std::optional<fnd::Data> archivedFloat(float value) { return fnd::KeyedArchiver::archivedData(fnd::Value(value)); }

// The latency, in samples, the engine reports for every splitter branch.
constexpr float kSplitterLatency = 480.0f;

// The stages of a chain and of every chain nested in it, each before the stages it holds, in
// chain order. A chain seen before is not walked again.
void collectStages(const PluginStorage& storage, std::set<const PluginStorage*>& seen,
                   std::vector<std::shared_ptr<PluginSettings>>& stages) {
    // Guards against a chain that contains itself, which would otherwise recurse without end. With
    // stages A and C, and B nested in A, the order is A, B, C.
    if (!seen.insert(&storage).second) return;
    for (const auto& stage : sortedByPluginPosition(pluginsOfStorage(storage))) {
        stages.push_back(stage);
        if (stage->subGraph) collectStages(*stage->subGraph, seen, stages);
        if (stage->msGraph) collectStages(*stage->msGraph, seen, stages);
    }
}

// Gives null for absent bytes as well as for bytes that hold no preset; the callers treat both as
// a preset without stages.
std::shared_ptr<PresetStruct> presetOf(const std::optional<fnd::Data>& archivedPreset) {
    if (!archivedPreset) return nullptr;
    return fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(*archivedPreset);
}

std::vector<std::shared_ptr<PluginSettings>> stagesOfPreset(const std::shared_ptr<PresetStruct>& preset) {
    std::vector<std::shared_ptr<PluginSettings>> stages;
    std::set<const PluginStorage*> seen;
    if (preset) collectStages(*preset, seen, stages);
    return stages;
}

// Whether the component registry holds exactly this unit (type, subtype and manufacturer).
// The registry's component of exactly that description.
atb::AudioComponent installedComponent(const atb::AudioComponentDescription& description) {
    for (auto c = atb::AudioComponentFindNext(nullptr, description); c; c = atb::AudioComponentFindNext(c, description)) {
        atb::AudioComponentDescription found;
        // The search may match more loosely than by equality, as AudioToolbox does when a field is
        // zero, so the description found is compared in full before it counts.
        if (atb::AudioComponentGetDescription(c, found) == atb::kAudio_NoError && found == description) return c;
    }
    return {};
}

bool isInstalled(const atb::AudioComponentDescription& description) { return installedComponent(description) != nullptr; }

// The name of the unit a stage of the preset runs: the one the stage keeps, else the installed
// component's; the stage's id when neither names it.
std::string unitName(const fnd::Data& archivedPreset, const std::string& stageID) {
    const auto stages = stagesOfPreset(presetOf(archivedPreset));
    const auto stage = std::find_if(stages.begin(), stages.end(), [&](const auto& s) { return s->id == stageID; });
    if (stage == stages.end()) return stageID;
    if (!(*stage)->pluginName.empty()) return (*stage)->pluginName;
    if (const auto component = installedComponent((*stage)->componentDescription)) {
        if (auto name = atb::AudioComponentCopyName(component); name && !name->empty()) return *name;
    }
    return stageID;
}

}  // namespace

StandinEngine::StandinEngine(std::shared_ptr<xpc::ProtocolApplicationEngine> application, std::unique_ptr<ReceiveLog> log,
                             std::function<void()> exitProcess)
    : application_(std::move(application)), log_(std::move(log)), exitProcess_(std::move(exitProcess)) {}

void StandinEngine::announce() { send(rawValue(Writes::engineConnectionEstablished)); }

void StandinEngine::sampleRateChanged(double rate) {
    send(rawValue(Writes::engineSampleRateChange), std::nullopt, archivedFloat(static_cast<float>(rate)));
}

void StandinEngine::sendDataWithData(fnd::Data data) {
    if (log_) log_->record("sendDataWithData:", &data);
    // Decoded before the lock is taken, and before the bytes are moved into received_ below.
    auto message = unarchiveMessage(data);  // data that holds no message is only recorded
    {
        std::lock_guard lock(m_);
        received_.push_back(std::move(data));
        if (message) decoded_.push_back(message);
    }
    // Runs after the lock is released, since handle locks the same mutex. The message is already
    // stored by then, so whoever sees an answer can also find the request among the received ones.
    if (message) handle(*message);
}

void StandinEngine::setProcessPresetWithPreset(fnd::Data preset) {
    if (log_) log_->record("setProcessPresetWithPreset:", &preset);
    {
        std::lock_guard lock(m_);
        preset_ = preset;
    }
    // Dropping this call silences the load events only; the preset has been kept above and a later
    // fetch returns it.
    if (!dropped(kSetPresetCall)) answerPresetLoaded(preset);
}

void StandinEngine::getProcessPresetWithPreset(xpc::PresetReply reply) {
    if (log_) log_->record("getProcessPresetWithPreset:");
    if (dropped(kGetPresetCall) || !reply) return;
    // The preset is copied when the request arrives, not when the reply runs. A reply held back
    // therefore carries the preset of the time of asking, even if another was set before the
    // release.
    deliver([reply = std::move(reply), preset = currentPreset()] { reply(preset); });
}

void StandinEngine::handle(const MessageDataClass& message) {
    // A dropped command is already in the received lists, but it goes no further, so none of the
    // state changes below happen for it.
    if (dropped(message.type)) return;
    // A message without a stage id uses the empty string as its key in the recorder set and the
    // value map.
    const std::string stage = message.associatedPluginID.value_or(std::string());
    if (is(message, Reads::presetLoad) || is(message, Reads::presetReset)) {
        {
            std::lock_guard lock(m_);
            // A load without preset bytes leaves the kept preset alone, whereas the settings below
            // are replaced even by nothing.
            if (message.param1) preset_ = *message.param1;
            settings_ = message.param2;
        }
        answerPresetLoaded(message.param1);
        // Sent after the whole load sequence, so the callback tells the application that the load
        // events are out. A reset gets the sequence without a callback.
        if (is(message, Reads::presetLoad)) answer(message, rawValue(Writes::callback), true);
    } else if (is(message, Reads::presetGUIUpdate)) {
        std::lock_guard lock(m_);
        if (message.param1) preset_ = *message.param1;
    } else if (is(message, Reads::defaultSettingsUpdate)) {
        std::lock_guard lock(m_);
        settings_ = message.param1;
    } else if (is(message, Reads::engineQuit)) {
        answer(message, rawValue(Writes::callback), true);
        // Without a callback id there is no acknowledgement to wait for, so the quit takes effect
        // at once. With one, it waits for the guiCallback branch to see the same id.
        if (!message.callbackID || message.callbackID->empty()) {
            if (exitProcess_) exitProcess_();
            std::lock_guard lock(m_);
            ++quits_;
            return;
        }
        std::lock_guard lock(m_);
        quitAnswerID_ = message.callbackID;  // ends once the application has the answer
    } else if (is(message, Reads::guiCallback)) {
        bool quit = false;
        {
            std::lock_guard lock(m_);
            // Two empty optionals compare equal, so the first test is needed: without it an
            // acknowledgement with no id would count as a quit when none is pending.
            quit = quitAnswerID_ && quitAnswerID_ == message.callbackID;
            if (quit) {
                // Clearing the id makes a repeated acknowledgement harmless: the quit is counted
                // and carried out once.
                quitAnswerID_.reset();
                ++quits_;
            }
        }
        if (quit && exitProcess_) exitProcess_();
    } else if (is(message, Reads::pluginWindowOpen)) {
        const auto opened = text(message.param1);
        bool added = false;
        fnd::Data preset;
        {
            std::lock_guard lock(m_);
            // Opening a window that is already open adds no second entry and doesn't call the
            // shower again, yet the application still gets its callback and the open response.
            if (opened && std::find(openWindows_.begin(), openWindows_.end(), *opened) == openWindows_.end()) {
                openWindows_.push_back(*opened);
                added = true;
            }
            preset = preset_;
        }
        if (added && windowShower_.opened) windowShower_.opened(*opened, unitName(preset, *opened));
        answer(message, rawValue(Writes::callback), opened.has_value());
        if (opened) send(rawValue(Writes::pluginWindowOpenResponse), *opened);
    } else if (is(message, Reads::pluginWindowCloseAll)) {
        std::vector<std::string> closed;
        {
            std::lock_guard lock(m_);
            // Emptying the list in one step under the lock lets the callbacks and sends below run
            // without it, and a second close-all finds nothing to report.
            closed.swap(openWindows_);
        }
        for (const auto& id : closed) {
            if (windowShower_.closed) windowShower_.closed(id);
            send(rawValue(Writes::pluginWindowCloseResponse), id);
        }
    } else if (is(message, Reads::getVisibleWindowsQuery)) {
        answer(message, rawValue(Writes::callback), !openWindows().empty());
    } else if (is(message, Reads::mainMenuOrderOutPermissionRequest)) {
        answer(message, rawValue(Writes::mainMenuCanOrderOut), true);
    } else if (is(message, Reads::pluginRecorderStart)) {
        bool started = false;
        {
            std::lock_guard lock(m_);
            // insert reports whether the stage was new to the set. Two starts in a row for one
            // stage give two answers but one counted start.
            started = recording_.insert(stage).second;
        }
        // The answer goes to the recorder's stage; the one counted start carries no ids.
        answer(message, rawValue(Writes::pluginRecorderStartResponse), true);
        if (started) send(rawValue(Writes::pluginRecorderStartResponse));
    } else if (is(message, Reads::pluginRecorderStop)) {
        bool stopped = false;
        {
            std::lock_guard lock(m_);
            // Mirrors the start: a stop for a stage that wasn't recording is answered with its id,
            // but the message without ids is left out.
            stopped = recording_.erase(stage) > 0;
        }
        send(rawValue(Writes::pluginRecorderStopResponse), stage);
        if (stopped) send(rawValue(Writes::pluginRecorderStopResponse));
    } else if (is(message, Reads::pluginSetStereoMono)) {
        if (const auto mono = message.param1 ? unarchivedBool(*message.param1) : std::nullopt) setMonoState(stage, *mono);
    } else if (is(message, Reads::pluginGainSet)) {
        // The archived value is echoed unread, so the application gets back exactly the bytes it
        // sent; the mix below works the same way.
        send(rawValue(Writes::pluginGainValue), stage, message.param1);
    } else if (is(message, Reads::pluginMixSet)) {
        send(rawValue(Writes::pluginMixValue), stage, message.param1);
    } else if (is(message, Reads::pluginValueSet)) {
        const auto parameter = parameterNumber(message.param1);
        const auto value = floatValue(message.param2);
        if (parameter && value) {
            std::lock_guard lock(m_);
            // Values are kept per stage and parameter number, so parameter 3 of two stages are
            // separate entries. If either number can't be read, nothing is stored and the callback
            // says false.
            values_[{stage, *parameter}] = *value;
        }
        answer(message, rawValue(Writes::callback), parameter && value);
    } else if (is(message, Reads::pluginValueGet)) {
        // Zero is the answer for a parameter that was never set and for a request whose parameter
        // number can't be read.
        float value = 0;
        if (const auto parameter = parameterNumber(message.param1)) {
            std::lock_guard lock(m_);
            const auto it = values_.find({stage, *parameter});
            if (it != values_.end()) value = it->second;
        }
        answer(message, rawValue(Writes::pluginValueGetResult), std::nullopt, archivedFloat(value));
    }
    // Every other command ("Plugin.Delay.Set", "MainMenu.OrderOut",
    // "MainMenu.OrderFront", "UpdateMIDIDevices", "Engine.Callback", ...) needs no answer.
}

// Decodes a copy of the kept preset, changes the stage and archives the result, with the slow part
// outside the lock. The stage found is an object the decoded preset itself holds, which is why
// changing it shows up in the new archive.
void StandinEngine::setMonoState(const std::string& stageID, bool mono) {
    fnd::Data archived;
    {
        std::lock_guard lock(m_);
        archived = preset_;
    }
    const auto preset = presetOf(archived);
    const auto stages = stagesOfPreset(preset);
    const auto stage = std::find_if(stages.begin(), stages.end(), [&](const auto& s) { return s->id == stageID; });
    if (stage == stages.end()) return;
    (*stage)->buttonActive = mono;
    auto data = fnd::KeyedArchiver::archivedData(fnd::Object(preset), true);
    if (!data) return;
    std::lock_guard lock(m_);
    // A preset handed over meanwhile is newer than this change.
    if (preset_ == archived) preset_ = std::move(*data);
}

// Sends the events of a load in a fixed order that ends with the load response, followed at most
// by a change of output device. Bytes that hold no preset still give the begin and load responses,
// with no stages between them.
void StandinEngine::answerPresetLoaded(const std::optional<fnd::Data>& archivedPreset) {
    const auto preset = presetOf(archivedPreset);
    // The engine runs at the buffer size of the preset it is given, and says so when it changes.
    std::optional<std::uint32_t> newBufferSize;
    if (preset) {
        std::lock_guard lock(m_);
        // Compares and stores under one lock, then sends after it. Starting from 512, a preset
        // with 256 announces 256, and loading it again announces nothing.
        if (preset->bufferSize != bufferSize_) newBufferSize = bufferSize_ = preset->bufferSize;
    }
    if (newBufferSize) {
        send(rawValue(Writes::engineBufferSize), std::nullopt,
             fnd::KeyedArchiver::archivedData(fnd::Value(static_cast<std::int64_t>(*newBufferSize))));
    }
    send(rawValue(Writes::presetBeginLoadNotification));
    const auto stages = stagesOfPreset(preset);
    // Each audio unit loads when the registry has it; a missing one fails, as on a machine
    // where it was uninstalled.
    for (const auto& stage : stages) {
        // Stages with a subtype, such as splitters, are not audio units and have no component to
        // look up, so they get no load report. Their bypass is still sent below.
        if (stage->subType != subButtonType::none) continue;
        send(rawValue(Writes::pluginBeginLoading), stage->id);
        auto result = std::make_shared<MessageDataClass>(std::string(rawValue(Writes::pluginLoadResult)));
        result->associatedPluginID = stage->id;
        result->result = isInstalled(stage->componentDescription);
        send(result);
    }
    // Every stage is bypassed exactly when the user switched it off.
    for (const auto& stage : stages) {
        send(rawValue(Writes::pluginBypassValue), stage->id, fnd::KeyedArchiver::archivedData(fnd::Value(!stage->enabled)));
    }
    // Every splitter's branch runs with the same latency here: ten milliseconds at 48 kHz.
    for (const auto& stage : stages) {
        if (stage->subType == subButtonType::splitter) send(rawValue(Writes::splitterLatencyValue), stage->id, archivedFloat(kSplitterLatency));
    }
    send(rawValue(Writes::presetLoadResponse));
    if (preset && !preset->associatedOutputUID.empty()) {
        bool first = false;
        {
            std::lock_guard lock(m_);
            // The first output named is taken without a message, since the application chose it.
            // Later ones go through playTo, which stays silent if the device is unchanged; it
            // takes the mutex itself, so it is called outside this block.
            first = !outputUID_;
            if (first) outputUID_ = preset->associatedOutputUID;
        }
        if (!first) playTo(preset->associatedOutputUID);
    }
}

void StandinEngine::playTo(const std::string& uid) {
    {
        std::lock_guard lock(m_);
        // Test and change share one lock, so two callers naming the same new device cause one
        // message, not two.
        if (outputUID_ == uid) return;
        outputUID_ = uid;
    }
    send(rawValue(Writes::outputDeviceChange), std::nullopt, fnd::KeyedArchiver::archivedData(fnd::Value(uid)));
}

// Copies the request's callback id and stage id into the reply, which lets the application match
// it to what it asked. Messages built by send carry no callback id.
void StandinEngine::answer(const MessageDataClass& request, std::string_view name, std::optional<bool> result,
                           std::optional<fnd::Data> param1) {
    auto reply = std::make_shared<MessageDataClass>(std::string(name), std::move(param1));
    reply->callbackID = request.callbackID;
    reply->associatedPluginID = request.associatedPluginID;
    reply->result = result;
    send(reply);
}

void StandinEngine::send(std::string_view name, std::optional<std::string> pluginID, std::optional<fnd::Data> param1) {
    auto message = std::make_shared<MessageDataClass>(std::string(name), std::move(param1));
    message->associatedPluginID = std::move(pluginID);
    send(message);
}

void StandinEngine::send(const std::shared_ptr<MessageDataClass>& message) {
    // A message that can't be archived is silently left out. The others continue as plain bytes,
    // the same way as those a test injects.
    if (auto data = archivedMessageData(message)) inject(std::move(*data));
}

void StandinEngine::inject(fnd::Data data) {
    // The closure shares ownership of the application proxy and owns the bytes, so it can wait in
    // the queue after the caller has returned. It moves the bytes out when it runs, so it is good
    // for a single run.
    deliver([application = application_, data = std::move(data)]() mutable {
        if (application) application->sendDataWithData(std::move(data));
    });
}

void StandinEngine::deliver(std::function<void()> call) {
    {
        std::lock_guard lock(m_);
        if (holding_) {
            held_.push_back(std::move(call));
            return;
        }
    }
    // Runs on the caller's thread with the mutex free, so the application may call straight back
    // into the engine without a deadlock.
    call();
}

void StandinEngine::hold(bool on) {
    if (on) {
        std::lock_guard lock(m_);
        holding_ = true;
        return;
    }
    // One at a time, still holding, so that nothing sent meanwhile overtakes what waited.
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_);
            if (held_.empty()) {
                // Holding ends under the same lock that found the queue empty, so no call can slip
                // in between. If A and B wait and A's delivery causes C, C queues behind B and is
                // sent by this loop too.
                holding_ = false;
                return;
            }
            call = std::move(held_.front());
            held_.pop_front();
        }
        call();
    }
}

void StandinEngine::drop(const std::string& name) {
    std::lock_guard lock(m_);
    // Names stay in the set for the life of the engine; dropping one twice changes nothing.
    dropped_.insert(name);
}

// Takes the mutex itself, so callers must not hold it.
bool StandinEngine::dropped(const std::string& name) const {
    std::lock_guard lock(m_);
    return dropped_.count(name) > 0;
}

std::vector<fnd::Data> StandinEngine::receivedMessages() const {
    std::lock_guard lock(m_);
    // Returned by value, so a test can go through the list while the receiving side keeps
    // appending.
    return received_;
}

std::vector<std::shared_ptr<MessageDataClass>> StandinEngine::decodedMessages() const {
    std::lock_guard lock(m_);
    // Copies the pointers, not the messages: the caller shares the message objects with the
    // engine.
    return decoded_;
}

fnd::Data StandinEngine::currentPreset() const {
    std::lock_guard lock(m_);
    return preset_;
}

std::optional<fnd::Data> StandinEngine::settings() const {
    std::lock_guard lock(m_);
    // Empty before the first settings arrive, and again after a load, reset or settings update
    // that brought none.
    return settings_;
}

std::vector<std::string> StandinEngine::openWindows() const {
    std::lock_guard lock(m_);
    return openWindows_;
}

int StandinEngine::quitCount() const {
    std::lock_guard lock(m_);
    return quits_;
}

}  // namespace engine
