/*
 * Builds the engine's command messages: each builder names a message, archives its parameters,
 * sets the stage id where one applies, and returns the archived bytes. Commands that want a reply
 * also register a pending answer through expectAnswer, and the message carries its id. That
 * registration has no timeout, so it comes after the parameter checks that can still give up. A
 * preset that cannot be archived takes a separate path, which logs the reason, stops the waiting
 * rows and alerts the user.
 */
#include "engine/EngineCommands.h"

#include <algorithm>
#include <utility>

#include "model/Defaults.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/appkit/Events.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"

namespace commands {

std::optional<fnd::Data> archivedParameter(const fnd::Object& object) { return fnd::KeyedArchiver::archivedData(object); }

namespace {

// Text that the repair leaves unchanged was valid already; a difference means that some bytes had
// to be replaced.
bool isUTF8(const std::string& text) { return fnd::repairedUTF8(text) == text; }

// What keeps the preset from the engine, as far as the names tell.
std::string archiveProblem(const PresetStruct& preset) {
    // Works by elimination: the preset's name and its stages' plugin names are tested, and when
    // all are valid the nesting depth is given as the reason. For example, a stage name holding
    // the lone byte 0xFF yields the text reason.
    bool textIsUTF8 = isUTF8(preset.name);
    for (const auto& stage : allPlugins(preset)) textIsUTF8 = textIsUTF8 && isUTF8(stage->pluginName);
    return textIsUTF8 ? fnd::localized("it holds values nested too deeply to be sent", "Unsendable preset reason")
                      : fnd::localized("it holds text that is not UTF-8", "Unsendable preset reason");
}

// The engine will not answer for a preset it never got: whatever waits for it stops, the rows
// that waited show why, and the user is told which preset and why. Later on the main queue, so
// no alert opens inside the send.
void reportUnsentPreset(const std::string& name, const std::string& problem) {
    fnd::DispatchQueue::main().async([name, problem] {
        const std::string reason = fnd::localized("This preset could not be handed to the engine:", "Unsendable preset reason") +
                                   " " + problem + ".";
        const auto presetRows = mainWindowPresetsButtons();
        for (const auto& row : buttonsOfTables(mainWindowTables())) {
            // Only rows that are still loading are touched, so rows that already finished keep
            // their state.
            if (!row || !row->isLoading()) continue;
            row->stopLoadingSpinner();
            // A stage's row shows why its unit never loaded; the preset's row only stops.
            if (std::find(presetRows.begin(), presetRows.end(), row) == presetRows.end()) row->showProblem(reason);
        }
        appkit::Alert alert;
        alert.messageText = fnd::localized("The preset could not be played:", "Unsendable preset dialog") + " " + name;
        alert.informativeText = reason;
        alert.style = appkit::AlertStyle::Critical;
        alert.buttons = {fnd::localized("OK", "OK Button")};
        alert.iconName = "AppIcon";
        // Runs last, after the waiting rows have been settled, so none of them still spins when
        // the alert comes up.
        appkit::alertPresenter()->runModal(alert);
    });
}

}  // namespace

// Failure has side effects here: a log line now, and the row changes and alert later on the main
// queue. The caller still gets nothing back and only has to stop building its message. A null
// preset skips the reporting, because it has no name to show, and returns whatever the archiver
// gave.
std::optional<fnd::Data> archivedPreset(const std::shared_ptr<PresetStruct>& preset, bool requiringSecureCoding) {
    auto data = fnd::KeyedArchiver::archivedData(fnd::Object(preset), requiringSecureCoding);
    if (data || !preset) return data;
    const std::string problem = archiveProblem(*preset);
    fnd::systemLog("The preset \"" + preset->name + "\" could not be archived for the engine; it was not sent: " + problem + ".");
    reportUnsentPreset(preset->name, problem);
    return data;
}

std::optional<fnd::Data> settingsPropertyList() {
    return fnd::writePropertyList(fnd::Value(sharedDefaults().defaults), fnd::PlistFormat::Binary);
}

// Call this only once the command's parameters are known to be good. The pending answer is made
// without a timeout, so it stays in pendingCallbacks until a reply fires it or
// clearPendingCallbacks drops it; a builder that gave up afterwards would leave an entry that no
// reply ever removes.
void expectAnswer(MessageDataClass& message, AnswerQueue queue, MessageCompletion completion) {
    callbackType::Function wrapper;
    if (queue == AnswerQueue::main) {
        wrapper = [completion = std::move(completion)](const std::shared_ptr<MessageDataClass>& answer) {
            // The completion and the answer are captured by value, so both outlive the delivering
            // call, which returns before the completion runs. By then the callbackType already
            // counts as fired.
            fnd::DispatchQueue::main().async([completion, answer] {
                if (completion) completion(answer);
            });
        };
    } else {
        wrapper = [completion = std::move(completion)](const std::shared_ptr<MessageDataClass>& answer) {
            if (completion) completion(answer);
        };
    }
    // Only the id is kept here. The pending list owns the answer, and the receive path finds it
    // again by that id.
    message.callbackID = callbackType::make(std::nullopt, std::move(wrapper))->id;
}

}  // namespace commands

