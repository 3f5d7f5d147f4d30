// The keyed-archive class names of the model records, shared with the engine service and
// stored inside preset files.
#pragma once

#include <string_view>

// Creating one installs, process-wide and for good, the class-name map for writing and
// reading archives. The application delegate makes one at start-up, before any preset is
// read, stored or sent.
class Archiver {
public:
    Archiver();

    struct ClassName {
        std::string_view identity;  // the record's fnd::Codable::classIdentity()
        std::string_view name;      // the name written into and read from archives
    };
    // The map in the order it is installed.
    static constexpr ClassName kClassNames[] = {
        {"MessageDataClass", "Voxtrel.MessageDataClass"},
        {"SubGraph", "Voxtrel_Pro.SubGraph"},
        {"MSGraph", "Voxtrel_Pro.msGraph"},
        {"ShortcutWrapper", "Voxtrel_Pro.ShortcutWrapper"},
        {"ChannelRouting", "Voxtrel_Pro.Routing"},
        {"PluginSettings", "Voxtrel.PluginSettings"},
        {"midiMapping", "Voxtrel_Pro.midiMapping"},
        {"MyMidiPacket", "Voxtrel_Pro.MyMidiPacket"},
        {"PresetStruct", "Voxtrel_Pro.PresetStruct"},
        {"componentForDescriptionData", "Voxtrel_Pro.componentDescriptionForData"},
        {"KeyShortcut", "Voxtrel_Pro.KeyShortcut"},  // our key-shortcut object class
    };
};
