// One MIDI controller message bound to one audio-unit parameter of a stage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/MyMidiPacket.h"

class midiMapping final : public fnd::Codable {
public:
    static constexpr std::string_view kArchiveIdentity = "midiMapping";

    midiMapping() = default;

    std::shared_ptr<MyMidiPacket> ccPacket;  // the controller message
    std::optional<std::uint32_t> parameter;  // the parameter id it drives

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // Never fails: a missing or foreign value reads as none.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);
};

// The stage's MIDI mappings from their archive: a list of lists of midiMapping, decoded with
// only those classes allowed; nothing for anything else.
std::vector<std::vector<std::shared_ptr<midiMapping>>> midiMappingsFromData(const fnd::Data& data);
