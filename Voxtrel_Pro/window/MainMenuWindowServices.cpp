// The one main window and what it hands to the layers below it.
#include "engine/EngineNeighbours.h"
#include "model/PresetManager.h"
#include "model/SettingsNeighbours.h"
#include "platform/foundation/Dispatch.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "shell/vxModelController.h"
#include "themes/ThemeNeighbours.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/MainTableView.h"
#include "window/MainWindowLinks.h"
#include "window/PresetContainer.h"
#include "window/WindowNeighbours.h"

namespace {

// Looks in the holder on every call, so the closures below can be installed once without capturing
// a pointer. It is null until makeMainMenuWindow has filled the holder, which is why each user
// tests it first.
MainMenuWindow* window() { return mainMenuWindow().get(); }

}  // namespace

std::unique_ptr<MainMenuWindow>& mainMenuWindow() {
    // Never destroyed while the application runs (it would outlive the application object).
    static auto* holder = new std::unique_ptr<MainMenuWindow>;
    return *holder;
}

// Does nothing when a window exists, so repeated calls keep the first one and its entries.
void makeMainMenuWindow() {
    if (mainMenuWindow()) return;
    // The status item entries come first, so they are already in place while the MainMenuWindow
    // constructor runs. During that constructor window() is still null, because the holder is
    // assigned only once the object is complete; the entries that go through window() follow after
    // that.
    installStatusItemWindowNeighbours();
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    installMainMenuWindowNeighbours();
}

void installStatusItemWindowNeighbours() {
    auto& neighbours = windowNeighbours();
    // No value means there is no status item, or one that has no view yet; callers must tell that
    // apart from a real frame.
    neighbours.statusItemWindowFrame = []() -> std::optional<appkit::Rect> {
        const auto& item = statusItem();
        if (!item || !item->view()) return std::nullopt;
        return item->windowFrame();
    };
    neighbours.rememberStatusOrigin = [](const appkit::Point& origin) { statusItemOrigin() = origin; };
    // The opening time is stamped on every call, for switching the highlight off as well as on,
    // and before the view is told. Without a status view neither happens.
    neighbours.setStatusHighlight = [](bool highlighted) {
        const auto view = statusItemView();
        if (!view) return;
        view->openingMenu = fnd::clock()->now();
        view->setHighlighted(highlighted);
    };
    neighbours.updateStatusTitle = [] {
        if (const auto view = statusItemView()) view->updateTitle();
    };
    // Goes through the model controller, whose refresh is what calls reloadMainMenu, instead of
    // reloading the window directly.
    neighbours.refresh = [](bool force) { modelController().refresh(force); };
}

