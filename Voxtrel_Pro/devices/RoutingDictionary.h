// A channel routing as a dictionary: "input" and "output", each a list of
// [source channel, destination channel] pairs, 0-based.
#pragma once

#include <map>
#include <string>
#include <vector>

using RoutingDictionary = std::map<std::string, std::vector<std::vector<int>>>;

// [[0,0],[1,1]] under both keys: a device's first two channels, straight through.
inline RoutingDictionary defaultRoutingDictionary() {
    const std::vector<std::vector<int>> pairs{{0, 0}, {1, 1}};
    return {{"input", pairs}, {"output", pairs}};
}
