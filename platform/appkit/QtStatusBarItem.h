// The status item as an icon of the desktop's system tray (QSystemTrayIcon). On an XEmbed tray
// no menu is set on the icon: each right click reaches the view, which builds a fresh menu. A
// StatusNotifier host shows only a menu set on the icon, so there the status menu is set, made
// afresh each time the host opens it. The item becomes visible with its first image. A click's
// keys and place are those of the press when the tray passes the press on (XEmbed), else the
// keyboard and pointer at the click. The item tells when its window in an XEmbed tray moves.
// Made and used on the GUI thread once the application object exists.
#pragma once

#include <QSystemTrayIcon>

#include <memory>

#include "platform/appkit/QtMenu.h"
#include "platform/appkit/StatusBarItem.h"

namespace appkit {

class QtStatusBarItem final : public StatusBarItem {
public:
    QtStatusBarItem();
    ~QtStatusBarItem() override;
    QtStatusBarItem(const QtStatusBarItem&) = delete;
    QtStatusBarItem& operator=(const QtStatusBarItem&) = delete;

    void setImage(const QIcon& icon) override;
    void setToolTip(const std::string& text) override;
    std::optional<fnd::Rect> geometry() const override;
    bool isAvailable() const override;
    // None without a tray; XEmbed once Qt has put the icon into an XEmbed tray's slot (its own
    // window for it exists); StatusNotifier otherwise.
    TrayKind trayKind() const override;
    void setStatusMenu(std::function<std::shared_ptr<Menu>()> makeMenu) override;

private:
    class TrayWindowWatcher;
    // Hands the tray's report of a click to the view, with the keys and place of its press.
    void activated(QSystemTrayIcon::ActivationReason reason);
    // Once the events of a move are through: tells the observer when the item's frame changed.
    void tellMoveOnce();
    // Sets the status menu on the icon on a StatusNotifier host, takes it off elsewhere.
    void applyStatusMenu();

    std::unique_ptr<QtMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayWindowWatcher> trayWindowWatcher_;
    std::function<std::shared_ptr<Menu>()> makeMenu_;
    bool onStatusNotifierHost_ = false;  // once known, for good
    std::optional<fnd::Rect> toldFrame_;  // the frame of the last move told
    bool moveToTell_ = false;
};

}  // namespace appkit
