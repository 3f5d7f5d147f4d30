// The plug-in linked into the test and driven through the in-process host, with a fresh runtime
// folder (for its engine-link name), captured log lines and memory storage per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "driver/DriverLog.h"
#include "driver/EngineLink.h"
#include "driver/VXDriver.h"
#include "platform/audioserverplugin/PlugInHost.h"
#include "platform/mach/EngineLinkPeer.h"

namespace vxtest {

// A four-character code as the property tables write it.
constexpr UInt32 fc(const char (&code)[5]) { return VX_FOURCC(code[0], code[1], code[2], code[3]); }

inline std::string text(UInt32 code) {
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
            static_cast<char>(code)};
}

inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// The linear PCM format the plug-in serves: 32-bit floats, packed, interleaved.
inline AudioStreamBasicDescription formatOf(UInt32 channels, Float64 rate = 44100.0) {
    return {rate, kAudioFormatLinearPCM, 9, 4 * channels, 1, 4 * channels, channels, 32, 0};
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vx-driver-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        vxdriver::resetDriverForTesting();
        vxdriver::setLogCaptureForTesting([this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        storage_ = std::make_shared<asp::MemoryStorage>();
    }

    void TearDown() override {
        // The plug-in's queue must not call a host that is gone.
        vxdriver::resetDriverForTesting();
        host_.reset();
        vxdriver::resetDriverForTesting();
        vxdriver::setLogCaptureForTesting(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Makes the host (the factory sets up the engine link) and initialises the plug-in.
    asp::PlugInHost& load(asp::PlugInHost::Options options = {}) {
        if (!options.storage) options.storage = storage_;
        std::string error;
        host_ = asp::PlugInHost::fromFactory(Voxtrel_Create, std::move(options), &error);
        EXPECT_TRUE(host_) << error;
        EXPECT_EQ(kAudioHardwareNoError, host_->initialize());
        return *host_;
    }

    std::unique_ptr<mach::EngineLinkPeer> connectEngine(bool answers = true) {
        std::string error;
        auto peer = mach::EngineLinkPeer::connect(kEnginePortName, answers, 5000, &error);
        EXPECT_TRUE(peer) << error;
        return peer;
    }

    std::vector<std::string> logLines() {
        std::lock_guard lock(logMutex_);
        return log_;
    }
    bool logged(const std::string& prefix) {
        for (const std::string& line : logLines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    template <class T>
    T get(AudioObjectID object, AudioObjectPropertySelector selector,
          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
        T value{};
        EXPECT_EQ(kAudioHardwareNoError, host_->get(object, address(selector, scope), value))
            << "object " << object << " selector " << std::hex << selector;
        return value;
    }

    std::filesystem::path folder_;
    std::shared_ptr<asp::MemoryStorage> storage_;
    std::unique_ptr<asp::PlugInHost> host_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

}  // namespace vxtest
