#include "window/MainMenuWindow.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "buttons/BlankButton.h"
#include "model/CustomButton.h"
#include "model/Defaults.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/ScrollView.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Paths.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemManager.h"
#include "shell/vxModelController.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "window/EffectViewContainer.h"
#include "window/MainTableView.h"
#include "window/PresetContainer.h"
#include "window/WindowNeighbours.h"

namespace {

using appkit::Rect;
using appkit::rounded;

constexpr const char* kBackingColourKey = "Main Menu Backing: Colour";
constexpr const char* kVibrantDarkAppearance = "NSAppearanceNameVibrantDark";
// The window is never narrower or wider than this.
constexpr double kMinimumWidth = 200;
constexpr double kMaximumWidth = 800;

// The height of a container's row: its own size-to-content height.
double rowHeight(const CustomContainer& container) {
    return elementSize(ElementSize::buttonHeight) + container.insideView->frame().height +
           rounded(elementSize(ElementSize::fullWidth) / 100);
}

void setButtonsHidden(const CustomContainer& container, bool hidden,
                      const std::vector<std::shared_ptr<CustomButton>>& leaveOut) {
    for (const auto& button : container.tableView->tableButtons()) {
        if (std::find(leaveOut.begin(), leaveOut.end(), button) != leaveOut.end()) continue;
        if (QWidget* widget = widgetOfButton(*button)) widget->setHidden(hidden);
    }
}

// Each table's share of the room: all it needs when everything fits; otherwise equal shares,
// handed out smallest need first so that what a short table leaves goes to the taller ones;
// never less than `least` (or the table's whole height, if smaller). Whole points.
std::vector<double> shareRoomAmongTables(const std::vector<double>& needs, double room, double least) {
    if (std::accumulate(needs.begin(), needs.end(), 0.0) <= room) return needs;
    std::vector<std::size_t> order(needs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return needs[a] < needs[b]; });
    std::vector<double> shares(needs.size());
    double left = std::max(0.0, room);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const double share = std::min(needs[i], std::floor(left / static_cast<double>(order.size() - k)));
        shares[i] = std::max(share, std::min(needs[i], least));
        left -= shares[i];
    }
    return shares;
}

// The frame of the status item's window in screen points; none while the item has no view.
std::optional<Rect> statusWindowFrame() {
    const auto& item = statusItem();
    if (!item || !item->view()) return std::nullopt;
    return item->windowFrame();
}

}  // namespace

// MARK: the backing

namespace {

// The backing's outline: the rounded rectangle, united with one that starts above its lower
// corners and reaches past the top: rounded below, square where the window meets the menu bar.
QPainterPath backingPath(const Rect& bounds, double r) {
    QPainterPath roundedRect;
    roundedRect.addRoundedRect(QRectF(0, 0, bounds.width, bounds.height), r, r);
    QPainterPath square;
    square.addRect(appkit::qtRectForFrame(QRectF(0, 2 * r + 1, bounds.width, bounds.height), bounds.height));
    return roundedRect.united(square);
}

// The backing's outline below `top` alone: every point above it (all on the two sides) is
// brought down to it. None when a point above it lies elsewhere.
std::optional<QPainterPath> backingBelow(const QPainterPath& path, double width, int top) {
    QPainterPath below = path;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.y >= top) continue;
        if (e.x != 0 && e.x != width) return std::nullopt;
        below.setElementPositionAt(i, e.x, top);
    }
    return below;
}

// The backing's outline and its part below the band of the lower corners, for one size and
// radius: made again only when either changes, as uniting the two shapes costs more than the
// rest of a drawing, and the window opens at the same size again and again.
struct BackingOutline {
    double width = -1;
    double height = -1;
    double radius = -1;
    QPainterPath path;
    std::optional<QPainterPath> below;
};

const BackingOutline& backingOutline(const Rect& bounds, double r, int band) {
    static auto* last = new BackingOutline;
    if (last->width != bounds.width || last->height != bounds.height || last->radius != r) {
        last->path = backingPath(bounds, r);
        last->below = backingBelow(last->path, bounds.width, band);
        last->width = bounds.width;
        last->height = bounds.height;
        last->radius = r;
    }
    return *last;
}

}  // namespace

