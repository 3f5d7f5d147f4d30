/*
 * Appends one text line per operation to a file named by an environment variable, with the payload
 * in hex. An unset or empty variable, or a file that cannot be opened, gives no log.
 */
#include "engine-standin/ReceiveLog.h"

#include <cstdlib>
#include <string>

#include "platform/foundation/Log.h"

namespace engine {

std::unique_ptr<ReceiveLog> ReceiveLog::fromEnvironment() {
    const char* path = std::getenv(kReceiveLogVariable);
    if (path == nullptr || *path == '\0') return nullptr;
    std::FILE* file = std::fopen(path, "ae");  // "e": close-on-exec
    if (file == nullptr) {
        fnd::systemLog(std::string("Engine stand-in: can't open the receive log ") + path);
        return nullptr;
    }
    return std::unique_ptr<ReceiveLog>(new ReceiveLog(file));
}

ReceiveLog::~ReceiveLog() { std::fclose(file_); }

void ReceiveLog::record(std::string_view operation, const fnd::Data* payload) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line(operation);
    if (payload != nullptr) {
        line.push_back(' ');
        // High digit first: byte 0x3f becomes "3f". An empty payload still leaves the space,
        // unlike a null one.
        for (std::uint8_t byte : *payload) {
            line.push_back(kDigits[byte >> 4]);
            line.push_back(kDigits[byte & 0xf]);
        }
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed per line, so earlier records survive an abrupt end of the process.
    std::fflush(file_);
}

}  // namespace engine
