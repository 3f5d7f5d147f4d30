// The kinds of the main window's containers. The raw values are what the setting "Main Menu
// Order" stores for each container.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "model/ButtonTypes.h"

enum class ContainerType { effects, settings, presets };

std::string_view rawValue(ContainerType type);
// The case of the raw value; any other text (another case of letters, the empty text) is none.
template <>
std::optional<ContainerType> fromRawValue<ContainerType>(std::string_view text);

// Container types hash as their raw values.
template <>
struct std::hash<ContainerType> {
    std::size_t operator()(ContainerType type) const noexcept { return std::hash<std::string_view>{}(rawValue(type)); }
};