void MainMenuView::paintEvent(QPaintEvent* event) {
    const double r = elementSize(ElementSize::cornerRadius);
    const Rect bounds = this->bounds();
    const QColor colour = colourForKey(kBackingColourKey);

    // The backing is filled under a clip of its own outline, then the dirty rectangle over it
    // in the same clip. Above its lower corners an opaque colour's two fills give that colour:
    // that part is a plain rectangle, and only the band of the corners takes the clip and the
    // outline, from a copy of the outline that ends at the band (the band's pixels are the same,
    // as an edge's coverage of a line of pixels is that edge's within the line). The band
    // starts on a whole line, so the copy covers nothing above it. That holds only while a point
    // is a whole number of device pixels: at a fractional scale the band's top and the right
    // edge fall inside pixels, and the whole outline is filled.
    const int band = static_cast<int>(std::floor(bounds.height - r)) - 1;
    const BackingOutline& outlines = backingOutline(bounds, r, band);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform toDevice = painter.deviceTransform();
    const auto whole = [](double v) { return v == std::floor(v); };
    const bool wholePixels = toDevice.type() <= QTransform::TxScale && whole(toDevice.m11()) && whole(toDevice.m22()) &&
                             whole(toDevice.dx()) && whole(toDevice.dy());
    const QPainterPath* corners =
        colour.alpha() == 255 && band > 0 && wholePixels && outlines.below ? &*outlines.below : nullptr;
    if (corners) {
        painter.fillRect(QRect(0, 0, static_cast<int>(bounds.width), band) & event->rect(), colour);
        if (event->rect().bottom() < band) return;
    }
    const QPainterPath& outline = corners ? *corners : outlines.path;
    painter.setClipPath(outline);
    painter.fillPath(outline, colour);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(event->rect(), colour);
}

// MARK: creation

MainMenuWindow::MainMenuWindow() : MainMenuWindow(Rect{}, kStyleMaskBorderless, kBufferedBacking, false) {}

MainMenuWindow::MainMenuWindow(const Rect& contentRect, unsigned styleMask, std::optional<int> bufferingType, bool flag)
    : Window(contentRect, styleMask),
      _contentRect(contentRect),
      _styleMask(styleMask),
      _bufferingType(bufferingType),
      _flag(flag),
      background(std::make_unique<appkit::View>()),
      mainTableView(std::make_shared<MainTableView>(Rect{})),
      effectsContainer(std::make_shared<EffectViewContainer>(Rect{})),
      presetsContainer(std::make_shared<PresetContainer>(Rect{})),
      settingsMenu(std::make_shared<BlankButton>()),
      titleButton(std::make_shared<BlankButton>(Rect{})),
      imageOfView(std::make_shared<appkit::Image>()),
      resizeScreenShot(std::make_shared<appkit::ImageView>()) {
    setContentView(new MainMenuView);
    collectionBehavior = 1;  // joins every space
    setStyleMask(kStyleMaskBorderless | kStyleMaskResizable);
    appearanceName = kVibrantDarkAppearance;
    hasShadow = true;
    setOpaque(false);  // the backing draws the only colour there is
    isMovable = false;

    setFrame({0, 0, elementSize(ElementSize::fullWidth), 0}, false);

    windowResized = addObserver(appkit::WindowNotification::didResize, [this] { resized(); });
    beginResize = addObserver(appkit::WindowNotification::willStartLiveResize, [this] { _windowWillStartLiveResize(); });
    endResize = addObserver(appkit::WindowNotification::didEndLiveResize, [this] { _windowDidEndLiveResize(); });

    effectsContainer->_containerType = ContainerType::effects;
    presetsContainer->_containerType = ContainerType::presets;
    // A press in any container notes the one of its kind shown here, and a release there goes
    // on to the floating drag window.
    containersHandedDown_ = {effectsContainer.get(), presetsContainer.get(),
                             [this](const appkit::Event& event) { forwardContainerMouseUp(event); }};
    containerPressHandOver() = containersHandedDown_;
    viewHolder_ = new appkit::ViewHolder(this);
    viewHolder_->hold(*effectsContainer);
    viewHolder_->hold(*presetsContainer);
    viewHolder_->hold(*background);
    viewHolder_->hold(*resizeScreenShot);
    orderContainers();
    setUpHeader();

    const auto bypass = sharedDefaults().value(std::string(kGlobalBypassKey));
    globalBypassOn() = bypass && bypass->boolean() ? *bypass->boolean() : false;

    const auto name = fnd::Bundle::main().infoString("CFBundleName").value_or("");
    setAccessibleName(QString::fromStdString(name + " Window"));
    setMainWindowPort(this);
}

