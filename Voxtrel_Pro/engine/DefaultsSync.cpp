/*
 * Serialises the settings store to a binary property list, wraps it in an archived message, and
 * registers a handler that sends this message. When the dictionary cannot be written, nothing is
 * sent.
 */
#include "engine/DefaultsSync.h"

#include <memory>
#include <string>

#include "engine/EngineIPC.h"
#include "engine/MessageHelperFunctions.h"
#include "model/Defaults.h"
#include "model/SettingsNeighbours.h"

std::optional<fnd::Data> makeDefaultSettingsUpdateMessage() {
    auto settings = sharedDefaults().writtenWith(
        [](const fnd::Value& all) { return fnd::writePropertyList(all, fnd::PlistFormat::Binary); });
    if (!settings) return std::nullopt;
    auto message = std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::defaultSettingsUpdate)),
                                                      std::move(*settings));
    return archivedMessageData(message);
}

void installDefaultsSync() {
    settingsNeighbours().syncDefaultsWithEngine = [] {
        // The connection is fetched on each synchronisation, so a replaced connection is picked up
        // without installing the handler again.
        if (auto message = makeDefaultSettingsUpdateMessage()) sharedEngineConnection()->sendToEngine(std::move(*message));
    };
}
