// The application's item in the status bar, which on a Linux desktop is an icon in the system
// tray. The item shows what its view draws (one image per pixel size) and hands the tray's
// clicks to the view as mouse-downs, with the event as the application's current event. A tray
// slot is square, so a view wider than the slot keeps its text for the tooltip. Main thread only.
#pragma once

#include <QIcon>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/appkit/Events.h"
#include "platform/appkit/Menu.h"
#include "platform/foundation/KeyedArchiveObject.h"

class QPainter;

namespace appkit {

// The height of the system status bar in points; a tray slot is as wide as it is high.
inline constexpr double kStatusBarThickness = 22;

// What shows the item. XEmbed trays (trayer, Xfce) report clicks with the keyboard's modifiers
// and the item's place; StatusNotifier hosts (KDE, GNOME's extension) own clicks and menus.
enum class TrayKind { none, xembed, statusNotifier };

// A click as the tray reported it. A double click also arrives as a left click first.
enum class StatusBarClickKind { left, right, doubleClick, middle, unknown };

struct StatusBarClick {
    StatusBarClickKind kind = StatusBarClickKind::unknown;
    EventModifierFlags modifierFlags = 0;  // the modifier keys held, device-independent bits
    std::optional<fnd::Point> location;    // the pointer in screen points (y up); none if unknown
};

// What draws the item and takes its clicks.
class StatusBarItemView {
public:
    virtual ~StatusBarItemView() = default;
    virtual void mouseDown(const Event& event) = 0;
    virtual void rightMouseDown(const Event& event) = 0;
};

class StatusBarItem {
public:
    virtual ~StatusBarItem() = default;

    // The item keeps its view; clicks go to it.
    void setView(std::shared_ptr<StatusBarItemView> view) { view_ = std::move(view); }
    const std::shared_ptr<StatusBarItemView>& view() const { return view_; }

    // Shows the icon; the first one makes the item visible. The icon carries one image per
    // pixel size (22 and 44 px at least).
    virtual void setImage(const QIcon& icon) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    // The item's frame in screen points, y up from the primary screen's lower left; none while
    // the tray does not tell (StatusNotifier hosts never do).
    virtual std::optional<fnd::Rect> geometry() const = 0;
    // Whether the desktop has a tray to show the item in.
    virtual bool isAvailable() const = 0;
    virtual TrayKind trayKind() const = 0;
    // The menu of a tray that owns clicks and menus (StatusNotifier): the host shows only a
    // menu set on the icon, so the item sets one and makes it afresh each time it opens. Other
    // trays never show it: their right clicks reach the view.
    virtual void setStatusMenu(std::function<std::shared_ptr<Menu>()> makeMenu) = 0;

    // The frame of the window that holds the item: its geometry, else an empty frame at the
    // pointer of the last click, else none.
    std::optional<fnd::Rect> windowFrame() const;
    // Calls popUp with the point where a menu of the item belongs: just under the item (the
    // pointer of the last click when the tray does not tell where the item is), in Qt's global
    // coordinates (y down).
    void popUpStatusItemMenu(const std::function<void(QPointF location)>& popUp) const;
    // The status bar's background: the tray's own (nothing is drawn) or, highlighted, the
    // selection colour of the application's palette.
    void drawStatusBarBackgroundInRect(QPainter& painter, const QRectF& rect, bool withHighlight) const;

    // Hands a click to the view with its mouse-down as the current event: left and double
    // clicks as left mouse-downs, right clicks as right mouse-downs. A middle or unknown click
    // leaves no current event (the view's mouseDown still runs and finds none).
    void deliverClick(const StatusBarClick& click);
    const std::optional<StatusBarClick>& lastClick() const { return lastClick_; }

    // `moved` runs each time the item's window takes a new place: a tray that comes after the
    // item was shown and takes it in, or icons that come and go beside it. Empty: no one is told.
    void observeWindowMoves(std::function<void()> moved) { windowMoved_ = std::move(moved); }
    // The item tells of its own moves through this (so may a test's item).
    void windowDidMove() const {
        if (const auto moved = windowMoved_) moved();  // a copy: the observer may observe anew
    }

private:
    std::shared_ptr<StatusBarItemView> view_;
    std::optional<StatusBarClick> lastClick_;
    std::function<void()> windowMoved_;
};

// An item that shows nothing anywhere: it keeps what it was given and is told where it is, so
// tests can look at it and click it.
class NullStatusBarItem final : public StatusBarItem {
public:
    void setImage(const QIcon& icon) override;
    void setToolTip(const std::string& text) override { toolTip = text; }
    std::optional<fnd::Rect> geometry() const override { return frame; }
    bool isAvailable() const override { return available; }
    TrayKind trayKind() const override { return kind; }
    void setStatusMenu(std::function<std::shared_ptr<Menu>()> makeMenu) override { statusMenu = std::move(makeMenu); }

    QIcon icon;
    int imageCount = 0;  // how many images were set
    std::string toolTip;
    std::optional<fnd::Rect> frame;
    bool available = false;
    TrayKind kind = TrayKind::none;
    std::function<std::shared_ptr<Menu>()> statusMenu;
};

}  // namespace appkit