MainMenuWindow::~MainMenuWindow() {
    if (mainWindowPort() == this) setMainWindowPort(nullptr);
    // Taken back; the main window, when another is the one, hands its own down again.
    if (containerPressHandOver().effects == effectsContainer.get()) {
        const auto& kept = mainMenuWindow();
        containerPressHandOver() = kept && kept.get() != this ? kept->containersHandedDown_ : ContainerPressHandOver{};
    }
    for (const auto& token : {windowResized, windowMoved, beginResize, endResize}) {
        if (token) removeObserver(*token);
    }
}

void MainMenuWindow::orderContainers() {
    auto& rows = mainTableView->containerArray;
    rows = {presetsContainer, effectsContainer};
    const auto stored = sharedDefaults().value(std::string(kMainMenuOrderKey));
    const fnd::Array* names = stored ? stored->array() : nullptr;
    if (names == nullptr || !std::all_of(names->begin(), names->end(), [](const auto& v) { return v.string(); })) {
        return;  // the default order: presets, effects
    }
    // A name moves the first container of its kind to its own position. A name no container has
    // ("Settings", of which none is built) takes no position: the containers after it move up.
    std::size_t position = 0;
    for (const auto& name : *names) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& container) {
            return container->_containerType && rawValue(*container->_containerType) == *name.string();
        });
        if (found == rows.end()) continue;
        const auto container = *found;
        rows.erase(found);
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(position, rows.size())), container);
        ++position;
    }
}

void MainMenuWindow::setUpHeader() {
    presetsContainer->headerTitle = fnd::localized("Presets", "Presets label");
    presetsContainer->layoutContents();
    effectsContainer->headerTitle = fnd::localized("Bus", "Bus label");
    effectsContainer->layoutContents();
    windowNeighbours().attachEffectsAddMenu(*effectsContainer);

    settingsMenu->setImage(appkit::Image::named("gear"));
    settingsMenu->setAccessibilityLabel(fnd::localized("Preferences", "Preferences Button Accessibility Label"));
    settingsMenu->setAlternateImage(appkit::Image::named("gear-highlighted"));
    settingsMenu->sendActionOn(appkit::eventMaskFor(appkit::EventType::leftMouseDown));
    settingsMenu->setTargetAction(this, &MainMenuWindow::openSettingsPopUp);

    collectionBehavior = 1;
    leftParagraphStyle()->alignment = appkit::TextAlignment::left;
    centredParagraphStyle()->alignment = appkit::TextAlignment::center;

    titleButton->setAction([window = QPointer<MainMenuWindow>(this)](appkit::Button&) {
        if (window) window->openAbout();
    });

    contentView()->addSharedSubview(mainTableView.get());
    contentView()->addSharedSubview(titleButton.get());
    contentView()->addSharedSubview(settingsMenu.get());
}

// MARK: place and size

Rect MainMenuWindow::statusFrame() const { return statusWindowFrame().value_or(Rect{}); }

void MainMenuWindow::windowDidMove() {
    const auto status = statusWindowFrame();
    const appkit::Point statusOrigin = status ? appkit::Point{status->x, status->y} : appkit::Point{};
    const double shift = shiftForScreen(frame().width);
    statusItemOrigin() = statusOrigin;
    const double statusY = status ? status->y : 0;
    const double h = contentHeight();
    if (!isVisible()) return;
    setFrameOrigin({statusOrigin.x - shift, statusY - h});
}

double MainMenuWindow::shiftForScreen(double width) const {
    // Decided by where the window would hang, not where it hangs now: a window moved in once
    // would otherwise fit, go back out, and leave the screen at every other placement.
    const auto status = statusWindowFrame();
    const double x = status ? status->x : 0;
    if (const auto screen = screenFrame(); screen && x + width > screen->width) return width - (status ? status->width : 0);
    return 0;
}

