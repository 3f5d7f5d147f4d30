// The engine stand-in executable as the application launches it from the built bundle: a
// temporary folder for its receive log and its control socket, the client of that socket, and
// the calls the engine received as its log has them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine-standin/ReceiveLog.h"
#include "engine-standin/StandinControl.h"
#include "model/PresetStruct.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Paths.h"

namespace enginetest {

// A client of the stand-in's control socket.
class StandinControl {
public:
    explicit StandinControl(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~StandinControl() { ::close(fd_); }
    StandinControl(const StandinControl&) = delete;
    StandinControl& operator=(const StandinControl&) = delete;
    // Sends one command and waits for its answer line.
    std::string operator()(const std::string& command) {
        if (!connected_) return "not connected";
        const std::string line = command + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "send failed";
        std::string answer;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
        return answer;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// For its scope, engines launched from the built bundle log what they receive and listen on a
// control socket in a temporary folder.
class StandinProcessFolder {
public:
    StandinProcessFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "standin-link-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        root_ = pattern;
        setenv(engine::kReceiveLogVariable, (root_ / "received.txt").c_str(), 1);
        setenv(engine::kControlSocketVariable, controlPath().c_str(), 1);
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    ~StandinProcessFolder() {
        fnd::Bundle::setMainBundlePath(previousBundle_);
        unsetenv(engine::kReceiveLogVariable);
        unsetenv(engine::kControlSocketVariable);
        std::error_code ignored;  // an engine still ending may remove its own files meanwhile
        std::filesystem::remove_all(root_, ignored);
    }
    StandinProcessFolder(const StandinProcessFolder&) = delete;
    StandinProcessFolder& operator=(const StandinProcessFolder&) = delete;

    // The control socket of the engine running now.
    std::filesystem::path controlPath() const { return root_ / "control"; }

    // The payloads of the calls the engines received, in order, as the receive log has them.
    std::vector<fnd::Data> received(const std::string& call) const {
        std::vector<fnd::Data> payloads;
        std::ifstream in(root_ / "received.txt");
        const std::string prefix = call + " ";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) != 0) continue;
            // A line cut short by a killed engine, with the next engine's line run on, is skipped.
            const std::string digits = line.substr(prefix.size());
            if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
            fnd::Data data;
            for (std::size_t i = 0; i < digits.size(); i += 2) {
                data.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
            }
            payloads.push_back(std::move(data));
        }
        return payloads;
    }
    // The presets handed over with setProcessPresetWithPreset:, in order (null: not a preset).
    std::vector<std::shared_ptr<PresetStruct>> handedPresets() const {
        std::vector<std::shared_ptr<PresetStruct>> presets;
        for (const auto& data : received("setProcessPresetWithPreset:")) {
            presets.push_back(fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data));
        }
        return presets;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path previousBundle_;
};

}  // namespace enginetest
