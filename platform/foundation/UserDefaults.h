// The user settings that the platform keeps outside the application's own settings store: the
// system-wide ones, and the per-program preference files. Only what the application uses is here.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Files.h"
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

// The preferences of one program, named by its domain (its bundle identifier, such as
// "com.quillmere.voxtrelV2"): a property-list dictionary in <Library>/Preferences/<domain>.plist,
// as the platform keeps them. Read afresh at every call; main thread.
class DomainDefaults {
public:
    explicit DomainDefaults(std::string domain) : domain_(std::move(domain)) {}

    // Empty for a domain that cannot be a file name there (empty, "." or "..", "/" or NUL).
    std::filesystem::path path() const;
    // Nothing when the file is missing or holds no dictionary.
    std::optional<Value> value(const std::string& key) const;
    // Sets the key (none removes it), keeps the others and writes the file atomically. A file
    // that exists but cannot be read as a dictionary is left as it is and the write refused,
    // so that nothing the user had is lost.
    FileResult set(const std::string& key, std::optional<Value> value) const;

private:
    std::string domain_;
};

}  // namespace fnd