void MainMenuWindow::resized() {
    if (ignoreResize) return;
    const double width = std::clamp(frame().width, kMinimumWidth, kMaximumWidth);
    // The views follow the mouse through Qt's own enter and leave events: no tracking areas.
    const Rect status = statusFrame();
    if (isLiveResize) {
        const double height = currentAspectRatio.height * width;
        setFrame({frame().x, status.y - height, width, height}, true);
        resizeScreenShot->setFrameSize({frame().width, frame().height});
        return;
    }
    // The first layout of a first opening sizes the window after it was placed: the same rule.
    const double height = contentHeight();
    setFrame({status.x - shiftForScreen(width), status.y - height, width, height}, true);
    contentView()->setFrameSize({frame().width, frame().height});
}

double MainMenuWindow::contentHeight() const {
    const double header = showHeader() ? rounded(titleButton->frame().height + elementSize(ElementSize::sideMargin))
                                       : rounded(elementSize(ElementSize::smallGap));
    double height = header + rounded(rowHeight(*effectsContainer)) + rounded(2 * elementSize(ElementSize::sideMargin));
    if (showPresets()) height += rowHeight(*presetsContainer) + elementSize(ElementSize::smallGap);
    return height;
}

std::optional<double> MainMenuWindow::availableHeight() const {
    const auto status = statusWindowFrame();
    auto screen = status ? appkit::screenForFrame(*status) : std::nullopt;
    if (!screen) screen = appkit::screenForFrame(frame());
    if (!screen) return std::nullopt;
    const Rect visible = appkit::visibleFrameOf(*screen);
    // The window hangs from the item; an item at the screen's foot (a panel below) leaves the
    // whole visible height.
    const double top = status && status->y > visible.y ? std::min(status->y, appkit::maxY(visible)) : appkit::maxY(visible);
    return top - visible.y;
}

bool MainMenuWindow::fitTablesToScreen() {
    std::vector<CustomContainer*> shown{effectsContainer.get()};
    if (showPresets()) shown.push_back(presetsContainer.get());
    const auto room = availableHeight();
    std::vector<double> needs;
    double showing = 0;
    for (const CustomContainer* container : shown) {
        needs.push_back(container->tableView->intrinsicContentSize().height);
        showing += container->shownTableHeight();
    }
    const double rest = contentHeight() - showing;
    const double leastRows = 3;
    const double least = leastRows * (elementSize(ElementSize::buttonHeight) + elementSize(ElementSize::smallGap));
    const auto shares =
        shareRoomAmongTables(needs, room ? *room - rest : std::numeric_limits<double>::infinity(), least);
    bool changed = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::optional<double> limit = shares[i] < needs[i] ? std::optional<double>(shares[i]) : std::nullopt;
        if (shown[i]->tableHeightLimit == limit) continue;
        shown[i]->tableHeightLimit = limit;
        shown[i]->fitToContent();
        changed = true;
    }
    return changed;
}

bool MainMenuWindow::scrollTableByKey(std::uint16_t keyCode) {
    std::vector<appkit::ScrollView*> views;
    for (const auto& container : mainTableView->containerArray) {
        if (container && container->isVisible()) views.push_back(container->tableScrollView);
    }
    const auto underPointer = std::find_if(views.begin(), views.end(), [](const appkit::ScrollView* view) {
        return view->rect().contains(view->mapFromGlobal(QCursor::pos()));
    });
    if (underPointer != views.end()) return (*underPointer)->scrollByKey(keyCode);
    return std::any_of(views.begin(), views.end(), [keyCode](appkit::ScrollView* view) { return view->scrollByKey(keyCode); });
}

// MARK: live resize

void MainMenuWindow::_windowWillStartLiveResize() {
    isLiveResize = true;
    const Rect content = contentView()->frame();
    const double aspect = content.width > 0 ? content.height / content.width : 0;
    currentAspectRatio = {1.0, aspect};
    resizeScreenShot = bitmapCapture({kAllMainMenuBitmapCaptureFlags.begin(), kAllMainMenuBitmapCaptureFlags.end()}, {},
                                     true, contentView()->bounds());
    viewHolder_->hold(*resizeScreenShot);
    for (QWidget* view : contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) view->hide();
    resizeScreenShot->setAlphaValue(0.3);
    resizeScreenShot->setImageScaling(appkit::ImageView::kImageScaleAxesIndependently);
    contentView()->addSharedSubview(resizeScreenShot.get());
}

