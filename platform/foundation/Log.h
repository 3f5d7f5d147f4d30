// Logging: whole lines to standard output from any thread, and the system log.
#pragma once

#include <string>
#include <string_view>

namespace fnd {

// Debug logging is off unless the application turns it on at launch.
void setDebugLogging(bool on);
bool debugLogging();

// Writes text and a newline to standard output as one write, so lines from several threads
// never interleave.
void printLine(std::string_view text);

// The system log (syslog under the identity "Voxtrel"), echoed to standard error as one
// line; always written.
void systemLog(std::string_view text);

}  // namespace fnd
