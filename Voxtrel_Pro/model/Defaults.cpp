#include "model/Defaults.h"

std::optional<fnd::Value> _Defaults::value(const std::string& key) const {
    auto it = defaults.find(key);
    if (it == defaults.end()) return std::nullopt;
    return it->second;
}

void _Defaults::set(const std::string& key, std::optional<fnd::Value> value, bool doSync) {
    if (value && !value->isNull()) {
        defaults[key] = std::move(*value);
    } else {
        defaults.erase(key);
    }
    if (doSync) sync();
}

void _Defaults::sync() {}

_Defaults& sharedDefaults() {
    static auto* store = new _Defaults;
    return *store;
}
