/*
 * Shows critical alerts through the shared presenter and waits for the answer: showAlert returns
 * it to the caller, whereas fatalAlert discards it and goes on to end the process.
 */
#include "devices/Alerts.h"

#include <cstdlib>
#include <filesystem>

#include "devices/DevicesNeighbours.h"
#include "platform/foundation/Localized.h"

namespace {

constexpr const char* kAppIcon = "AppIcon";

}  // namespace

appkit::ModalResponse showAlert(const std::string& messageText, const std::optional<std::string>& informativeText,
                                bool hasSecondButton, const std::string& firstButtonTitle,
                                const std::string& secondButtonTitle) {
    appkit::Alert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    alert.style = appkit::AlertStyle::Critical;
    alert.buttons.push_back(firstButtonTitle);
    if (hasSecondButton) alert.buttons.push_back(secondButtonTitle);
    alert.iconName = kAppIcon;
    return appkit::alertPresenter()->runModal(alert);
}

void fatalAlert(const std::string& messageText, const std::optional<std::string>& informativeText, bool quit,
                const std::function<void()>& action) {
    appkit::Alert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    alert.style = appkit::AlertStyle::Critical;
    alert.buttons = {quit ? "Quit" : "OK"};
    alert.iconName = kAppIcon;
    appkit::alertPresenter()->runModal(alert);
    // Runs before the quit sequence, while the process is still up; the default empty function is
    // skipped, since calling one would throw.
    if (action) action();
    if (quit) devicesNeighbours().quitApplication("Modal Termination");
    // Reached when quit is false or quitApplication returns, so the function keeps its noreturn
    // promise.
    std::exit(-1);
}

bool directoryExists(const std::string& path) {
    // The error_code overload reports a failure instead of throwing, so a path that cannot be
    // examined gives false.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}
