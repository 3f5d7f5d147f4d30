// The system-wide user settings that the platform keeps for every program (not the
// application's own settings store). Only what the application reads is here.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace fnd {

class GlobalDefaults {
public:
    static GlobalDefaults& shared();
    std::optional<Value> value(const std::string& key) const;
    void set(const std::string& key, std::optional<Value> value);

private:
    mutable std::mutex m_;
    Dictionary values_;
};

}  // namespace fnd
