// The main window as the layers below it see it: the one way the model, engine, devices, shell,
// themes, shortcuts and buttons reach the window, which lives above them. The window registers
// itself when it is made; until then mainWindowPort() is null, so a caller writes
// `if (auto* window = mainWindowPort()) …`. Geometry is in screen points with the origin at the
// lower left, y up. Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "model/CustomTableView.h"
#include "model/SettingsNeighbours.h"
#include "platform/foundation/KeyedArchiveObject.h"

enum class statusStyle;

// Each operation has a body here that answers as a window with nothing in it would: it does
// nothing, or gives an empty table, list, frame or settings, or false. The application's window
// overrides every one, and the wiring test checks that it does.
class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    // MARK: what it shows

    // The effects table, the presets table, then every nested chain table.
    virtual std::vector<std::shared_ptr<CustomTableView>> allTableViews() const;
    // The table of the effects container, and of the presets container.
    virtual std::shared_ptr<CustomTableView> effectsTableView() const;
    virtual std::shared_ptr<CustomTableView> presetsTableView() const;
    // The buttons of the presets container and of the effects container; an entry that is no
    // button is null.
    virtual std::vector<std::shared_ptr<CustomButton>> presetsContainerButtons() const;
    virtual std::vector<std::shared_ptr<CustomButton>> effectsContainerButtons() const;
    // What saving the settings stores of the window: its containers' order and the global
    // bypass binding.
    virtual MainMenuWindowSettings storedSettings() const;

    // MARK: rebuilding

    // Rebuilds every container and table from the current preset and theme.
    virtual void reloadMainMenu();
    // Places the window under the status item again.
    virtual void windowDidMove();
    // The window's frame changed size: containers and the stored width follow.
    virtual void resized();
    virtual void setIsLiveResize(bool live);

    // MARK: the window itself

    virtual bool isVisible() const;
    virtual fnd::Rect frame() const;
    virtual void setFrame(const fnd::Rect& frame, bool display);
    // The window's height from its containers.
    virtual double contentHeight() const;
    // Opens (or, open, closes) the window under the status item; closes it.
    virtual void makeKeyAndOrderFront();
    virtual void orderOut();
    virtual void setAlphaValue(double alpha);
    // The status item's look the window was opened with.
    virtual void setStyleOnOpen(statusStyle style);
    // The about window, centred and in front.
    virtual void openAbout();
    // A chain row's pop-up has closed while a drag may have been under way: the effects
    // container's mouseIsDragging is cleared and the floating drag window, when there is one,
    // ordered out.
    virtual void endEffectsContainerDrag();

    // MARK: the floating drag window

    // Whether the window's floating drag window exists and shows, and the row it carries.
    virtual bool floatingWindowIsVisible() const;
    virtual std::shared_ptr<CustomButton> floatingWindowButton() const;
    // Ends the drag it shows: the carried row shows again, the window fades and is ordered out
    // (the drop), and it forgets the row and container it carried.
    virtual void orderOutFloatingWindow();

    // MARK: its buttons

    // The registry's bindings changed: every row of the window's tables (and each row's bypass
    // button) attaches anew to the first binding of its own id, and the global bypass button
    // takes its id again.
    virtual void relinkButtons();
    // The plug-in catalogue changed: `update` of the menu of the presets container's action
    // button, if that button has a menu.
    virtual void updatePresetsActionButtonMenu();
};

// The window, while there is one.
MainWindowPort* mainWindowPort();
// Called by the window when it is made (itself) and when it goes (null).
void setMainWindowPort(MainWindowPort* window);

// What the window shows, as a caller that only reads it wants it: nothing while there is no
// window.
std::vector<std::shared_ptr<CustomTableView>> mainWindowTables();
std::shared_ptr<CustomTableView> mainWindowEffectsTable();
std::vector<std::shared_ptr<CustomButton>> mainWindowPresetsButtons();
std::vector<std::shared_ptr<CustomButton>> mainWindowEffectsButtons();
bool mainWindowIsVisible();
