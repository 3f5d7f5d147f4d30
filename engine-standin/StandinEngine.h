// The engine service's stand-in: it greets the application when it starts, keeps the last
// preset and settings it is given (and the stereo/mono state of its stages as the application
// switches them) and hands the preset back when asked, answers every command
// the application sends with the events the application waits for, and keeps every message
// it receives. It loads the audio units of a preset it is given as far as the component
// registry lists them, and reports each load; it processes no audio and shows no windows.
//
// Tests script it: inject any message, hold every answer until released, drop the answers to
// one command, and see what arrived.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine-standin/ReceiveLog.h"
#include "engine/MessageHelperFunctions.h"
#include "platform/xpc/ProtocolApplicationEngine.h"

namespace engine {

// The names under which drop() silences the answers to the two preset calls.
inline constexpr const char* kSetPresetCall = "setProcessPresetWithPreset:";
inline constexpr const char* kGetPresetCall = "getProcessPresetWithPreset:";

class StandinEngine final : public xpc::ProtocolApplicationEngine {
public:
    // application: the proxy through which the engine calls the application back.
    // log: where received calls are also written for tests; may be null.
    // exitProcess: how "Engine.Quit" ends the engine once the application has acknowledged the
    // answer; in-process it only counts (see quitCount()).
    StandinEngine(std::shared_ptr<xpc::ProtocolApplicationEngine> application, std::unique_ptr<ReceiveLog> log,
                  std::function<void()> exitProcess = {});

    // Tells the application the engine is there: "Engine.ConnectionEstablished", which is
    // what marks it connected. Sent once per start, before anything else.
    void announce();

    void sendDataWithData(fnd::Data data) override;
    // Keeps the preset and tells the application it is loading and then loaded.
    void setProcessPresetWithPreset(fnd::Data preset) override;
    // Answers with the last preset given; empty bytes before the first.
    void getProcessPresetWithPreset(xpc::PresetReply reply) override;

    // The engine's device now runs at this rate: "Engine.SampleRate.Change" with the rate as a
    // Float, as the engine says when its device's rate changes.
    void sampleRateChanged(double rate);

    // What shows a plug-in window on the desktop: opened gets the stage's id and the title (the
    // unit's name, the id when the preset names none), closed the id. Set before the connection
    // resumes; both run on the engine's receiving queue.
    struct WindowShower {
        std::function<void(const std::string& id, const std::string& title)> opened;
        std::function<void(const std::string& id)> closed;
    };
    void setWindowShower(WindowShower shower) { windowShower_ = std::move(shower); }

    // Scripting.
    // Sends the bytes to the application as they are (an archived message, or anything).
    void inject(fnd::Data data);
    // While on, everything the engine would send waits; switching it off sends it, in order.
    void hold(bool on);
    // The engine still takes commands of that name (or kSetPresetCall / kGetPresetCall) but
    // answers none of them.
    void drop(const std::string& name);
    // The output the engine plays to becomes the device with the UID (it was told of another, or
    // its device went away): "outputDeviceChange" with the UID tells the application, unless
    // it plays there already. The first preset's output is taken silently.
    void playTo(const std::string& uid);

    std::vector<fnd::Data> receivedMessages() const;
    // The received messages that decode as message records, in arrival order.
    std::vector<std::shared_ptr<MessageDataClass>> decodedMessages() const;
    fnd::Data currentPreset() const;
    // The settings dictionary last handed over, as the binary property list it came as.
    std::optional<fnd::Data> settings() const;
    // The stages whose plug-in window is open, in the order they were opened.
    std::vector<std::string> openWindows() const;
    int quitCount() const;

private:
    void handle(const MessageDataClass& message);
    // "Engine.BufferSize.Value" when the preset's buffer size differs from the one the engine
    // runs at, "Preset.BeginLoad.Response", the load of each audio-unit stage of the preset (none
    // when the bytes hold no preset), each stage's bypass, each splitter's latency (480 samples),
    // then "Preset.Load.Response".
    void answerPresetLoaded(const std::optional<fnd::Data>& archivedPreset);
    // "Plugin.Set.StereoMono": the kept preset's stage with that id takes the mono state, so the
    // preset fetched back holds it. Nothing for a stage the preset lacks.
    void setMonoState(const std::string& stageID, bool mono);
    // Answers the request with the message's callback id (and the result, when given).
    void answer(const MessageDataClass& request, std::string_view name, std::optional<bool> result = std::nullopt,
                std::optional<fnd::Data> param1 = std::nullopt);
    void send(std::string_view name, std::optional<std::string> pluginID = std::nullopt,
              std::optional<fnd::Data> param1 = std::nullopt);
    void send(const std::shared_ptr<MessageDataClass>& message);
    // Runs the call to the application now, or later when answers are held.
    void deliver(std::function<void()> call);
    bool dropped(const std::string& name) const;

    std::shared_ptr<xpc::ProtocolApplicationEngine> application_;
    std::unique_ptr<ReceiveLog> log_;
    std::function<void()> exitProcess_;

    mutable std::mutex m_;  // the connection's queue writes, tests may read from elsewhere
    fnd::Data preset_;
    std::optional<fnd::Data> settings_;
    std::vector<fnd::Data> received_;
    std::vector<std::shared_ptr<MessageDataClass>> decoded_;
    std::vector<std::string> openWindows_;
    WindowShower windowShower_;
    std::set<std::string> recording_;
    std::map<std::pair<std::string, std::int64_t>, float> values_;
    std::optional<std::string> quitAnswerID_;  // the answer to "Engine.Quit" waiting for its acknowledgement
    int quits_ = 0;
    std::optional<std::string> outputUID_;  // the device played to, once a preset named one
    std::uint32_t bufferSize_ = 512;  // frames; the application's starting value
    bool holding_ = false;
    std::deque<std::function<void()>> held_;
    std::set<std::string> dropped_;
};

}  // namespace engine
