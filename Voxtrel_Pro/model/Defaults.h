// The settings store: one dictionary of named values, filled from the settings file at
// start-up and written back to it.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

class _Defaults {
public:
    fnd::Dictionary defaults;

    // The value under the key, or nothing.
    std::optional<fnd::Value> value(const std::string& key) const;
    // Stores the value under the key; no value removes the key. With sync, synchronises.
    void set(const std::string& key, std::optional<fnd::Value> value, bool sync);
    void sync();
};

// The one settings store, made on first use with an empty dictionary.
_Defaults& sharedDefaults();
