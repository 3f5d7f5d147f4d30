/*
 * Runs a small button's hover, tooltip and click behaviour. Mouse entry highlights it and may
 * start a delayed tooltip; leaving, pressing or, for some buttons, a mouse-up elsewhere takes the
 * highlight away. The highlight flag, the saved images and the two tints are shared by these
 * paths, so highlight and unhighlight have to stay mirror images of each other. Delayed and
 * application-wide callbacks hold only a guarded pointer, since they can run after the button is
 * gone.
 */
#include "buttons/BlankButton.h"

#include <QEnterEvent>
#include <QPointer>

#include <string>
#include <utility>

#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Dispatch.h"
#include "themes/ThemeModel.h"
#include "themes/ToolTipPopOver.h"

BlankButton::BlankButton(const appkit::Rect& frame) : ShortCutButton(frame) { setUp(); }

BlankButton::BlankButton() : ShortCutButton(appkit::Rect{}) {
    setUp();
    QPointer<BlankButton> self(this);
    mouseUpEvent = appkit::addLocalMonitorForEvents(
        appkit::kEventMaskLeftMouseUp | appkit::kEventMaskLeftMouseDragged,
        [self](const appkit::Event& event) -> std::optional<appkit::Event> {
            // The event is handed back unchanged after this, so watching for releases and drags
            // does not keep them from their real receiver.
            if (self) self->unhighlight();
            return event;
        });
}

BlankButton::~BlankButton() {
    thisTrackingArea.reset();
    if (mouseUpEvent) appkit::removeMonitor(*mouseUpEvent);
}

void BlankButton::setUp() {
    normalTint = colourForKey("Main Container(s) Subtitle Font Colour: Normal");
    highlightedTint = colourForKey("Main Container(s) Subtitle Font Colour: Hover");
    setBordered(false);
    setButtonType(appkit::ButtonType::momentaryChange);
    setImageScaling(appkit::ImageScaling::axesIndependently);
    updateTrackingAreas();
}

void BlankButton::setFrameSize(const appkit::Size& size) {
    ShortCutButton::setFrameSize(size);
    updateTrackingAreas();
}

void BlankButton::updateTrackingAreas() { thisTrackingArea = bounds(); }

void BlankButton::enterEvent(QEnterEvent* event) {
    ShortCutButton::enterEvent(event);
    mouseLeftView = false;
    // Tells a stale timer from the current one. If the mouse enters (1), leaves and enters again
    // (2) within the delay, mouseLeftView is false once more when the first timer fires; only 1 !=
    // 2 stops it from showing the tooltip early.
    const unsigned entry = ++entries_;
    if (customToolTip) {
        QPointer<BlankButton> self(this);
        fnd::DispatchQueue::main().asyncAfter(customToolTipPresentationDelay, [self, entry] {
            // Only while the mouse stays in after this very entry.
            if (!self || self->mouseLeftView || self->entries_ != entry || !self->customToolTip) return;
            showToolTip(self->customToolTip(), self);
        });
    }
    if (appkit::currentEventType() == appkit::EventType::leftMouseUp) {
        unhighlight();
    } else {
        highlight();
    }
}

void BlankButton::leaveEvent(QEvent* event) {
    ShortCutButton::leaveEvent(event);
    mouseLeftView = true;
    unhighlight();
    closeSharedToolTip();
}

void BlankButton::willOpenMenu(QMenu&) {
    mouseLeftView = true;
    closeSharedToolTip();
}

void BlankButton::mouseDown(const appkit::Event& event) {
    // The platform's click, not a subclass's.
    if (menu()) {
        appkit::Button::performClick();
    } else {
        ShortCutButton::mouseDown(event);
    }
    unhighlight();
}

void BlankButton::mouseUp(const appkit::Event&) {
    mouseLeftView = true;
    if (!overrideMouseUp) return appkit::Button::performClick();
    if (auto row = associatedTableButton.lock()) row->openMenu(this);
}

void BlankButton::highlight() {
    if (!isHighlightable) return;
    // Saved once only: a second highlight in a row finds the alternate as the current image and
    // would otherwise save that as the original.
    if (!originalImage) originalImage = image();
    if (auto alternate = alternateImage()) {
        originalAlternate = alternate;
        setImage(alternate);
    }
    _isHighlighted = true;
    recolourTitle(highlightedTint);
}

void BlankButton::unhighlight() {
    // Calls arrive for buttons that were never highlighted, for example from the mouse monitor.
    // Without this return they would set an originalImage that was never saved and lose the glyph.
    if (!_isHighlighted || !isHighlightable) return;
    _isHighlighted = false;
    if (alternateImage()) {
        setAlternateImage(originalAlternate);
        setImage(originalImage);
    }
    recolourTitle(normalTint);
}

void BlankButton::setNeedsDisplay() {
    recolourTitle(_isHighlighted ? highlightedTint : normalTint);
    ShortCutButton::setNeedsDisplay();
}

void BlankButton::recolourTitle(const QColor& colour) {
    if (title().empty() || image()) return;
    appkit::AttributedString recoloured = attributedTitle();
    recoloured.foregroundColor = appkit::colorFromQt(colour);
    setAttributedTitle(std::move(recoloured));
}
