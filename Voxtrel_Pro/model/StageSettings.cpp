#include "model/StageSettings.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

using Entries = StageSettings::Entries;

void appendSized(std::string& out, std::string_view bytes) {
    const auto size = static_cast<std::uint64_t>(bytes.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(bytes);
}

void appendEntry(std::string& out, const std::string& name, const fnd::Dictionary& state) {
    appendSized(out, name);
    const auto count = static_cast<std::uint64_t>(state.size());
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const auto& [key, value] : state) {
        appendSized(out, key);
        fnd::appendCanonical(out, value);
    }
}

// Bytes that two states share exactly when they hold the same entries of the same kinds bit
// for bit: 1 and 1.0 are different states here, as they are different bytes in a file.
std::string canonicalOf(const Entries& entries) {
    std::string out;
    for (const auto& [name, state] : entries) appendEntry(out, name, state);
    return out;
}

// A dictionary of dictionaries, as canonicalOf would give for the entries it holds.
std::string canonicalOf(const fnd::Dictionary& dict) {
    std::string out;
    for (const auto& [name, state] : dict) appendEntry(out, name, *state.dictionary());
    return out;
}

// The states that stages hold, by the hash of their canonical bytes. Stages are read on the
// main queue and decoded on the engine connection's queue, so the table has a lock; the states
// themselves are never changed once made, and any thread may read them.
struct HeldStates {
    std::mutex mutex;
    std::unordered_multimap<std::size_t, std::weak_ptr<const Entries>> states;
    std::size_t sweepAt = 64;  // at this many entries, those no stage holds any more go

    // The held state with these canonical bytes, or the one `make` gives, held from now on.
    template <class Make>
    std::shared_ptr<const Entries> share(const std::string& canonical, Make make) {
        const std::size_t hash = std::hash<std::string>{}(canonical);
        std::lock_guard lock(mutex);
        const auto [first, last] = states.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (auto held = it->second.lock(); held && canonicalOf(*held) == canonical) return held;
        }
        auto made = std::make_shared<const Entries>(make());
        if (states.size() >= sweepAt) {
            std::erase_if(states, [](const auto& entry) { return entry.second.expired(); });
            sweepAt = std::max<std::size_t>(64, 2 * states.size());
        }
        states.emplace(hash, made);
        return made;
    }
};

// Never destroyed: stages released late in the exit still find it.
HeldStates& heldStates() {
    static auto* held = new HeldStates;
    return *held;
}

std::shared_ptr<const Entries> sharedState(Entries entries) {
    if (entries.empty()) return nullptr;
    return heldStates().share(canonicalOf(entries), [&] { return std::move(entries); });
}

template <class Dictionary, class StateOf>
Entries entriesOf(const Dictionary& dict, StateOf stateOf) {
    Entries entries;
    entries.reserve(dict.size());
    for (const auto& [name, state] : dict) entries.emplace_back(name, stateOf(state));
    return entries;
}

}  // namespace

StageSettings::StageSettings(const Map& map)
    : entries_(sharedState(entriesOf(map, [](const fnd::Dictionary& state) -> const fnd::Dictionary& { return state; }))) {}

std::optional<StageSettings> StageSettings::fromValue(const fnd::Value& value) {
    const fnd::Dictionary* dict = value.dictionary();
    if (!dict) return std::nullopt;
    for (const auto& [name, state] : *dict)
        if (!state.dictionary()) return std::nullopt;
    StageSettings settings;
    if (dict->empty()) return settings;
    // Copied only when no stage holds this state yet.
    settings.entries_ = heldStates().share(canonicalOf(*dict), [dict] {
        return entriesOf(*dict, [](const fnd::Value& state) -> const fnd::Dictionary& { return *state.dictionary(); });
    });
    return settings;
}

const StageSettings::Entries& StageSettings::entries() const {
    static const Entries none;
    return entries_ ? *entries_ : none;
}

StageSettings::const_iterator StageSettings::find(const std::string& name) const {
    const Entries& all = entries();
    const auto at = std::lower_bound(all.begin(), all.end(), name, [](const Entry& e, const std::string& n) { return e.first < n; });
    return at != all.end() && at->first == name ? at : all.end();
}

const fnd::Dictionary& StageSettings::at(const std::string& name) const {
    const auto found = find(name);
    if (found == end()) throw std::out_of_range("no instance settings named " + name);
    return found->second;
}

bool StageSettings::emplace(std::string name, fnd::Dictionary value) {
    if (find(name) != end()) return false;
    Entries changed = entries();
    const auto at = std::lower_bound(changed.begin(), changed.end(), name, [](const Entry& e, const std::string& n) { return e.first < n; });
    changed.emplace(at, std::move(name), std::move(value));
    entries_ = sharedState(std::move(changed));
    return true;
}
