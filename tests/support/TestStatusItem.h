// The status item for tests of the layers that reach it: an item that shows nothing anywhere,
// holding a status view as set-up gives the real one, in the application's place for as long as
// the scope lives. The item is told where it is (frame) and sees the tray images the view draws,
// so a test watches the real highlight come and go, in order with whatever else it records.
// Needs a QGuiApplication: the view draws its images with Qt.
#pragma once

#include <QIcon>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/StatusBarItem.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "tests/support/ScopedAppState.h"

namespace vxtest {

// The item: each tray image it is given shows the status bar's highlight or not (a highlighted
// background fills the slot's corner, which the icon never reaches); a change is reported.
class RecordingStatusBarItem final : public appkit::StatusBarItem {
public:
    void setImage(const QIcon& icon) override {
        const QImage image = icon.pixmap(static_cast<int>(appkit::kStatusBarThickness)).toImage();
        const bool lit = !image.isNull() && qAlpha(image.pixel(0, 0)) > 0;
        if (lit == highlighted) return;
        highlighted = lit;
        if (highlightChanged) highlightChanged(lit);
    }
    void setToolTip(const std::string& text) override { toolTip = text; }
    std::optional<fnd::Rect> geometry() const override { return frame; }
    bool isAvailable() const override { return false; }
    appkit::TrayKind trayKind() const override { return appkit::TrayKind::none; }
    void setStatusMenu(std::function<std::shared_ptr<appkit::Menu>()>) override {}

    std::optional<fnd::Rect> frame;  // none: the tray does not tell
    bool highlighted = false;        // as last drawn
    std::string toolTip;             // the view's title
    std::function<void(bool highlighted)> highlightChanged;
};

// The item with its view as the status item, a fresh manager, the spartan style and no
// remembered origin; all of it put back when the scope ends.
class ScopedStatusItem {
public:
    ScopedStatusItem() {
        item->setView(view);
        statusItem() = item;
        reset();
    }
    ~ScopedStatusItem() = default;
    ScopedStatusItem(const ScopedStatusItem&) = delete;
    ScopedStatusItem& operator=(const ScopedStatusItem&) = delete;

    ScopedAppState state_;  // puts back the item, the manager, the style and the origin
    std::shared_ptr<RecordingStatusBarItem> item = std::make_shared<RecordingStatusBarItem>();
    std::shared_ptr<StatusView> view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});

private:
    static void reset() {
        setStatusItemManager(nullptr);
        currentStatusStyle() = statusStyle::spartan;
        statusItemOrigin() = {};
    }
};

}  // namespace vxtest
