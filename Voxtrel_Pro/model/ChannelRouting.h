// Channel pairs of a stage, a device or an output: under "input" and "output", each a list of
// [source channel, destination channel], both 0-based.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

class ChannelRouting final : public fnd::Codable {
public:
    using Routing = std::map<std::string, std::vector<std::vector<int>>>;
    static constexpr std::string_view kArchiveIdentity = "ChannelRouting";

    // The routing given, or without one [[0, 0], [1, 1]] under both keys.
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
    explicit ChannelRouting(Routing r) : routing(std::move(r)) {}
};
