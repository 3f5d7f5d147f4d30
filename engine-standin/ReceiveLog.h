// A test hook of the engine stand-in: one line per call it receives, appended to the file that
// the environment variable "VX_ENGINE_STANDIN_RECORD" names, so tests can check what arrived.
//
//   sendDataWithData: <payload in hex>
//   setProcessPresetWithPreset: <preset in hex>
//   getProcessPresetWithPreset:
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace engine {

inline constexpr const char* kReceiveLogVariable = "VX_ENGINE_STANDIN_RECORD";

class ReceiveLog {
public:
    // The log the environment asks for, or nullptr when it asks for none or the file can't be opened.
    static std::unique_ptr<ReceiveLog> fromEnvironment();
    ~ReceiveLog();
    ReceiveLog(const ReceiveLog&) = delete;
    ReceiveLog& operator=(const ReceiveLog&) = delete;

    // Appends and flushes one line, so a reader sees every call answered before it.
    void record(std::string_view operation, const fnd::Data* payload = nullptr);

private:
    explicit ReceiveLog(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

}  // namespace engine
