// The settings store: one dictionary of named values, filled from the settings file at
// start-up, written back to it, and handed whole to the engine at every synchronisation.
// Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/PropertyList.h"

class _Defaults {
public:
    fnd::Dictionary defaults;

    // The value under the key, or nothing.
    std::optional<fnd::Value> value(const std::string& key) const;
    // Stores the value under the key; no value removes the key. With sync, synchronises. A
    // value the property-list writers refuse is not stored (and nothing is synchronised), so
    // the dictionary can always be written to the file and sent.
    void set(const std::string& key, std::optional<fnd::Value> value, bool sync);
    // Puts a non-empty deviceVolumes under "deviceVolumeSettings"; then, once a real preset is
    // current and the dictionary holds anything, hands the dictionary to the sync handler.
    void sync();

    // The dictionary handed to a property-list writer as a value without being copied (a large
    // store would cost as much to copy as to write); it is back in place when this returns.
    template <class Write>
    auto writtenWith(Write&& write) {
        struct Lent {
            fnd::Dictionary& home;
            fnd::Value value;
            ~Lent() { home = std::move(*value.dictionary()); }
        } lent{defaults, fnd::Value(std::move(defaults))};
        return write(std::as_const(lent.value));
    }
};

// The one settings store, made on first use with an empty dictionary.
_Defaults& sharedDefaults();

// The stored value of a vocabulary key (SettingsVocabulary.h) when it has the key's type, else
// the key's default. A key outside the vocabulary reads as stored.
std::optional<fnd::Value> settingValue(std::string_view key);
