/*
 * Passes the look-ups to functions held in one shared set, testing each first because calling an
 * empty std::function throws.
 */
#include "model/PresetServices.h"

PresetServices& presetServices() {
    static auto* services = new PresetServices;
    return *services;
}

std::string priorityOutputUID() {
    const auto& hook = presetServices().priorityOutputUID;
    return hook ? hook() : std::string();
}

bool isDevicePresent(const std::string& uid) {
    const auto& hook = presetServices().isDevicePresent;
    return hook && hook(uid);
}

// No value means only that nothing is installed; an installed function's routing is passed on even
// when empty.
std::optional<ChannelRouting::Routing> legacyChannelPairRouting(const std::vector<std::int32_t>& channels, bool separateInput) {
    const auto& hook = presetServices().routingForChannelPair;
    if (!hook) return std::nullopt;
    return hook(channels, separateInput);
}

bool enginePresetLoaded() {
    const auto& hook = presetServices().presetLoaded;
    return hook && hook();
}
