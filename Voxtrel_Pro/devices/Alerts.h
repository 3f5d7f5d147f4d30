// The application's modal alerts, and directoryExists.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/AlertPresenter.h"

// A critical alert with the application icon; the first button is highlighted, the second
// added when asked for. Returns 1000 for the first button, 1001 for the second. Main thread.
appkit::ModalResponse showAlert(const std::string& messageText, const std::optional<std::string>& informativeText,
                                bool hasSecondButton, const std::string& firstButtonTitle,
                                const std::string& secondButtonTitle);

// A critical alert after which the program ends: with one "Quit" button and the quit
// sequence (DevicesNeighbours.quitApplication, reason "Modal Termination") when `quit` is set,
// else with "OK"; runs the action after the alert is dismissed. Ends the process with status -1
// unless the quit sequence ended it; before start-up fills the sequence it just exits. Main
// thread.
[[noreturn]] void fatalAlert(const std::string& messageText, const std::optional<std::string>& informativeText,
                             bool quit, const std::function<void()>& action = {});

// True only when an item exists at the path and is a directory.
bool directoryExists(const std::string& path);
