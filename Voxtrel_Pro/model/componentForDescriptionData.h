// The audio unit a stage runs, as an audio-component description, and the record that carries
// one inside a keyed archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/audiotoolbox/AudioComponent.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

using atb::AudioComponentDescription;

class componentForDescriptionData final : public fnd::Codable {
public:
    static constexpr std::string_view kArchiveIdentity = "componentForDescriptionData";

    componentForDescriptionData() = default;
    explicit componentForDescriptionData(const AudioComponentDescription& d)
        : manufacturer(d.componentManufacturer), subtype(d.componentSubType), type(d.componentType),
          flags(d.componentFlags), flagsMask(d.componentFlagsMask) {}

    std::uint32_t manufacturer = 0;
    std::uint32_t subtype = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t flagsMask = 0;

    AudioComponentDescription description() const { return {type, subtype, manufacturer, flags, flagsMask}; }

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    // Five number objects; the flags mask goes under "flagsmask".
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // No object unless all five numbers are there.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);
};
