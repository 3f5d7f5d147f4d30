// MainMenuWindow: the one window of the application, a borderless panel that drops down under
// the status item and holds the whole interface. Its content is a MainMenuView (the rounded,
// theme-coloured backing) carrying a header (a title button that opens the about window and a
// gear button that opens the preferences menu) and the main table, whose rows are the effects
// and the presets container. This is the window itself: its creation and header, its backing,
// its place under the status item, its height, and resizing by the edge with a snapshot shown
// while the user drags. Geometry stays in the platform's terms (screen points, y up); the
// status item and the rest of the application are reached through windowNeighbours. Created
// once at launch and never destroyed while the application runs. Main queue only.
#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/MainWindowPort.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/PropertyList.h"
#include "shell/StatusStyle.h"
#include "window/CustomContainer.h"

class BlankButton;
class CustomButton;
class CustomTableView;
class DraggableWindow;
class EffectViewContainer;
class MainTableView;
class PresetContainer;
namespace appkit {
class Menu;
}

// The parts of the window a snapshot may show.
enum class mainMenuBitmapCaptureFlags { pluginContainer, pluginButtons, presetContainer, presetButtons, titleBar };
inline constexpr std::array<mainMenuBitmapCaptureFlags, 5> kAllMainMenuBitmapCaptureFlags{
    mainMenuBitmapCaptureFlags::pluginContainer, mainMenuBitmapCaptureFlags::pluginButtons,
    mainMenuBitmapCaptureFlags::presetContainer, mainMenuBitmapCaptureFlags::presetButtons,
    mainMenuBitmapCaptureFlags::titleBar};

// The content view of the main window: it draws the window's backing, a rounded rectangle whose
// top corners are square where it meets the menu bar, in "Main Menu Backing: Colour".
class MainMenuView : public appkit::View {
public:
    using appkit::View::View;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The buffered backing the main window and its floating drag window are made with; kept only.
inline constexpr int kBufferedBacking = 2;

class MainMenuWindow : public appkit::Window, public MainWindowPort {
public:
    // The plain initialiser: a zero content rectangle, borderless, buffered, not deferred.
    MainMenuWindow();
    // initWithContentRect:styleMask:backing:defer: — the arguments are kept in the first four
    // properties; the window then sets itself up (style, frame, notifications, containers in the
    // stored order, header, global bypass state, accessibility label).
    MainMenuWindow(const appkit::Rect& contentRect, unsigned styleMask, std::optional<int> bufferingType, bool flag);
    // Stops observing its own notifications.
    ~MainMenuWindow() override;

    // MARK: stored properties, in their order

    appkit::Rect _contentRect;
    unsigned _styleMask;
    std::optional<int> _bufferingType;
    bool _flag;
    std::unique_ptr<appkit::View> background;  // a plain view made at creation
    // windowMoved is kept beside the other tokens; no move is observed, so it stays empty.
    std::optional<ObservationToken> windowResized, windowMoved, beginResize, endResize;
    std::optional<appkit::EventMonitorToken> mouseClickEvent;  // the mouse-up monitor of the last opening
    std::shared_ptr<MainTableView> mainTableView;
    std::shared_ptr<DraggableWindow> draggableFloatingWindow;  // made at the first opening
    std::shared_ptr<EffectViewContainer> effectsContainer;
    std::shared_ptr<PresetContainer> presetsContainer;
    std::shared_ptr<BlankButton> settingsMenu;  // the gear button of the header
    std::shared_ptr<BlankButton> titleButton;
    statusStyle styleOnOpen = statusStyle::spartan;  // set by the preferences menu; read by the status item
    fnd::Date mainMenuOpenTime = fnd::Date::now();  // kept: when the window was made; nothing reads it yet
    std::optional<QImage> dataOfView;  // kept: the window's snapshot bitmap; the drag window keeps its own, so it stays empty
    std::shared_ptr<appkit::Image> imageOfView;  // kept: made empty at creation; nothing draws it yet
    std::shared_ptr<appkit::ImageView> resizeScreenShot;  // shown during a live resize
    bool isLiveResize = false;
    bool ignoreMouseUp = false;  // kept: nothing sets or reads it yet
    appkit::Size currentAspectRatio;           // (1, content height / content width) at a live resize's start
    appkit::Point currentOrigin;  // kept: stays zero; nothing reads it yet
    bool ignoreResize = false;                 // the resize handler does nothing while set
    bool hasReloadedAtLeastOnce = false;  // kept: nothing sets or reads it yet
    std::optional<appkit::Rect> trackingArea;  // kept: the window installs no tracking area, so it stays empty
    std::unique_ptr<appkit::Window> aboutWindow;  // the about window last opened

    // MARK: operations

    bool acceptsFirstResponder() const { return true; }
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }

