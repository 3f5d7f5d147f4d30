#include "platform/appkit/QtStatusBarItem.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/appkit/QtGeometry.h"

namespace appkit {

namespace {

StatusBarClickKind clickKind(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: return StatusBarClickKind::left;
    case QSystemTrayIcon::Context: return StatusBarClickKind::right;
    case QSystemTrayIcon::DoubleClick: return StatusBarClickKind::doubleClick;
    case QSystemTrayIcon::MiddleClick: return StatusBarClickKind::middle;
    case QSystemTrayIcon::Unknown: break;
    }
    return StatusBarClickKind::unknown;
}

// Qt shows an icon in an XEmbed tray through a window of its own, a widget of this class; on a
// StatusNotifier host it has none.
bool isXEmbedTrayWindow(const QObject* object) {
    return object->isWidgetType() && std::strcmp(object->metaObject()->className(), "QSystemTrayIconSys") == 0;
}

bool hasXEmbedTrayWindow() {
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) { return isXEmbedTrayWindow(w); });
}

}  // namespace

// Keeps the keys and place of the last press on the tray's window: the tray reports the click
// while it handles that press, and by then the keys may be up again.
class QtStatusBarItem::PressWatcher final : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && isXEmbedTrayWindow(target)) {
            const auto& press = *static_cast<QMouseEvent*>(event);
            flags = modifierFlagsForQt(press.modifiers());
            position = press.globalPosition();
        }
        return false;
    }
    std::optional<EventModifierFlags> flags;
    QPointF position;
};

QtStatusBarItem::QtStatusBarItem()
    : icon_(std::make_unique<QSystemTrayIcon>()), pressWatcher_(std::make_unique<PressWatcher>()) {
    QCoreApplication::instance()->installEventFilter(pressWatcher_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         StatusBarClick click;
                         click.kind = clickKind(reason);
                         if (auto flags = std::exchange(pressWatcher_->flags, std::nullopt)) {
                             click.modifierFlags = *flags;
                             click.location = screenPointForQt(pressWatcher_->position);
                         } else {
                             click.modifierFlags = currentModifierFlags();
                             click.location = screenPointForQt(QCursor::pos());
                         }
                         deliverClick(click);
                     });
}

// The watcher goes first: deleting it takes it off the application.
QtStatusBarItem::~QtStatusBarItem() { pressWatcher_.reset(); }

void QtStatusBarItem::setImage(const QIcon& icon) {
    icon_->setIcon(icon);
    if (!icon_->isVisible()) icon_->show();
}

void QtStatusBarItem::setToolTip(const std::string& text) { icon_->setToolTip(QString::fromStdString(text)); }

std::optional<fnd::Rect> QtStatusBarItem::geometry() const {
    const QRect rect = icon_->geometry();
    if (rect.isEmpty()) return std::nullopt;
    return frameForQtGeometry(rect, primaryScreenHeight(), false);
}

bool QtStatusBarItem::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

TrayKind QtStatusBarItem::trayKind() const {
    if (!isAvailable()) return TrayKind::none;
    return hasXEmbedTrayWindow() ? TrayKind::xembed : TrayKind::statusNotifier;
}

}  // namespace appkit
