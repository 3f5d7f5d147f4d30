// The relaunch program: `relaunch <pid> [<descriptor>]` ends the application with that process
// id and starts it again from the bundle the program lies in. A descriptor (one the program
// inherited, holding the data folder's one-copy lock) is handed on to the started application,
// named in its environment, so the lock is held from the old copy's end to the new one's start
// and no other launch can take it in between.
//
// It acts only on its own bundle's application: a process id that is not a positive decimal
// number, or whose process runs another program, is refused. A process already gone just means
// the application is started. A process that is still there when the wait runs out means
// nothing is started, so there are never two copies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace relaunch {

// The environment variable that names the handed-on descriptor to the started application.
inline constexpr const char* kHandedOverLockVariable = "VOXTREL_HANDED_OVER_LOCK";

struct Options {
    std::filesystem::path bundlePath;  // whose application is ended and started
    double waitSeconds = 30;           // how long the application may take to end
};

// The program's exit status: 0 when the application was started again, 1 when the request was
// refused, the application did not end in time or could not be started. Reasons go to `errors`.
int run(const std::vector<std::string>& arguments, const Options& options, std::ostream& errors);

// A positive decimal process id (digits only); nothing for anything else.
std::optional<pid_t> parseProcessIdentifier(std::string_view text);

// The bundle of a program at <bundle>/Contents/Resources/<name>.
std::filesystem::path bundleOfProgram(const std::filesystem::path& program);

}  // namespace relaunch
