// A plug-in's persistent storage, as the host keeps it: property-list values under text keys.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/audioserverplugin/CFLite.h"
#include "platform/foundation/PropertyList.h"

namespace asp {

class PlugInStorage {
public:
    virtual ~PlugInStorage() = default;
    // The stored value, or nothing when the key is missing.
    virtual std::optional<fnd::Value> read(const std::string& key) const = 0;
    // False when the value could not be kept.
    virtual bool write(const std::string& key, fnd::Value value) = 0;
    virtual bool remove(const std::string& key) = 0;
};

// Storage for one process's life.
class MemoryStorage final : public PlugInStorage {
public:
    std::optional<fnd::Value> read(const std::string& key) const override;
    bool write(const std::string& key, fnd::Value value) override;
    bool remove(const std::string& key) override;

private:
    mutable std::mutex mutex_;
    fnd::Dictionary values_;
};

// Storage in a property-list file: a dictionary whose entry under the section key holds the
// plug-in's values (the file may hold other entries; they are kept). Every write rewrites the
// file atomically. A missing or unreadable file reads as empty.
class FileStorage final : public PlugInStorage {
public:
    FileStorage(std::filesystem::path file, std::string section);
    std::optional<fnd::Value> read(const std::string& key) const override;
    bool write(const std::string& key, fnd::Value value) override;
    bool remove(const std::string& key) override;

private:
    fnd::Dictionary load() const;
    bool save(fnd::Dictionary file);
    fnd::Dictionary* section(fnd::Dictionary& file, bool create);

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::string section_;
};

}  // namespace asp
