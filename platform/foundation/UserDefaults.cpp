#include "platform/foundation/UserDefaults.h"

namespace fnd {

GlobalDefaults& GlobalDefaults::shared() {
    static auto* defaults = new GlobalDefaults;
    return *defaults;
}

std::optional<Value> GlobalDefaults::value(const std::string& key) const {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void GlobalDefaults::set(const std::string& key, std::optional<Value> value) {
    std::lock_guard lock(m_);
    if (value) {
        values_[key] = std::move(*value);
    } else {
        values_.erase(key);
    }
}

}  // namespace fnd
