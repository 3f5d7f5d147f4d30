#include "themes/ThemeModifierWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "model/MainWindowPort.h"
#include "model/SettingsLoading.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"
#include "themes/ThemeModificationTable.h"
#include "themes/WindowPlacement.h"

namespace {

constexpr appkit::EventModifierFlags kWindowCloseFlags = 0x100108;
constexpr int kInitialHeight = 520;

}  // namespace

bool& themeEditorIsOpen() {
    static bool open = false;
    return open;
}

ThemeModifierWindow::ThemeModifierWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Theme Editor"));
    // A window of its own to assistive software, read by its title, as the main window is.
    appkit::setAccessibilityRole(*this, QAccessible::Window);
    table_ = new ThemeModificationTable(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // The column and the table's scroll bar fit side by side.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_);
    resize(static_cast<int>(table_->columnOne.width) + scrollBar + 2 * table_->frameWidth(), kInitialHeight);
}

ThemeModifierWindow::~ThemeModifierWindow() {
    // The rows go while the window is whole: a colour well ends its observation of the window.
    delete table_;
}

void ThemeModifierWindow::makeKeyAndOrderFront() {
    // Qt takes a window's level when it is shown, so it floats before it appears.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    level_ = kFloatingWindowLevel;
    const bool opening = !isVisible();
    show();
    // Placed once shown, when the window knows the frame the desktop gives it.
    if (opening) placeBesideMainWindow();
    raise();
    activateWindow();
    themeEditorIsOpen() = true;
    // Opened twice without a close, it still observes its resizing once.
    if (windowResized) removeObserver(*windowResized);
    windowResized = observeResize([this] { resized(); });
}

void ThemeModifierWindow::placeBesideMainWindow() {
    const MainWindowPort* main = mainWindowPort();
    if (main == nullptr || !main->isVisible()) return centreOnScreen(*this);
    placeBeside(*this, appkit::qtGeometryForFrame(main->frame(), appkit::primaryScreenHeight(), false));
}

void ThemeModifierWindow::orderOut() {
    post(Notification::willClose);
    hide();
    themeEditorIsOpen() = false;
    if (windowResized) removeObserver(*windowResized);
    windowResized.reset();
    saveDefaults();
}

void ThemeModifierWindow::resized() {
    table_->containerViews.clear();
    table_->reloadData();
}

void ThemeModifierWindow::keyDown(const appkit::Event& event) {
    if (event.type == appkit::EventType::keyDown && event.modifierFlags == kWindowCloseFlags &&
        event.keyCode == appkit::KeyCode::w) {
        orderOut();
    }
}

ThemeModifierWindow::ObservationToken ThemeModifierWindow::observeResize(std::function<void()> observer) {
    return observe(Notification::resize, std::move(observer));
}

ThemeModifierWindow::ObservationToken ThemeModifierWindow::observeWillClose(std::function<void()> observer) {
    return observe(Notification::willClose, std::move(observer));
}

void ThemeModifierWindow::removeObserver(ObservationToken token) { observations_.remove(token); }

std::size_t ThemeModifierWindow::resizeObservationCount() const {
    return observations_.count([](const Observation& o) { return o.notification == Notification::resize; });
}

ThemeModifierWindow::ObservationToken ThemeModifierWindow::observe(Notification notification,
                                                                   std::function<void()> observer) {
    return observations_.add({notification, std::move(observer)});
}

void ThemeModifierWindow::post(Notification notification) {
    observations_.notify([&](const Observation& o) { return o.notification == notification; },
                         [](const Observation& o) { o.observer(); });
}

void ThemeModifierWindow::keyPressEvent(QKeyEvent* event) {
    // Only presses that no control of the window took arrive here, so the number fields keep
    // their typing.
    keyDown(appkit::keyDownEventForQt(*event, appkit::currentCommandSide()));
    event->accept();
}

void ThemeModifierWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    post(Notification::resize);
}

void ThemeModifierWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close button ends in the same closed, saved state as every other close.
    if (isVisible()) orderOut();
    event->accept();
}
