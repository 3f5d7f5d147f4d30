#pragma once
// A fresh home folder for one test, with HOME, XDG_DATA_HOME (the Library folder) and
// XDG_CONFIG_HOME pointed into it and restored afterwards. Its path holds a blank, double
// quotes, a "$" and a backtick, as a user's may: nothing built from a path may treat them as
// anything but characters of a name.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "tests/support/TempFolder.h"

namespace vxtest {

class ScopedHome {
public:
    ScopedHome() : root_("vx-home") {
        home_ = root_.path() / "ann \"lee\" $HOME `id`";
        std::filesystem::create_directories(home_);
        set("HOME", home_);
        set("XDG_DATA_HOME", library());
        set("XDG_CONFIG_HOME", home_ / ".config");
    }
    ~ScopedHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& path() const { return home_; }
    std::filesystem::path library() const { return home_ / ".local" / "share"; }
    std::filesystem::path autostart() const { return home_ / ".config" / "autostart"; }

private:
    void set(const std::string& name, const std::filesystem::path& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    TempFolder root_;
    std::filesystem::path home_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vxtest
