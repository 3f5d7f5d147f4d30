#include "model/Archiver.h"

#include "model/ChannelRouting.h"
#include "model/KeyShortcut.h"
#include "model/MSGraph.h"
#include "model/MyMidiPacket.h"
#include "model/PluginSettings.h"
#include "model/PresetStruct.h"
#include "model/ShortcutWrapper.h"
#include "model/SubGraph.h"
#include "model/componentForDescriptionData.h"
#include "model/midiMapping.h"
#include "platform/foundation/KeyedCoding.h"

namespace {

template <class Record>
void registerRecord() {
    fnd::registerCodableClass({std::string(Record::kArchiveIdentity), true, &Record::decode});
}

}  // namespace

Archiver::Archiver() {
    // The model's records, all of which support secure coding. The engine message registers
    // itself with the engine connection.
    registerRecord<SubGraph>();
    registerRecord<MSGraph>();
    registerRecord<ShortcutWrapper>();
    registerRecord<ChannelRouting>();
    registerRecord<PluginSettings>();
    registerRecord<midiMapping>();
    registerRecord<MyMidiPacket>();
    registerRecord<PresetStruct>();
    registerRecord<componentForDescriptionData>();
    registerRecord<KeyShortcut>();

    for (const auto& entry : kClassNames) {
        // midiMapping is registered for reading first; the order is kept though nothing here
        // depends on it.
        if (entry.identity == "midiMapping") {
            fnd::setUnarchiveClass(entry.name, entry.identity);
            fnd::setArchiveClassName(entry.identity, entry.name);
        } else {
            fnd::setArchiveClassName(entry.identity, entry.name);
            fnd::setUnarchiveClass(entry.name, entry.identity);
        }
    }
}
