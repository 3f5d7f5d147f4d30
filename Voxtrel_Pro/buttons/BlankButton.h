// BlankButton: the small borderless button of every glyph or caption of the window (a chain
// row's bypass mini-button, latency read-out and add button, the containers' action buttons
// and subtitles, the global bypass and buffer buttons, the gear and title buttons). It is a
// shortcut button, so a key shortcut or MIDI message can fire it. It highlights while the
// mouse is over it, by swapping in its alternate image or by re-colouring its title, shows an
// optional tooltip after a delay, and can hand its click to the chain row it belongs to, which
// then opens its menu. Main thread only.
#pragma once

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

#include "model/CustomButton.h"
#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Image.h"
#include "shortcuts/ShortcutButton.h"

class BlankButton : public ShortCutButton {
public:
    // Borderless, type 5 (the alternate image while pressed), images filling the bounds.
    explicit BlankButton(const appkit::Rect& frame);
    // The same with an empty frame; it also unhighlights on any left mouse-up or left drag in
    // the application.
    BlankButton();
    ~BlankButton() override;

    // Title colours when not highlighted and when highlighted; owners re-tint them when the
    // theme changes.
    QColor normalTint;
    QColor highlightedTint;
    // When set, a mouse-up opens the menu of associatedTableButton instead of clicking.
    bool overrideMouseUp = false;
    // The chain row this button belongs to.
    std::weak_ptr<CustomButton> associatedTableButton;
    // When false, the button never highlights.
    bool isHighlightable = true;
    // The application-wide mouse-up monitor of a button made without arguments.
    std::optional<appkit::EventMonitorToken> mouseUpEvent;
    // The area over which the button follows the mouse: its bounds, redone when its size
    // changes. Qt's enter and leave events cover it; nothing else is kept.
    std::optional<appkit::Rect> thisTrackingArea;
    // The image before the first highlight, and the alternate image at the last one.
    std::shared_ptr<appkit::Image> originalImage;
    std::shared_ptr<appkit::Image> originalAlternate;
    // True from the mouse leaving, a mouse-up or a menu opening until the mouse comes back; a
    // pending tooltip is not shown meanwhile.
    bool mouseLeftView = false;
    // The tooltip's text, asked for when the tooltip shows; none shows no tooltip.
    std::function<appkit::AttributedString()> customToolTip;
    // Seconds between the mouse coming in and the tooltip.
    double customToolTipPresentationDelay = 1.0;
    bool _isHighlighted = false;

    // The action the button sends (its target's selector).
    void setCustomSelector(Action action) { setAction(std::move(action)); }

    virtual void unhighlight();
    virtual void highlight();
    // Re-colours a title-only button for its state, then marks it for redrawing.
    void setNeedsDisplay() override;
    void setFrameSize(const appkit::Size& size) override;
    void updateTrackingAreas();

protected:
    // With a menu attached, the action at once; then the button unhighlights.
    void mouseDown(const appkit::Event& event) override;
    // The associated row's menu (overrideMouseUp) or the action; never the shortcut popover.
    void mouseUp(const appkit::Event& event) override;
    void willOpenMenu(QMenu& menu) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setUp();
    // The title in the colour, when there is a title and no image.
    void recolourTitle(const QColor& colour);

    unsigned entries_ = 0;  // mouse entries so far; a tooltip belongs to one of them
};
