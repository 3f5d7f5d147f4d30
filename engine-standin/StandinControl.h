// A test hook of the engine stand-in executable: a control socket at the path that the
// environment variable "VX_ENGINE_STANDIN_CONTROL" names, through which a test scripts the
// running engine. One command per line, each answered with one line once it has taken effect:
//
//   inject <hex bytes>   sends the bytes to the application (an archived message, or anything)
//   hold                 holds everything the engine would send
//   release              sends what was held, in order, and stops holding
//   drop <name>          answers no command of that name (or setProcessPresetWithPreset: /
//                        getProcessPresetWithPreset:) from now on
//   crash                ends the engine at once, as a crash would
//   output <uid>         plays to the device with the UID from now on, as when the device it
//                        played to went away, and says so ("outputDeviceChange")
//
// Answers: "ok", or "error " and the reason. Only processes of our own user may connect.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine-standin/StandinEngine.h"

namespace engine {

inline constexpr const char* kControlSocketVariable = "VX_ENGINE_STANDIN_CONTROL";

// Carries out one command line on the engine; the answer line without its newline.
std::string applyControlCommand(StandinEngine& engine, std::string_view line);

class ControlServer {
public:
    using Handler = std::function<std::string(std::string_view line)>;
    // The server the environment asks for, listening already, or nullptr when it asks for none
    // or the socket can't be made (logged).
    static std::unique_ptr<ControlServer> fromEnvironment(Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

private:
    ControlServer(int listener, std::string path, Handler handler);
    void serve();
    void serveClient(int client);

    int listener_;
    std::string path_;
    Handler handler_;
    std::mutex m_;
    int client_ = -1;  // the connection being served, shut down to stop it
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace engine
