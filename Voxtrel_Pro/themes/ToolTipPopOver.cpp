#include "themes/ToolTipPopOver.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPalette>
#include <QPointer>

#include <utility>

#include "engine/EngineNeighbours.h"
#include "platform/appkit/QtEventBridge.h"
#include "themes/BlankTextField.h"
#include "themes/Globals.h"
#include "themes/RoundedView.h"

namespace {

// Command with the left Command key, and W: the platform's close-window chord.
constexpr appkit::EventModifierFlags kLeftCommandFlags =
    appkit::kEventModifierFlagCommand | appkit::kEventModifierDeviceBitsPresent | appkit::kEventModifierDeviceLeftCommand;

// A tooltip's window stays above every other, menus included: any menu of the application
// that opens closes the shared tooltip first.
class MenuOpeningWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched) != nullptr) closeSharedToolTip();
        return false;
    }
};

}  // namespace

MyPopOver::~MyPopOver() { removeKeyMonitor(); }

void MyPopOver::removeKeyMonitor() {
    if (!escEvent) return;
    appkit::removeMonitor(*escEvent);
    escEvent.reset();
}

void MyPopOver::show(const QRect& rect, QWidget* view, appkit::RectEdge preferredEdge) {
    appkit::Popover::show(rect, view, preferredEdge);
    removeKeyMonitor();  // shown again: one monitor is enough
    if (!isShown()) return;  // with nothing on show no key may be held back
    std::weak_ptr<Popover> weak = weak_from_this();
    escEvent = appkit::addLocalMonitorForEvents(appkit::kEventMaskKeyDown,
                                                [weak](const appkit::Event& event) -> std::optional<appkit::Event> {
        const bool closes = event.keyCode == appkit::KeyCode::escape ||
                            (event.modifierFlags == kLeftCommandFlags && event.keyCode == appkit::KeyCode::w);
        if (closes) {
            if (auto popover = weak.lock()) popover->close();
        }
        return std::nullopt;  // no key reaches the application while the popover shows
    });
}

void MyPopOver::close() {
    // Emptying the list may drop the last reference to this popover.
    const auto keep = weak_from_this().lock();
    appkit::Popover::close();
    removeKeyMonitor();
    openPopovers().clear();
}

ToolTip::ToolTip() : appkit::Popover(Qt::ToolTip) {}

std::shared_ptr<ToolTip> ToolTip::make() {
    std::shared_ptr<ToolTip> tip(new ToolTip);
    sharedToolTip() = tip;
    return tip;
}

void ToolTip::present(QWidget* view) {
    if (!view) return;
    auto* container = new RoundedView;
    container->setBgColour(QColor::fromRgbF(0.2156316f, 0.2118151f, 0.2158997f, 1.0f));
    auto* field = new BlankTextField(QRect(0, 0, 100, 15), container);
    // Tooltips show over the main window, whose appearance is dark: text without a colour of
    // its own takes the dark appearance's label colour.
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.85f));
    field->setPalette(palette);
    field->setAttributedStringValue(stringValue);
    field->sizeToFit();
    container->setAccessibleName(QString::fromStdString(stringValue.string));
    const QSize fitted = field->size();
    container->setFrameSize({static_cast<double>(fitted.width()), static_cast<double>(fitted.height())});
    // 4 points wider and higher, reaching 4 past the left edge and 2 past the top and bottom.
    field->setGeometry(-4, -2, fitted.width() + 4, fitted.height() + 4);
    setContentView(container);
    // The zero rectangle of a view is its lower-left corner.
    show(QRect(0, view->height(), 0, 0), view, appkit::RectEdge::minY);
}

std::shared_ptr<ToolTip>& sharedToolTip() {
    static auto* tip = new std::shared_ptr<ToolTip>;
    return *tip;
}

std::shared_ptr<ToolTip> showToolTip(const appkit::AttributedString& text, QWidget* view) {
    // A request that comes due while a menu is open (a delayed one) would cover the menu.
    if (appkit::menuIsTracking()) return sharedToolTip();
    auto tip = sharedToolTip();
    if (!tip || !tip->isShown()) {
        tip = ToolTip::make();
        tip->stringValue = text;
    }
    tip->present(view);
    return tip;
}

void closeSharedToolTip() {
    auto tip = std::exchange(sharedToolTip(), nullptr);
    if (tip) tip->close();
}

void installToolTipServices() {
    engineNeighbours().closeToolTip = closeSharedToolTip;
    static QPointer<MenuOpeningWatcher> watcher;  // one per application object
    auto* application = QCoreApplication::instance();
    if (application == nullptr || watcher) return;
    watcher = new MenuOpeningWatcher(application);
    application->installEventFilter(watcher);
}

FloatingButton::FloatingButton(const QRect& contentRect, Qt::WindowFlags flags) : QWidget(nullptr, flags) {
    setGeometry(contentRect);
}
