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
#include <utility>
#include <vector>

#include "platform/foundation/PropertyList.h"

class StageSettings {
public:
    using Entry = std::pair<std::string, fnd::Dictionary>;
    // In name order, each name once: a stage holds one instance or a few, and a list of them
    // costs a fraction of a tree's nodes.
    using Entries = std::vector<Entry>;
    using Map = std::map<std::string, fnd::Dictionary>;
    using value_type = Entry;
    using const_iterator = Entries::const_iterator;
    using iterator = const_iterator;

    StageSettings() = default;
    StageSettings(const Map& map);  // NOLINT: a plain map is a state, as it always was
    StageSettings(std::initializer_list<Map::value_type> entries) : StageSettings(Map(entries)) {}

    // The state a value holds when it is a dictionary of dictionaries; nothing otherwise. Equal
    // to a state already held, it shares that one without copying the value.
    static std::optional<StageSettings> fromValue(const fnd::Value& value);

    const Entries& entries() const;
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    std::size_t size() const { return entries().size(); }
    bool empty() const { return !entries_; }
    // As a map's: throws std::out_of_range for a name the state lacks.
    const fnd::Dictionary& at(const std::string& name) const;
    const_iterator find(const std::string& name) const;
    std::size_t count(const std::string& name) const { return find(name) != end() ? 1 : 0; }

    // Adds the entry unless the name is present; true when added. The stage gets a state of its own.
    bool emplace(std::string name, fnd::Dictionary value);
    void clear() { entries_.reset(); }

    // By entries, as maps compare; states shared between stages are equal at once.
    friend bool operator==(const StageSettings& a, const StageSettings& b) {
        return a.entries_ == b.entries_ || a.entries() == b.entries();
    }

    // Whether two stages hold one shared state (for tests).
    bool sharesStateWith(const StageSettings& other) const { return entries_ && entries_ == other.entries_; }

private:
    // Never an empty list: an empty state is held as no list at all.
    std::shared_ptr<const Entries> entries_;
};