namespace {

using commands::AnswerQueue;
using commands::archivedParameter;

std::shared_ptr<MessageDataClass> command(EngineReadsTypes name) {
    return std::make_shared<MessageDataClass>(std::string(rawValue(name)));
}

AnswerQueue queueOf(bool onMainQueue) { return onMainQueue ? AnswerQueue::main : AnswerQueue::delivering; }

}  // namespace

std::optional<fnd::Data> makePluginValueGetMessage(const std::string& stageID, std::int64_t parameter, bool onMainQueue,
                                                   MessageCompletion completion) {
    auto message = command(EngineReadsTypes::pluginValueGet);
    // The cast chooses the archived number's type: this command carries an Int, while the set
    // command carries a UInt32.
    message->param1 = archivedParameter(fnd::Value(static_cast<long long>(parameter)));
    if (!message->param1) return std::nullopt;
    commands::expectAnswer(*message, queueOf(onMainQueue), std::move(completion));
    message->associatedPluginID = stageID;
    return archivedMessageData(message);
}

std::optional<fnd::Data> makePluginValueSetMessage(const std::string& stageID, std::uint32_t parameter, float value,
                                                   bool onMainQueue, MessageCompletion completion) {
    auto message = command(EngineReadsTypes::pluginValueSet);
    message->param1 = archivedParameter(fnd::Value(static_cast<unsigned>(parameter)));
    message->param2 = archivedParameter(fnd::Value(value));
    // Both archives are checked before expectAnswer, so a failed build leaves no pending answer
    // behind.
    if (!message->param1 || !message->param2) return std::nullopt;
    commands::expectAnswer(*message, queueOf(onMainQueue), std::move(completion));
    message->associatedPluginID = stageID;
    return archivedMessageData(message);
}

// The common path for commands with a single float, used by the mix, gain and named-case builders.
// No pending answer is registered, so the message carries no callback id and its sender learns
// nothing of the outcome.
std::optional<fnd::Data> makePluginFloatMessage(const std::string& stageID, const std::string& wireName, float value) {
    auto message = std::make_shared<MessageDataClass>(wireName, archivedParameter(fnd::Value(value)));
    message->associatedPluginID = stageID;
    return archivedMessageData(message);
}

std::optional<fnd::Data> makePluginMixSetMessage(const std::string& stageID, float value) {
    return makePluginFloatMessage(stageID, std::string(rawValue(EngineReadsTypes::pluginMixSet)), value);
}

std::optional<fnd::Data> makePluginGainSetMessage(const std::string& stageID, float value) {
    return makePluginFloatMessage(stageID, std::string(rawValue(EngineReadsTypes::pluginGainSet)), value);
}

std::optional<fnd::Data> makeStereoMonoMessage(const std::string& stageID, bool state) {
    auto message = command(EngineReadsTypes::pluginSetStereoMono);
    message->param1 = archivedParameter(fnd::Value(state));
    message->associatedPluginID = stageID;
    return archivedMessageData(message);
}

std::optional<fnd::Data> makeCommandFloatMessage(const std::string& stageID, EngineReadsTypes name, float value) {
    return makePluginFloatMessage(stageID, std::string(rawValue(name)), value);
}

std::optional<fnd::Data> makeRecorderStartMessage(const std::string& stageID, const std::optional<fnd::FileURL>& file,
                                                  MessageCompletion completion) {
    auto message = command(EngineReadsTypes::pluginRecorderStart);
    // Without a file the null object is archived, so param1 is still filled. An empty param1
    // therefore means that archiving failed, not that no file was chosen.
    message->param1 = archivedParameter(file ? fnd::Object(*file) : fnd::Object(fnd::NullObject{}));
    if (!message->param1) return std::nullopt;
    commands::expectAnswer(*message, AnswerQueue::main, std::move(completion));
    message->associatedPluginID = stageID;
    return archivedMessageData(message);
}

// The modifier keys are read while the message is being built, so call this while handling the
// click; a later call would report the keys held at that later moment.
std::optional<fnd::Data> makeWindowOpenMessage(const std::string& stageID, const fnd::Rect& anchor, MessageCompletion completion) {
    // Command with any other modifier is no plain Command-click.
    const bool commandAlone = appkit::currentModifierFlags() == kCommandKeyModifierFlag;
    auto message = command(EngineReadsTypes::pluginWindowOpen);
    message->param1 = archivedParameter(fnd::Value(stageID));
    message->param2 = archivedParameter(fnd::Object(anchor));
    // True only when the flags equal bit 20 exactly, 1048576. Command with Shift adds bit 17 and
    // gives 1179648, so the answer is false.
    message->param3 = archivedParameter(fnd::Value(commandAlone));
    if (!message->param1 || !message->param2 || !message->param3) return std::nullopt;
    commands::expectAnswer(*message, AnswerQueue::main, std::move(completion));
    return archivedMessageData(message);
}

// The preset travels as a keyed archive and the settings as a plain property list, both taken as
// they stand at this call. If the preset fails, archivedPreset has already arranged the alert, so
// the caller need not report it again; a settings failure only returns nothing.
std::optional<fnd::Data> makePresetResetMessage(const std::shared_ptr<PresetStruct>& preset) {
    if (!preset) return std::nullopt;
    auto message = command(EngineReadsTypes::presetReset);
    message->param1 = commands::archivedPreset(preset);
    message->param2 = commands::settingsPropertyList();
    if (!message->param1 || !message->param2) return std::nullopt;
    return archivedMessageData(message);
}