void MainMenuWindow::_windowDidEndLiveResize() {
    const double width = std::trunc(frame().width);
    sharedDefaults().set(std::string(kInterfaceWidthKey), fnd::Value(width), true);
    interfaceWidthCache().reset();

    isLiveResize = false;
    for (QWidget* view : contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) view->show();
    resizeScreenShot->removeFromSuperview();
    // The window stays as it is when it closes; the refresh rebuilds it at the new width.
    modelController().refresh(false);
}

void MainMenuWindow::setVisibleParts(const std::vector<mainMenuBitmapCaptureFlags>& parts,
                                     const std::vector<std::shared_ptr<CustomButton>>& leaveOut) {
    auto shows = [&](mainMenuBitmapCaptureFlags part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); };
    effectsContainer->setVisible(shows(mainMenuBitmapCaptureFlags::pluginContainer));
    setButtonsHidden(*effectsContainer, !shows(mainMenuBitmapCaptureFlags::pluginButtons), leaveOut);
    presetsContainer->setVisible(shows(mainMenuBitmapCaptureFlags::presetContainer));
    setButtonsHidden(*presetsContainer, !shows(mainMenuBitmapCaptureFlags::presetButtons), leaveOut);
    const bool header = shows(mainMenuBitmapCaptureFlags::titleBar) && showHeader();
    titleButton->setVisible(header);
    settingsMenu->setVisible(header);
}

std::shared_ptr<appkit::ImageView> MainMenuWindow::bitmapCapture(const std::vector<mainMenuBitmapCaptureFlags>& parts,
                                                                 const std::vector<std::shared_ptr<CustomButton>>& leaveOut,
                                                                 bool antialiased, const Rect& rect) {
    setVisibleParts(parts, leaveOut);

    // The chain buttons draw without smoothing while the flag is set; it is back as it was after.
    const bool before = noAntialiasingFlag();
    noAntialiasingFlag() = !antialiased;
    const QRect area = appkit::qtGeometryForFrame(rect, contentView()->frame().height, false);
    const QPixmap drawn = rect.width > 0 && rect.height > 0 ? contentView()->grab(area) : QPixmap();
    noAntialiasingFlag() = before;

    auto view = std::make_shared<appkit::ImageView>();
    if (!drawn.isNull()) {
        view->setImage(std::make_shared<appkit::Image>(drawn.toImage()));
        view->setImageScaling(appkit::ImageView::kImageScaleAxesIndependently);
        view->sizeToFit();
    }

    // Everything shown again, the left-out buttons too; the header as the theme has it.
    effectsContainer->show();
    setButtonsHidden(*effectsContainer, false, {});
    presetsContainer->show();
    setButtonsHidden(*presetsContainer, false, {});
    titleButton->setVisible(showHeader());
    settingsMenu->setVisible(showHeader());
    return view;
}

// MARK: header actions

void MainMenuWindow::openSettingsPopUp(BlankButton* sender) {
    if (sender == nullptr) return;
    if (!settingsPopUp_) settingsPopUp_ = shellNeighbours().makePreferencesPopUp("");
    if (!settingsPopUp_) return;
    settingsPopUp_->update();
    // In the button's own coordinates, which run down from its top as a button's do.
    const double E0 = elementSize(ElementSize::padding);
    const Rect button = sender->frame();
    settingsPopUp_->popUpMenuPositioningItem(settingsPopUp_->itemAtIndex(0),
                                             QPointF(button.width + E0, button.height - 3 * E0), sender);
}

void MainMenuWindow::openAbout() {
    aboutWindow = windowNeighbours().makeAboutWindow();
    if (!aboutWindow) return;
    aboutWindow->center();
    aboutWindow->makeKeyAndOrderFront();
    aboutWindow->setLevel(kFloatingWindowLevel);
}

std::unique_ptr<MainMenuWindow>& mainMenuWindow() {
    // Never destroyed while the application runs (it would outlive the application object).
    static auto* holder = new std::unique_ptr<MainMenuWindow>;
    return *holder;
}

void makeMainMenuWindow() {
    if (mainMenuWindow()) return;
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
}
