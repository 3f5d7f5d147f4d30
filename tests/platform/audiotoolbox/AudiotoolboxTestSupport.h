// Shared by the registry suites: a registry made of given components for one test, and a
// fresh Library folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/audiotoolbox/ComponentCatalogue.h"

namespace atbtest {

inline atb::CatalogueEntry entry(const char (&type)[5], const char (&subtype)[5], const char (&maker)[5],
                                 std::optional<std::string> name = std::nullopt, atb::UInt32 flags = 0) {
    return {{atb::fourCC(type), atb::fourCC(subtype), atb::fourCC(maker), flags, 0}, std::move(name)};
}

// The registry lists the given components until the end of the scope, then goes back to the
// installed catalogue.
struct ScopedRegistry {
    explicit ScopedRegistry(std::vector<atb::CatalogueEntry> entries) { atb::setComponentCatalogue(std::move(entries)); }
    ~ScopedRegistry() { atb::resetComponentRegistry(); }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
};

// $XDG_DATA_HOME pointed at a fresh folder for the scope.
class ScopedDataHome {
public:
    ScopedDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-components-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_ = saved;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};

}  // namespace atbtest
