// Small services the whole application uses: running fixed shell commands, launching another
// application unless it runs, starting the relaunch program, building styled text and cutting
// text to a number of characters.
//
// The two shell runners take command texts written in the program itself. A command is never
// built from a path or other input: such work goes through file operations or an argument
// vector (fnd::spawnProcess).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AttributedString.h"

// Runs the command through the system's shell and returns its wait status unchanged.
int runShellCommand(const std::string& command);

// Runs "/bin/bash" "-c" followed by the arguments (one command text), and returns what it
// printed on standard output: "" when it printed nothing, nothing when the output is not UTF-8
// or bash could not start. Standard error and the exit status are not looked at. Blocks until
// the command ends.
std::optional<std::string> runBashCommand(const std::vector<std::string>& arguments);

// Does nothing when a running application's executable path is exactly `path`; otherwise
// launches the application there and writes a failure to the system log.
void launchApplicationIfNotRunning(const std::string& path);

// Starts the bundle's "relaunch" program with this process's id and returns at once; the
// program ends this process and starts the application again. A descriptor holding the data
// folder's lock, when given, goes with it and on to the new copy. The reason when it could not
// be started (the program is missing, for one).
std::optional<std::string> relaunch(int handedOverLock = -1);

// The text in the system font of the given size, with the colour and the (shared) paragraph
// style.
appkit::AttributedString makeAttributedString(const std::string& text, const appkit::Color& colour,
                                              std::shared_ptr<appkit::ParagraphStyle> paragraphStyle, double size);

// The first `count` characters of the text as a person counts them (a letter with its accents,
// an emoji sequence: one each); a text no longer than that stays as it is.
std::string firstCharacters(const std::string& text, int count);