// Fills the engine, settings, preset row, theme, link and shell tables with closures that ask
// window() at the time of the call. Without a window a query answers false, zero, null, empty or
// no value, and a command does nothing.
void installMainMenuWindowNeighbours() {
    auto& engine = engineNeighbours();
    engine.mainMenuWindowExists = [] { return window() != nullptr; };
    engine.mainMenuWindowIsVisible = [] { return window() && window()->isVisible(); };
    engine.presetsContainerButtons = [] { return window() ? window()->presetsContainer->buttons() : ButtonList(); };
    engine.effectsContainerButtons = [] { return window() ? window()->effectsContainer->buttons() : ButtonList(); };
    engine.allTableViews = [] {
        return window() ? window()->allTableViews() : std::vector<std::shared_ptr<CustomTableView>>();
    };
    engine.effectsTableView = [] {
        return window() ? std::shared_ptr<CustomTableView>(window()->effectsContainer->tableView) : nullptr;
    };

    // No value stands for no window, while a window without rows gives settings with an empty
    // list.
    settingsNeighbours().mainMenuWindow = []() -> std::optional<MainMenuWindowSettings> {
        if (!window()) return std::nullopt;
        MainMenuWindowSettings settings;
        for (const auto& container : window()->mainTableView->containerArray) {
            if (container && container->_containerType) {
                settings.containerTypes.emplace_back(std::string(rawValue(*container->_containerType)));
            } else {
                // A missing or untyped container still takes a place, so entry i always describes
                // row i. Two rows of which the second has no type give two entries, the second
                // empty.
                settings.containerTypes.emplace_back(std::nullopt);
            }
        }
        return settings;
    };

    auto& presetRows = presetButtonNeighbours();
    // Hands out a copy of the row list: changing it leaves the table alone until it is passed back
    // through setContainerButtons. An empty list means no rows, no value means no window.
    presetRows.containerButtons = []() -> std::optional<PresetButtonList> {
        if (!window()) return std::nullopt;
        return window()->presetsContainer->tableView->containerButtons;
    };
    presetRows.setContainerButtons = [](PresetButtonList buttons) {
        if (window()) window()->presetsContainer->tableView->setContainerButtons(std::move(buttons));
    };

    auto& theme = themeNeighbours();
    theme.setIsLiveResize = [](bool live) {
        if (window()) window()->isLiveResize = live;
    };
    // Adds the same number of points to both sides and keeps the origin: a 300 by 400 frame grown
    // by 10 becomes 310 by 410. A negative number shrinks it.
    theme.growFrame = [](double points) {
        if (!window()) return;
        const appkit::Rect frame = window()->frame();
        window()->setFrame({frame.x, frame.y, frame.width + points, frame.height + points}, true);
    };
    theme.resized = [] {
        if (window()) window()->resized();
    };

    auto& links = mainWindowLinks();
    links.effectsContainer = []() -> CustomContainer* { return window() ? window()->effectsContainer.get() : nullptr; };
    links.presetsContainer = []() -> CustomContainer* { return window() ? window()->presetsContainer.get() : nullptr; };
    links.containerRowRect = [](const CustomContainer& container) -> std::optional<appkit::Rect> {
        if (!window()) return std::nullopt;
        const MainTableView& table = *window()->mainTableView;
        const int row = table.rowForView(&container);
        // A container can exist without a row, as the presets container does once the theme hides
        // it and the refresh takes it out of containerArray. The negative row must be caught
        // before rectOfRow is asked.
        if (row < 0) return std::nullopt;
        return table.rectOfRow(row);
    };
    links.frameHeight = [] { return window() ? window()->frame().height : 0.0; };
    links.contentView = []() -> QWidget* { return window() ? window()->contentView() : nullptr; };

    auto& shell = shellNeighbours();
    shell.mainMenuWindowExists = [] { return window() != nullptr; };
    shell.mainMenuWindowIsVisible = [] { return window() && window()->isVisible(); };
    shell.mainMenuWindowFrameWidth = [] { return window() ? window()->frame().width : 0.0; };
    shell.windowDidMove = [] {
        if (window()) window()->windowDidMove();
    };
    shell.mainMenuWindowFrame = [] { return window() ? window()->frame() : fnd::Rect(); };
    shell.setMainMenuWindowFrame = [](const fnd::Rect& frame) {
        if (window()) window()->setFrame(frame, true);
    };
    shell.mainMenuWindowContentHeight = [] { return window() ? window()->contentHeight() : 0.0; };
    shell.makeKeyAndOrderFront = [] {
        if (window()) window()->makeKeyAndOrderFront();
    };
    shell.orderOut = [] {
        if (window()) window()->orderOut();
    };
    shell.setMainMenuWindowAlpha = [](double alpha) {
        if (window()) window()->setAlphaValue(alpha);
    };
    // The window is never released while the application runs: there is nothing to change.
    shell.setMainMenuWindowReleasedWhenClosed = [](bool) {};
    // Only stores the style in the window; nothing is laid out or redrawn here.
    shell.setStyleOnOpen = [](statusStyle style) {
        if (window()) window()->styleOnOpen = style;
    };
}