    // Hangs the window under the status item: its left edge under the item, or its right edge
    // under the item's right edge when it would leave the screen. The item's origin is
    // remembered first, visible or not; an invisible window stays where it is.
    void windowDidMove() override;
    // Clamps the width to 200...800 and places the window under the status item at its content
    // height; during a live resize the height follows the width at the aspect ratio taken when
    // the resize began, and the snapshot is stretched over the window.
    void resized() override;
    // The live resize: the contents give way to a snapshot at the start; at the end the new
    // width is stored as "Interface Width" (synchronised with the engine) and the window is
    // refreshed at that width.
    void _windowWillStartLiveResize();
    void _windowDidEndLiveResize();
    // The snapshot routine: the content view's drawing of the rectangle with only the named
    // parts shown (left-out buttons untouched), drawn without antialiasing when `antialiased`
    // is false; an empty image view when nothing could be drawn.
    std::shared_ptr<appkit::ImageView> bitmapCapture(const std::vector<mainMenuBitmapCaptureFlags>& parts,
                                                     const std::vector<std::shared_ptr<CustomButton>>& leaveOut,
                                                     bool antialiased, const appkit::Rect& rect);
    // openSettingsPopUp: the gear button's action: its preferences menu (made on first use),
    // refreshed, popped up beside the gear.
    void openSettingsPopUp(BlankButton* sender);
    // The title button's action, and the preferences menu's showAbout:: a new about window,
    // centred, in front, floating.
    void openAbout() override;
    // The window's height for the current theme and contents.
    double contentHeight() const override;

    // makeKeyAndOrderFront: a toggle. Closed, it opens under the status item (the engine told
    // first), replaces the global mouse-up monitor of the outside-click rule and highlights the
    // item; open, it runs the closing protocol.
    void makeKeyAndOrderFront() override;
    // orderOut: the closing protocol. Popovers, the theme editor and the tooltip close; a closed
    // window only has the engine close its plug-in windows. An open one ends title edits, keeps
    // open while a MIDI learn waits (stopping it), asks the engine's permission (0.1 s at
    // most, granted without an answer) and then closes, telling the engine.
    void orderOut() override;
    // keyDown: a key ends a waiting MIDI learn; Escape (while no shortcut records) closes the
    // engine's plug-in windows when some are visible, else the main window.
    void keyDown(const appkit::Event& event) override;
    // The handler of the global mouse-up monitor: a click outside the application's windows
    // and the engine's closes the window, unless the theme editor is open.
    void outsideClick(const appkit::GlobalEvent& event);
    // allTableViews: the effects table, the presets table, then every nested chain table.
    std::vector<std::shared_ptr<CustomTableView>> allTableViews() const override;

    // MARK: the window as the layers below it see it

    std::shared_ptr<CustomTableView> effectsTableView() const override;
    std::shared_ptr<CustomTableView> presetsTableView() const override;
    std::vector<std::shared_ptr<CustomButton>> presetsContainerButtons() const override;
    std::vector<std::shared_ptr<CustomButton>> effectsContainerButtons() const override;
    MainMenuWindowSettings storedSettings() const override;
    void reloadMainMenu() override;
    void setIsLiveResize(bool live) override { isLiveResize = live; }
    bool isVisible() const override { return appkit::Window::isVisible(); }
    fnd::Rect frame() const override { return appkit::Window::frame(); }
    void setFrame(const fnd::Rect& frame, bool display) override { appkit::Window::setFrame(frame, display); }
    void setAlphaValue(double alpha) override { appkit::Window::setAlphaValue(alpha); }
    void setStyleOnOpen(statusStyle style) override { styleOnOpen = style; }
    void endEffectsContainerDrag() override;
    bool floatingWindowIsVisible() const override;
    std::shared_ptr<CustomButton> floatingWindowButton() const override;
    void orderOutFloatingWindow() override;
    void relinkButtons() override;
    void updatePresetsActionButtonMenu() override;
    // The height the window may take below the status item on its screen: down to the bottom of
    // the part of the screen the desktop's panels leave; none without a screen.
    std::optional<double> availableHeight() const;
    // Limits the tables' shown heights so that the window fits availableHeight: nothing is
    // limited while everything fits; otherwise the room left by the rest of the window is shared
    // equally, a table needing less than its share leaving the rest to the others, and each
    // keeps at least a few rows. A container whose limit changes is laid out again; true when
    // one did.
    bool fitTablesToScreen();
    // Scrolls the table under the pointer (else the first that scrolls, top row first) by an
    // arrow, page or home/end key; false when no table scrolls by that key.
    bool scrollTableByKey(std::uint16_t keyCode);

    // The view the accessibility's default button names, chosen at each opening.
    QWidget* accessibilityDefaultButton() const { return accessibilityDefaultButton_; }

private:
    void setUpHeader();
    // The settings' "Main Menu Order" applied to the list of containers.
    void orderContainers();
    // What this window hands down to every container (containerPressHandOver): the containers
    // it shows and the way on to its floating drag window.
    ContainerPressHandOver containersHandedDown_;
    // A release in a container, handed on to the floating drag window when there is one.
    void forwardContainerMouseUp(const appkit::Event& event);
    void setVisibleParts(const std::vector<mainMenuBitmapCaptureFlags>& parts,
                         const std::vector<std::shared_ptr<CustomButton>>& leaveOut);
    // The status item window's frame, or a zero rectangle without one.
    appkit::Rect statusFrame() const;
    // How far left of the status item a window of the width hangs: so far that the right edges
    // meet when it would cross the screen's right edge, else not at all.
    double shiftForScreen(double width) const;

    std::shared_ptr<appkit::Menu> settingsPopUp_;  // the gear button's menu
    QPointer<QWidget> accessibilityDefaultButton_;
    // Holds the containers while the main table shows none of them (before its first reload).
    appkit::ViewHolder* viewHolder_ = nullptr;
};

// The one main window; empty until start-up makes it (makeMainMenuWindow).
std::unique_ptr<MainMenuWindow>& mainMenuWindow();

// Makes the one main window (the plain initialiser), which registers itself as the main-window
// port. Start-up calls it once.
void makeMainMenuWindow();
