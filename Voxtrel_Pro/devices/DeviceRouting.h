// The channel routing that a device record carries, and the form a routing takes in the
// settings ("Channel Layout" of an output-history entry).
#pragma once

#include <memory>
#include <optional>

#include "devices/RoutingDictionary.h"
#include "model/ChannelRouting.h"
#include "platform/foundation/PropertyList.h"

// The routing record of AudioDevice: the model's shared ChannelRouting, so a device's routing
// can become a preset's layout and back. Nothing else in this library looks inside the record.
using DeviceRouting = std::shared_ptr<ChannelRouting>;
// A new routing record holding the dictionary.
inline DeviceRouting makeDeviceRouting(RoutingDictionary routing) { return ChannelRouting::initWithRouting(std::move(routing)); }
// The dictionary that a routing record holds.
inline const RoutingDictionary& routingDictionary(const DeviceRouting& routing) { return routing->routing; }

// A routing as a property-list value: text keys, each a list of [source, destination] lists.
fnd::Value routingValue(const RoutingDictionary& routing);
// The routing held by a value of that shape (every pair element a whole number that fits an
// int); nothing for a value of any other shape.
std::optional<RoutingDictionary> routingDictionaryFromValue(const fnd::Value& value);
