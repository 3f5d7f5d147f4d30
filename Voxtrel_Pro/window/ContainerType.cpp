/*
 * Turns container kinds into their stored texts and back through one shared table, so both
 * directions agree; a kind without an entry gives an empty view, and an unlisted text gives no
 * kind.
 */
#include "window/ContainerType.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<ContainerType, std::string_view>, 3> kRawValues{{
    {ContainerType::effects, "Effects"},
    {ContainerType::settings, "Settings"},
    {ContainerType::presets, "Presets"},
}};

}  // namespace

std::string_view rawValue(ContainerType type) {
    for (const auto& [kind, raw] : kRawValues) {
        if (kind == type) return raw;
    }
    return {};
}

template <>
std::optional<ContainerType> fromRawValue<ContainerType>(std::string_view text) {
    for (const auto& [kind, raw] : kRawValues) {
        if (raw == text) return kind;
    }
    return std::nullopt;
}
