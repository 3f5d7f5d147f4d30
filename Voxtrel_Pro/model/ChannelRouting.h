// Channel pairs of a stage, a device or an output: under "input" and "output", each a list of
// [source channel, destination channel], both 0-based.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

class ChannelRouting final : public fnd::Codable {
public:
    using Routing = std::map<std::string, std::vector<std::vector<int>>>;
    static constexpr std::string_view kArchiveIdentity = "ChannelRouting";

    // [[0, 0], [1, 1]] under both keys: a device's first two channels, straight through.
    static Routing defaultRouting();
    // The routing given, or without one the default routing.
    static std::shared_ptr<ChannelRouting> initWithRouting(std::optional<Routing> routing);

    Routing routing;

    // Removes the first pair equal to the given one from the input or output list, or appends
    // the pair when there is none; a missing list is created.
    void toggle(bool isInput, const std::vector<int>& pair);

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // Never fails: "routing" of any other shape, or none, gives a routing with no entries at all.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);

private:
    // Made only through initWithRouting and decode, as one allocation with its shared count
    // (the key lets make_shared call the constructor).
    struct Made {
        explicit Made() = default;
    };

public:
    ChannelRouting(Made, Routing r) : routing(std::move(r)) {}
};

// A routing as a property-list value, as archives, preset files and the settings keep it: text
// keys, each a list of [source, destination] lists.
fnd::Value routingValue(const ChannelRouting::Routing& routing);
// The routing held by a value of that shape (every pair element a whole number that fits a
// signed 32-bit integer); nothing for a value of any other shape.
std::optional<ChannelRouting::Routing> routingFromValue(const fnd::Value& value);

// Turns a legacy pair of 1-based output channels [a, b] into routings: "output" =
// [[0,a-1],[1,b-1]], "input" = [[a-1,0],[b-1,1]] with separateInput, else the same as
// "output". Fewer than two channels, or a channel below 1, give the default routing.
void routingForChannelPair(const std::vector<std::int32_t>& channels, ChannelRouting::Routing& routing, bool separateInput);
