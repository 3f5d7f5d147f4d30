// The application's debug log.
#pragma once

#include <optional>
#include <string_view>

// True when debug logging was switched on at launch; switches guiLog for the whole run.
bool debugLogEnabled();
void setDebugLogEnabled(bool on);

// Prints "GUI:  - " and the text as one line to standard output when debug logging is on.
// Callable from any thread; lines are never interleaved.
void guiLog(std::optional<std::string_view> text);
