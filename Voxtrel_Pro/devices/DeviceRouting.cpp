/*
 * Converts a routing to nested property-list values and back. Writing cannot fail, while reading
 * checks the type at each level and gives up on the whole routing at the first mismatch, so
 * callers never get a partly read one.
 */
#include "devices/DeviceRouting.h"

fnd::Value routingValue(const RoutingDictionary& routing) {
    fnd::Dictionary dictionary;
    for (const auto& [key, pairs] : routing) {
        fnd::Array list;
        for (const auto& pair : pairs) list.emplace_back(fnd::Array(pair.begin(), pair.end()));
        dictionary.emplace(key, std::move(list));
    }
    return dictionary;
}

std::optional<RoutingDictionary> routingDictionaryFromValue(const fnd::Value& value) {
    const auto* dictionary = value.dictionary();
    if (dictionary == nullptr) return std::nullopt;
    RoutingDictionary routing;
    for (const auto& [key, listValue] : *dictionary) {
        const auto* list = listValue.array();
        if (list == nullptr) return std::nullopt;
        // Creating the entry before reading its pairs keeps a key whose list is empty. A list [[0,
        // 1], [1, 0]] becomes two vectors of two channels.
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
