// Shared pieces of the device tests: device descriptions, a fresh data folder and settings
// store, a capture of the debug log, and a bounded wait for something another thread does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/DeviceLookups.h"
#include "devices/OutputChoice.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/SharedEngineGUI.h"
#include "platform/coreaudio/DeviceDescription.h"
#include "tests/support/ScopedAppState.h"

namespace devicetest {

// The application's own devices: the engine's, and an aggregate made over it.
inline const std::string kEngine(kEngineDeviceUID);
inline const std::string kAggregate = std::string(kAggregateDeviceUIDPrefix) + ".1";

inline ca::DeviceDescription device(std::string uid, std::vector<ca::UInt32> in, std::vector<ca::UInt32> out) {
    ca::DeviceDescription d;
    d.uid = uid;
    d.manufacturer = "Maker";
    d.name = uid + " name";
    d.input.streams = std::move(in);
    d.output.streams = std::move(out);
    return d;
}

inline ca::DeviceDescription builtInSpeaker() {
    auto d = device("builtin", {}, {2});
    d.manufacturer = "Apple Inc.";
    d.name = "Built-in Output";
    return d;
}

// A fresh Library folder. The settings store and the remembered priority output start empty
// with the application's state (vxtest::ScopedAppState at launch values), which the test holds.
class ScopedDataFolder {
public:
    ScopedDataFolder() {
        char pattern[] = "/tmp/vx-devices-XXXXXX";
        root_ = mkdtemp(pattern);
        if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_ = saved;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        resetDataFolderValuesForTesting();
    }
    ~ScopedDataFolder() {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        resetDataFolderValuesForTesting();
        std::filesystem::remove_all(root_);
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};

// Turns the debug log on and collects what is written to standard output meanwhile, from
// every thread; with standardError, what is written there too, in one stream in the order
// written.
class LogCapture {
public:
    explicit LogCapture(bool standardError = false) {
        file_ = std::tmpfile();
        std::fflush(stdout);
        std::fflush(stderr);
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
        if (standardError) {
            savedError_ = dup(STDERR_FILENO);
            dup2(fileno(file_), STDERR_FILENO);
        }
        setDebugLogEnabled(true);
    }
    ~LogCapture() { finish(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written so far, without the debug log's prefix; ends the capture.
    std::vector<std::string> lines() {
        finish();
        return lines_;
    }
    // The lines written so far; the capture goes on.
    std::vector<std::string> linesSoFar() {
        if (file_ == nullptr) return lines_;
        std::fflush(stdout);
        return split(readAll());
    }
    // How many of the lines written so far are exactly this one.
    std::size_t count(const std::string& line) {
        const auto all = linesSoFar();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }

private:
    void finish() {
        if (file_ == nullptr) return;
        setDebugLogEnabled(false);
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        if (savedError_ >= 0) {
            dup2(savedError_, STDERR_FILENO);
            close(savedError_);
        }
        lines_ = split(readAll());
        std::fclose(file_);
        file_ = nullptr;
    }
    // Everything written to the file, read without moving anyone's file position.
    std::string readAll() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = pread(fileno(file_), buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::string prefix = "GUI:  - ";
            lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
        }
        return lines;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
    int savedError_ = -1;
    std::vector<std::string> lines_;
};

// Waits, without a timed sleep, until another thread has made the condition true; false when
// it has not after a generous bound.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace devicetest
