// Shared pieces of the integration tests: a runtime folder of the test's own (the plug-in
// registers its engine-link name there) and the built plug-in installed in the server's
// plug-in folder of the current Library.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/coreaudio/PlugInDeviceProvider.h"

namespace integration {

class ScopedRuntimeFolder {
public:
    ScopedRuntimeFolder() {
        char pattern[] = "/tmp/vx-run-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        if (const char* saved = std::getenv("XDG_RUNTIME_DIR")) saved_ = saved;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~ScopedRuntimeFolder() {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
    ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

private:
    std::filesystem::path folder_;
    std::optional<std::string> saved_;
};

inline void installBuiltPlugIn() {
    const auto folder = ca::audioServerPlugInFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::copy(VX_DRIVER_BUNDLE, folder / "Voxtrel Driver.driver", std::filesystem::copy_options::recursive);
}

}  // namespace integration
