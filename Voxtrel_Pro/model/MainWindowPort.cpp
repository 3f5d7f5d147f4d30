#include "model/MainWindowPort.h"

namespace {

MainWindowPort* registeredWindow = nullptr;

}  // namespace

MainWindowPort* mainWindowPort() { return registeredWindow; }

void setMainWindowPort(MainWindowPort* window) { registeredWindow = window; }

std::vector<std::shared_ptr<CustomTableView>> mainWindowTables() {
    return registeredWindow ? registeredWindow->allTableViews() : std::vector<std::shared_ptr<CustomTableView>>();
}

std::shared_ptr<CustomTableView> mainWindowEffectsTable() {
    return registeredWindow ? registeredWindow->effectsTableView() : nullptr;
}

std::vector<std::shared_ptr<CustomButton>> mainWindowPresetsButtons() {
    return registeredWindow ? registeredWindow->presetsContainerButtons() : std::vector<std::shared_ptr<CustomButton>>();
}

std::vector<std::shared_ptr<CustomButton>> mainWindowEffectsButtons() {
    return registeredWindow ? registeredWindow->effectsContainerButtons() : std::vector<std::shared_ptr<CustomButton>>();
}

bool mainWindowIsVisible() { return registeredWindow && registeredWindow->isVisible(); }
