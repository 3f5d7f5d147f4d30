#include "model/PresetNeighbours.h"

PresetNeighbours& presetNeighbours() {
    static auto* neighbours = new PresetNeighbours;
    return *neighbours;
}

std::string priorityOutputUID() { return presetNeighbours().priorityOutputUID(); }

bool isDevicePresent(const std::string& uid) { return presetNeighbours().isDevicePresent(uid); }

std::optional<ChannelRouting::Routing> legacyChannelPairRouting(const std::vector<std::int32_t>& channels, bool separateInput) {
    return presetNeighbours().routingForChannelPair(channels, separateInput);
}

bool enginePresetLoaded() { return presetNeighbours().presetLoaded(); }
