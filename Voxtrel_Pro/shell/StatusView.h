// The view of the status item: a 16 × 16 icon, optionally followed by a one- or two-line title
// of the preset's name, the sample rate and the output level, on the status bar's background
// (highlighted while the item counts as pressed). Monochrome icons are tinted to suit the bar,
// the coloured ones drawn as they are; while the main window hangs under the item the title
// keeps its width. The view renders into images: the tray shows its icon area (a tray slot is
// square) and gets the title as its tooltip. Main queue only.
#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "shell/StatusStyle.h"

class QPainter;

// The bundle's image of that name; when the bundle has none (a missing or unreadable file), a
// glyph drawn here, reported once, so the status item never goes without an icon.
std::shared_ptr<appkit::Image> statusIconNamed(const std::string& name);

// The appearance names the dark test matches against.
inline constexpr const char* kAppearanceAqua = "NSAppearanceNameAqua";
inline constexpr const char* kAppearanceDarkAqua = "NSAppearanceNameDarkAqua";

class StatusView final : public appkit::StatusBarItemView, public std::enable_shared_from_this<StatusView> {
public:
    // The text of the title: it only holds and measures the text, which the status view draws
    // itself, and never takes a click. One line per line feed, never wrapped.
    class myTextView {
    public:
        // No view is ever hit.
        const void* hitTest(const fnd::Point&) const { return nullptr; }
        // The text with its font and colour.
        appkit::AttributedString attributedString() const;
        // The rectangle the laid-out text uses: its lines and the line-fragment padding at both
        // ends of them.
        QSizeF usedRect() const;

        fnd::Rect frame;
        std::string string;
        appkit::Font font = appkit::Font::systemFont(0);
        QColor textColor;
        // Unbounded width, the status bar's height.
        QSizeF textContainerSize;
    };

    // What the view runs and reads of the status item's manager, which hands it over (start-up's
    // services, a manager made or installed): the click handling both mouse-downs run
    // (handleStatusItemClick) and the title's parts (statusImageText). Until then a click does
    // nothing and the title has no parts.
    struct ManagerHandOver {
        std::function<void()> handleStatusItemClick;
        std::function<std::vector<statusTextView>()> statusImageText;
    };
    static ManagerHandOver& managerHandOver();

    // Made only in code, with a frame in points.
    explicit StatusView(const fnd::Rect& frame);

    std::shared_ptr<appkit::Image> icon;        // chosen by the manager or the animation
    // icon as drawn: resized to 16 × 16 points at each layout, with the pixels of the larger of
    // the tray's 44-pixel image and the screen's ratio
    std::shared_ptr<appkit::Image> iconToDraw;
    std::vector<std::string> darkThemes = {kAppearanceAqua, kAppearanceDarkAqua};
    // The title, made on first use (makeStatusTitleView).
    myTextView& title();
    std::vector<std::string> lastTitleComponents;  // the title's lines as last set
    bool highlightState = false;
    // When a menu last opened from the item, on the dispatch clock.
    double openingMenu;

    const fnd::Rect& frame() const { return frame_; }

    // Draws the bar's background (highlighted with highlightState), then the content.
    void drawRect(QPainter& painter, const fnd::Rect& dirtyRect);
    // Both run the manager's click handling, which reads the current event itself.
    void mouseDown(const appkit::Event& event) override;
    void rightMouseDown(const appkit::Event& event) override;
    // Sizes the view for its icon and title: 20 points without a title, else the title's
    // width + 20; as high as the status bar.
    void layoutStatusView();
    // The title anew from "Status Image Text": the preset's name, the sample rate and the
    // output level, one line, or two in smaller type.
    void updateTitle();
    void setHighlighted(bool flag);
    // The icon at x 2, centred, tinted unless it is a coloured icon; the title 8 points after it.
    void drawStatusContent(QPainter& painter);
    // Whether the status bar looks dark: the application palette's window colour.
    bool isDarkAppearance() const;
    // The font with monospaced digits; Qt offers no font features, so the font itself.
    static appkit::Font monospacedDigitFont(const appkit::Font& font);

    // Redraws over the frame: the icon area (at the pixel sizes trays use) and the title go to
    // statusItem when this view is its view, only when they changed.
    void setNeedsDisplay();
    // The whole view as drawn, at the pixel ratio.
    QImage renderedImage(double devicePixelRatio);
    // The tray's slot: the icon area of the view, centred in a square of the status bar's
    // thickness, at the pixel ratio (any: a tray's slot may be 20 pixels for 22 points).
    QImage renderedTrayImage(double devicePixelRatio);

private:
    void makeStatusTitleView();
    // The colour of the title and of the monochrome icons.
    QColor textColour() const;

    fnd::Rect frame_;
    std::unique_ptr<myTextView> title_;
    QImage lastTrayImage_;
    std::string lastToolTip_;
    double lastRatio_ = 0;  // the screen's ratio the tray images were made for
    bool shownOnce_ = false;
};
