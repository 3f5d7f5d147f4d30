/*
 * Converts channel routings between the in-memory map, its property-list form and a legacy channel
 * pair. Archiving writes what routingValue builds and decoding reads it back through
 * routingFromValue, so a change to the shape has to be made in both.
 */
#include "model/ChannelRouting.h"

#include <algorithm>

#include "model/RecordCoding.h"

fnd::Value routingValue(const ChannelRouting::Routing& routing) {
    fnd::Dictionary dictionary;
    for (const auto& [key, pairs] : routing) {
        fnd::Array list;
        for (const auto& pair : pairs) list.emplace_back(fnd::Array(pair.begin(), pair.end()));
        dictionary.emplace(key, std::move(list));
    }
    return dictionary;
}

// All or nothing: the first list, pair or channel of the wrong type discards the whole routing, so
// a caller never gets a partly read one.
std::optional<ChannelRouting::Routing> routingFromValue(const fnd::Value& value) {
    const auto* dictionary = value.dictionary();
    if (dictionary == nullptr) return std::nullopt;
    ChannelRouting::Routing routing;
    for (const auto& [key, listValue] : *dictionary) {
        const auto* list = listValue.array();
        if (list == nullptr) return std::nullopt;
        // Creates the entry before any pair is read, so a key with an empty list survives the
        // round trip.
        auto& pairs = routing[key];
        for (const auto& pairValue : *list) {
            const auto* pair = pairValue.array();
            if (pair == nullptr) return std::nullopt;
            std::vector<int> channels;
            for (const auto& channel : *pair) {
                const auto number = channel.exactInt32();
                if (!number) return std::nullopt;
                channels.push_back(*number);
            }
            pairs.push_back(std::move(channels));
        }
    }
    return routing;
}

ChannelRouting::Routing ChannelRouting::defaultRouting() {
    const std::vector<std::vector<int>> pairs{{0, 0}, {1, 1}};
    return {{"input", pairs}, {"output", pairs}};
}

std::shared_ptr<ChannelRouting> ChannelRouting::initWithRouting(std::optional<Routing> routing) {
    if (!routing) routing = defaultRouting();
    return std::make_shared<ChannelRouting>(Made{}, std::move(*routing));
}

void ChannelRouting::toggle(bool isInput, const std::vector<int>& pair) {
    auto& list = routing[isInput ? "input" : "output"];
    // Order within a pair counts: {0, 1} does not match {1, 0}.
    auto it = std::find(list.begin(), list.end(), pair);
    if (it != list.end()) {
        list.erase(it);
    } else {
        list.push_back(pair);
    }
}

void ChannelRouting::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodePropertyList(routingValue(routing), "routing");
}

std::shared_ptr<fnd::Codable> ChannelRouting::decode(fnd::KeyedUnarchiver& coder) {
    auto value = records::decodePlainValue(coder, "routing");
    auto routing = value ? routingFromValue(*value) : std::nullopt;
    // Falls back to an empty map, not to defaultRouting() as initWithRouting does.
    return std::make_shared<ChannelRouting>(Made{}, routing.value_or(Routing{}));
}

void routingForChannelPair(const std::vector<std::int32_t>& channels, ChannelRouting::Routing& routing, bool separateInput) {
    if (channels.size() < 2 || channels[0] < 1 || channels[1] < 1) {
        // Overwrites only "input" and "output"; entries under other keys stay.
        for (const auto& [key, pairs] : ChannelRouting::defaultRouting()) routing[key] = pairs;
        return;
    }
    const int a = channels[0] - 1;
    const int b = channels[1] - 1;
    // Channels [3, 4] give a = 2 and b = 3: the output becomes {{0, 2}, {1, 3}} and a separate
    // input {{2, 0}, {3, 1}}, the same links with source and destination swapped.
    routing["output"] = {{0, a}, {1, b}};
    routing["input"] = separateInput ? std::vector<std::vector<int>>{{a, 0}, {b, 1}} : routing["output"];
}
