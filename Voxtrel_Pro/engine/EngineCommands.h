// Builders of the named commands the application sends to the engine. Each returns the
// archived message, ready for the send step of the current connection, and sends nothing.
// A command that expects an answer leaves a pending callbackType whose id it carries; the
// completion runs when a message with that id comes back. Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/CallbackType.h"
#include "engine/MessageHelperFunctions.h"
#include "model/PresetStruct.h"
#include "platform/foundation/KeyedArchiveObject.h"

// Takes the engine's answer to a command.
using MessageCompletion = std::function<void(const std::shared_ptr<MessageDataClass>&)>;

// Command flag of the event system's modifier flags.
inline constexpr std::uint64_t kCommandKeyModifierFlag = std::uint64_t{1} << 20;

// "Plugin.Value.Get": param1 the parameter number as an Int. The completion runs on the main
// queue when asked, else on the queue that delivers the answer.
std::optional<fnd::Data> makePluginValueGetMessage(const std::string& stageID, std::int64_t parameter, bool onMainQueue,
                                                   MessageCompletion completion);
// "Plugin.Value.Set": param1 the parameter number as a UInt32, param2 the value as a Float.
std::optional<fnd::Data> makePluginValueSetMessage(const std::string& stageID, std::uint32_t parameter, float value,
                                                   bool onMainQueue, MessageCompletion completion);
// The named message for the stage with param1 = the value as a Float; no answer.
std::optional<fnd::Data> makePluginFloatMessage(const std::string& stageID, const std::string& wireName, float value);
std::optional<fnd::Data> makePluginMixSetMessage(const std::string& stageID, float value);
std::optional<fnd::Data> makePluginGainSetMessage(const std::string& stageID, float value);
// "Plugin.Set.StereoMono" with param1 = the state; no answer.
std::optional<fnd::Data> makeStereoMonoMessage(const std::string& stageID, bool state);
// The case's message with param1 = the value as a Float and the given stage id (which may be
// empty, and then is sent empty); no answer.
std::optional<fnd::Data> makeCommandFloatMessage(const std::string& stageID, EngineReadsTypes name, float value);
// "Plugin.Recorder.Start" with param1 = the recording file's URL, or the null object without
// one. The completion runs on the main queue.
std::optional<fnd::Data> makeRecorderStartMessage(const std::string& stageID, const std::optional<fnd::FileURL>& file,
                                                  MessageCompletion completion);
// "Plugin.WindowOpen": param1 the stage id, param2 the anchor rectangle in screen coordinates,
// param3 whether exactly the Command key is held; the message itself names no stage. The
// completion runs on the main queue.
std::optional<fnd::Data> makeWindowOpenMessage(const std::string& stageID, const fnd::Rect& anchor, MessageCompletion completion);
// "Preset.Reset": param1 the preset, param2 the settings as a binary property list; nothing when
// either cannot be written.
std::optional<fnd::Data> makePresetResetMessage(const std::shared_ptr<PresetStruct>& preset);

// Helpers the senders share with the builders.
namespace commands {

enum class AnswerQueue {
    main,        // the completion is queued on the main queue
    delivering,  // the completion runs at once, on the queue that delivers the answer
};

// A keyed archive of one parameter object (no secure coding).
std::optional<fnd::Data> archivedParameter(const fnd::Object& object);
// A preset archived for the engine; nothing, and a log line, when it cannot be archived.
std::optional<fnd::Data> archivedPreset(const std::shared_ptr<PresetStruct>& preset, bool requiringSecureCoding = false);
// The settings dictionary as a binary property list, as it stands now.
std::optional<fnd::Data> settingsPropertyList();
// Makes the pending answer that runs the completion on the given queue, and puts its id in
// the message.
void expectAnswer(MessageDataClass& message, AnswerQueue queue, MessageCompletion completion);

}  // namespace commands
