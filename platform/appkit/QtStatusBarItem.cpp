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
// while it handles that press, and by then the keys may be up again. Qt reports a second press
// of the right or middle button soon after the first as a double click of which it tells
// nothing: that press is reported here as the click it is. The window's showing, moves and
// resizes (a tray taking it in, placing it among other icons) and its leaving a tray are passed on
// as well.
class QtStatusBarItem::TrayWindowWatcher final : public QObject {
public:
    TrayWindowWatcher(std::function<void(QSystemTrayIcon::ActivationReason)> unreported, std::function<void()> placed,
                      std::function<void()> left)
        : unreported_(std::move(unreported)), placed_(std::move(placed)), left_(std::move(left)) {}

    // Watches every object until the tray's window is seen, then that window alone, until it
    // goes: an application-wide filter would see every event of every widget. Only on X11 can
    // there be such a window.
    void watchForTrayWindow() {
        watched_ = nullptr;
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (watched_ == nullptr) {
            if (!isXEmbedTrayWindow(target)) return false;
            // The window's own filters run after the application's: this very event comes back
            // there.
            watched_ = target;
            QCoreApplication::instance()->removeEventFilter(this);
            target->installEventFilter(this);
            QObject::connect(target, &QObject::destroyed, this, [this] {
                left_();
                watchForTrayWindow();
            });
            return false;
        }
        if (target != watched_) return false;
        const auto type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) {
            placed_();
        } else if (type == QEvent::Hide) {
            left_();
        } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            const auto& press = *static_cast<QMouseEvent*>(event);
            flags = modifierFlagsForQt(press.modifiers());
            position = press.globalPosition();
            if (type == QEvent::MouseButtonDblClick && press.button() == Qt::RightButton) {
                unreported_(QSystemTrayIcon::Context);
            } else if (type == QEvent::MouseButtonDblClick && press.button() == Qt::MiddleButton) {
                unreported_(QSystemTrayIcon::MiddleClick);
            }
        }
        return false;
    }
    std::optional<EventModifierFlags> flags;
    QPointF position;

private:
    QObject* watched_ = nullptr;
    std::function<void(QSystemTrayIcon::ActivationReason)> unreported_;
    std::function<void()> placed_;
    std::function<void()> left_;
};

QtStatusBarItem::QtStatusBarItem()
    : icon_(std::make_unique<QSystemTrayIcon>()),
      trayWindowWatcher_(std::make_unique<TrayWindowWatcher>(
          [this](QSystemTrayIcon::ActivationReason reason) {
              // After the press is through the filter, as Qt reports the presses it does report.
              QMetaObject::invokeMethod(icon_.get(), [this, reason] { activated(reason); }, Qt::QueuedConnection);
          },
          [this] {
              // An embedding comes as a burst of events: its end is told, once.
              if (std::exchange(moveToTell_, true)) return;
              QMetaObject::invokeMethod(icon_.get(), [this] { tellMoveOnce(); }, Qt::QueuedConnection);
          },
          // Out of its tray: the place it takes in the next one is new to the observer, even where
          // that is where it was before.
          [this] { toldFrame_.reset(); })) {
    trayWindowWatcher_->watchForTrayWindow();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
}

void QtStatusBarItem::activated(QSystemTrayIcon::ActivationReason reason) {
    StatusBarClick click;
    click.kind = clickKind(reason);
    if (auto flags = std::exchange(trayWindowWatcher_->flags, std::nullopt)) {
        click.modifierFlags = *flags;
        click.location = screenPointForQt(trayWindowWatcher_->position);
    } else {
        click.modifierFlags = currentModifierFlags();
        click.location = screenPointForQt(QCursor::pos());
    }
    deliverClick(click);
}

void QtStatusBarItem::tellMoveOnce() {
    moveToTell_ = false;
    const auto frame = geometry();
    if (!frame || frame == toldFrame_) return;
    toldFrame_ = frame;
    windowDidMove();
}

// The watcher goes first: deleting it takes it off the application. The icon lets go of its
// menu before the menu goes.
QtStatusBarItem::~QtStatusBarItem() {
    trayWindowWatcher_.reset();
    icon_->setContextMenu(nullptr);
    icon_.reset();
}

void QtStatusBarItem::setImage(const QIcon& icon) {
    icon_->setIcon(icon);
    if (icon_->isVisible()) return;
    // Asked before the icon registers: on the StatusNotifier path this is a synchronous D-Bus
    // call, and a host may call us as soon as the icon is there.
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    icon_->show();
    // Shown, available and without a window of its own: Qt took the StatusNotifier path, for
    // the rest of the process, so no click needs to ask again.
    onStatusNotifierHost_ = available && !hasXEmbedTrayWindow();
    applyStatusMenu();
}

void QtStatusBarItem::setStatusMenu(std::function<std::shared_ptr<Menu>()> makeMenu) {
    makeMenu_ = std::move(makeMenu);
    icon_->setContextMenu(nullptr);
    menu_.reset();
    applyStatusMenu();
}

void QtStatusBarItem::applyStatusMenu() {
    // Which tray shows the icon is known once it is shown.
    const bool wanted = makeMenu_ && icon_->isVisible() && trayKind() == TrayKind::statusNotifier;
    if (!wanted) {
        icon_->setContextMenu(nullptr);
        return;
    }
    if (!menu_) {
        // Made with its items now, so a host that reads the menu before opening it finds them.
        auto first = makeMenu_();
        if (!first) return;
        menu_ = std::make_unique<QtMenu>(std::move(first));
        menu_->sync();
        menu_->setModelProvider(makeMenu_);
    }
    icon_->setContextMenu(menu_.get());
}

void QtStatusBarItem::setToolTip(const std::string& text) { icon_->setToolTip(QString::fromStdString(text)); }

std::optional<fnd::Rect> QtStatusBarItem::geometry() const {
    const QRect rect = icon_->geometry();
    if (rect.isEmpty()) return std::nullopt;
    return frameForQtGeometry(rect, primaryScreenHeight(), false);
}

bool QtStatusBarItem::isAvailable() const {
    return onStatusNotifierHost_ || QSystemTrayIcon::isSystemTrayAvailable();
}

TrayKind QtStatusBarItem::trayKind() const {
    if (onStatusNotifierHost_) return TrayKind::statusNotifier;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return TrayKind::none;
    return hasXEmbedTrayWindow() ? TrayKind::xembed : TrayKind::statusNotifier;
}

}  // namespace appkit
