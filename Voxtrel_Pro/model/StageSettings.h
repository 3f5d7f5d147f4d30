// The stored state of a stage's audio unit: instance names, each with a dictionary the engine
// gave and takes back, carried and never interpreted. A large presets folder holds tens of
// thousands of stages, many of them the same unit in the same state (a preset saved again
// under another name keeps its stages' states), so equal states are held once: the value is
// immutable and shared, and a change makes the changed stage a copy of its own.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

class StageSettings {
public:
    using Map = std::map<std::string, fnd::Dictionary>;
    using value_type = Map::value_type;
    using const_iterator = Map::const_iterator;
    using iterator = const_iterator;

    StageSettings() = default;
    StageSettings(Map map);  // NOLINT: a plain map is a state, as it always was
    StageSettings(std::initializer_list<value_type> entries) : StageSettings(Map(entries)) {}

    // The state a value holds when it is a dictionary of dictionaries; nothing otherwise. Equal
    // to a state already held, it shares that one without copying the value.
    static std::optional<StageSettings> fromValue(const fnd::Value& value);

    const Map& map() const;
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    std::size_t size() const { return map().size(); }
    bool empty() const { return !map_; }
    const fnd::Dictionary& at(const std::string& key) const { return map().at(key); }
    const_iterator find(const std::string& key) const { return map().find(key); }
    std::size_t count(const std::string& key) const { return map().count(key); }

    // Adds the entry unless the key is present; true when added. The stage gets a state of its own.
    bool emplace(std::string key, fnd::Dictionary value);
    void clear() { map_.reset(); }

    // By entries, as the maps compare; states shared between stages are equal at once.
    friend bool operator==(const StageSettings& a, const StageSettings& b) {
        return a.map_ == b.map_ || a.map() == b.map();
    }

    // Whether two stages hold one shared state (for tests).
    bool sharesStateWith(const StageSettings& other) const { return map_ && map_ == other.map_; }

private:
    // Never an empty map: an empty state is held as no map at all.
    std::shared_ptr<const Map> map_;
};
