/*
 * Holds the one registered main window and lets the model ask it for tables, rows and visibility.
 * Each mainWindow function passes the question to that window, or gives an empty answer while none
 * is registered. The member functions below them answer just as neutrally, so a caller sees the
 * same for no window as for one that keeps these defaults.
 */
#include "model/MainWindowPort.h"

namespace {

// A plain pointer that owns nothing: the window must be unregistered before it is destroyed, or
// the functions below would call into a dead object.
MainWindowPort* registeredWindow = nullptr;

}  // namespace

MainWindowPort* mainWindowPort() { return registeredWindow; }

// Replaces the window registered before; null unregisters it.
void setMainWindowPort(MainWindowPort* window) { registeredWindow = window; }

std::vector<std::shared_ptr<CustomTableView>> mainWindowTables() {
    return registeredWindow ? registeredWindow->allTableViews() : std::vector<std::shared_ptr<CustomTableView>>();
}

std::shared_ptr<CustomTableView> mainWindowEffectsTable() {
    // Null means no window or no effects table, so callers must check before use.
    return registeredWindow ? registeredWindow->effectsTableView() : nullptr;
}

std::vector<std::shared_ptr<CustomButton>> mainWindowPresetsButtons() {
    // The list comes back by value: changing it leaves the window's own list alone, though the
    // buttons in it are shared.
    return registeredWindow ? registeredWindow->presetsContainerButtons() : std::vector<std::shared_ptr<CustomButton>>();
}

std::vector<std::shared_ptr<CustomButton>> mainWindowEffectsButtons() {
    return registeredWindow ? registeredWindow->effectsContainerButtons() : std::vector<std::shared_ptr<CustomButton>>();
}

// The pointer is tested first, so no window counts as not visible.
bool mainWindowIsVisible() { return registeredWindow && registeredWindow->isVisible(); }

// MARK: the operations as a window with nothing in it answers them

std::vector<std::shared_ptr<CustomTableView>> MainWindowPort::allTableViews() const { return {}; }
std::shared_ptr<CustomTableView> MainWindowPort::effectsTableView() const { return nullptr; }
std::shared_ptr<CustomTableView> MainWindowPort::presetsTableView() const { return nullptr; }
std::vector<std::shared_ptr<CustomButton>> MainWindowPort::presetsContainerButtons() const { return {}; }
std::vector<std::shared_ptr<CustomButton>> MainWindowPort::effectsContainerButtons() const { return {}; }
MainMenuWindowSettings MainWindowPort::storedSettings() const { return {}; }

void MainWindowPort::reloadMainMenu() {}
void MainWindowPort::windowDidMove() {}
void MainWindowPort::resized() {}
void MainWindowPort::setIsLiveResize(bool) {}

bool MainWindowPort::isVisible() const { return false; }
fnd::Rect MainWindowPort::frame() const { return {}; }
void MainWindowPort::setFrame(const fnd::Rect&, bool) {}
double MainWindowPort::contentHeight() const { return 0; }
void MainWindowPort::makeKeyAndOrderFront() {}
void MainWindowPort::orderOut() {}
void MainWindowPort::setAlphaValue(double) {}
void MainWindowPort::setStyleOnOpen(statusStyle) {}
void MainWindowPort::openAbout() {}
void MainWindowPort::endEffectsContainerDrag() {}

bool MainWindowPort::floatingWindowIsVisible() const { return false; }
std::shared_ptr<CustomButton> MainWindowPort::floatingWindowButton() const { return nullptr; }
void MainWindowPort::orderOutFloatingWindow() {}

void MainWindowPort::relinkButtons() {}
void MainWindowPort::updatePresetsActionButtonMenu() {}
