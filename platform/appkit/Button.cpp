/*
 * Draws a button from an image, a title and an optional bezel, and brings its different presses
 * together in one action call. The setters store what to show and ask for a redraw, and paintEvent
 * reads that state afresh. Mouse presses go through mouseDown and mouseUp, which share the
 * tracking_ flag, while the key shortcut and assistive software go through performClick; both ways
 * end in sendAction. The action may destroy the button, so it has to be the last thing each path
 * does with its members.
 */
#include "platform/appkit/Button.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUtf8StringView>

#include <algorithm>
#include <utility>

#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtAttributedString.h"

namespace appkit {

namespace {

// What a bezel adds around the content when the button is bordered.
constexpr int kBezelWidth = 12;
constexpr int kBezelHeight = 6;

// The rectangle the image takes in the bounds.
QRectF imageRect(const QSizeF& imageSize, const QRectF& bounds, ImageScaling scaling) {
    QSizeF size = imageSize;
    switch (scaling) {
    case ImageScaling::axesIndependently: return bounds;
    case ImageScaling::none: break;
    // Shrinks but does not enlarge: in 40 by 40 bounds a 20 by 10 image keeps its size, while a
    // 100 by 50 one falls through and becomes 40 by 20.
    case ImageScaling::proportionallyDown:
        if (size.width() <= bounds.width() && size.height() <= bounds.height()) break;
        [[fallthrough]];
    case ImageScaling::proportionallyUpOrDown: size.scale(bounds.size(), Qt::KeepAspectRatio); break;
    }
    // Centred even when larger than the bounds: an unscaled image 60 wide in bounds 40 wide starts
    // at -10.
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
            size.height()};
}

// A template image is a shape: it is drawn in the text colour.
QImage drawable(const Image& image, const QImage& pixels, const QColor& templateColour) {
    if (!image.isTemplate()) return pixels;
    QImage tinted = pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    // SourceIn keeps the alpha already in the picture and replaces only its colour, hence the
    // conversion to a format with alpha. Painting detaches the copy, so the caller's pixels stay
    // as they were.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), templateColour);
    return tinted;
}

// The key of a key equivalent's character: the control characters by their keys, any other
// text as typed.
QKeySequence keySequenceFor(const std::string& key) {
    if (key == "\x1b") return QKeySequence(Qt::Key_Escape);
    if (key == "\r") return QKeySequence(Qt::Key_Return);
    return QKeySequence(QString::fromStdString(key));
}

}  // namespace

Button::Button(const Rect& frame) : Button(frame, nullptr) {}

Button::Button(const Rect& frame, ViewHolder* holder) : View(frame, holder) {
    setAttribute(Qt::WA_Hover, false);
    // A declared role is what makes the accessibility factory answer for this widget. A later call
    // may replace it; with CheckBox the button offers toggle besides press.
    setAccessibilityRole(*this, QAccessible::Button);
}

Button::~Button() = default;

// False means that no action is set, so nothing ran.
bool Button::sendAction() {
    if (!action_) return false;
    // The action may replace itself or end the button: it runs from a copy.
    const Action action = action_;
    action(*this);
    return true;
}

void Button::performClick() { sendAction(); }

void Button::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    redrawIfShown();
}

void Button::setAlternateImage(std::shared_ptr<Image> image) {
    alternateImage_ = std::move(image);
    redrawIfShown();
}

void Button::setImageScaling(ImageScaling scaling) {
    imageScaling_ = scaling;
    redrawIfShown();
}

// Replaces the whole attributed title, so a font, colour or paragraph style given earlier is
// dropped.
void Button::setTitle(const std::string& title) { setAttributedTitle(AttributedString{title, {}, {}, {}}); }

const AttributedString& Button::attributedTitle() const {
    static const AttributedString none;
    return attributedTitle_ ? *attributedTitle_ : none;
}

void Button::setAttributedTitle(AttributedString title) {
    if (attributedTitle_) {
        *attributedTitle_ = std::move(title);
    } else if (title != AttributedString{}) {
        // Storage is made only for the first title that isn't empty; after that it is reused, even
        // when the title is emptied again.
        attributedTitle_ = std::make_unique<AttributedString>(std::move(title));
    }
    redrawIfShown();
}

void Button::setBordered(bool bordered) {
    bordered_ = bordered;
    redrawIfShown();
}

QMenu* Button::menu() const { return menu_; }

void Button::setMenu(QMenu* menu) { menu_ = menu; }

void Button::setKeyEquivalent(std::string key) {
    keyEquivalent_ = std::move(key);
    // The old shortcut goes first: two live ones with the same key in one window would be
    // ambiguous to Qt, which then doesn't emit activated. An empty key just removes the shortcut.
    delete keyShortcut_;
    keyShortcut_ = nullptr;
    if (keyEquivalent_.empty()) return;
    // A window shortcut: it works however small the button is and wherever the focus is.
    keyShortcut_ = new QShortcut(keySequenceFor(keyEquivalent_), this);
    keyShortcut_->setContext(Qt::WindowShortcut);
    QObject::connect(keyShortcut_, &QShortcut::activated, this, [this] { performClick(); });
}

void Button::setAlphaValue(double alpha) {
    alphaValue_ = std::clamp(alpha, 0.0, 1.0);
    // An opaque button needs no effect, and most buttons are opaque.
    if (alphaValue_ >= 1.0) {
        // Qt deletes the installed effect here, so a later lower alpha makes a new one.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alphaValue_);
}

void Button::sizeToFit() {
    QSizeF content;
    if (image_ && !image_->isEmpty()) content = image_->size();
    // Image and title share one centre, so the larger extent counts, not the sum: a 20 by 16 image
    // with a 50 by 14 title needs 50 by 16, and 62 by 22 with the bezel.
    if (!title().empty()) content = content.expandedTo(QSizeF(fitted_(*attributedTitle_, font())));
    if (bordered_) content += QSizeF(kBezelWidth, kBezelHeight);
    setFrameSize({content.width(), content.height()});
}

std::string Button::accessibilityLabel() const {
    return (accessibleName_.isEmpty() ? accessibleName() : accessibleName_).toStdString();
}

// Follows the same fallback as accessibilityLabel, the held name before Qt's, but compares without
// building a string.
bool Button::hasAccessibilityLabel(std::string_view label) const {
    const QUtf8StringView text(label.data(), static_cast<qsizetype>(label.size()));
    return accessibleName_.isEmpty() ? QAnyStringView::equal(accessibleName(), text)
                                     : QAnyStringView::equal(accessibleName_, text);
}

void Button::setAccessibilityLabel(const std::string& label) {
    setAccessibilityText(QAccessible::Name, QString::fromStdString(label));
}

const QString& Button::accessibilityText(QAccessible::Text kind) const {
    return kind == QAccessible::Description ? accessibleDescription_ : accessibleName_;
}

void Button::setAccessibilityText(QAccessible::Text kind, const QString& text) {
    const bool description = kind == QAccessible::Description;
    QString& held = description ? accessibleDescription_ : accessibleName_;
    if (held == text) return;
    held = text;
    // Qt's own copy stays untouched: the view's interface reads the held text, so software that
    // starts listening later reads it as it is, and one that listens hears each change.
    if (!QAccessible::isActive()) return;
    QAccessibleEvent changed(this, description ? QAccessible::DescriptionChanged : QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

bool Button::accessibilityPerformPress() {
    performClick();
    return true;
}

void Button::mouseDown(const Event&) {
    tracking_ = true;
    update();
    if (sendActionOn_ & kEventMaskLeftMouseDown) sendAction();
}

void Button::mouseUp(const Event& event) {
    if (!tracking_) return View::mouseUp(event);
    // Cleared before the action runs, so a repaint during the action no longer shows the button
    // pressed.
    tracking_ = false;
    update();
    // Releasing outside the button cancels the click, but an action already sent on mouse down
    // stands.
    if (releasedInside_ && (sendActionOn_ & kEventMaskLeftMouseUp)) sendAction();
}

void Button::willOpenMenu(QMenu&) {}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    // Recorded before the base class handles the release, so that a mouseUp called from there
    // finds the current value.
    releasedInside_ = rect().contains(event->position().toPoint());
    View::mouseReleaseEvent(event);
}

void Button::contextMenuEvent(QContextMenuEvent* event) {
    // An ignored event is passed on by Qt to the parent widget, which may have a menu of its own.
    if (!menu_ || menu_->isEmpty()) return event->ignore();
    event->accept();
    willOpenMenu(*menu_);
    // Checked again because willOpenMenu is a hook that may change the button's menu.
    if (menu_) menu_->popup(event->globalPos());
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (bordered_) {
        QStyleOptionButton option;
        option.initFrom(this);
        if (tracking_) option.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    }
    const bool alternate = tracking_ && buttonType_ == ButtonType::momentaryChange && alternateImage_;
    const auto& shown = alternate ? alternateImage_ : image_;
    // Only the enabled state picks the colour group, so the text looks the same in an inactive
    // window.
    const QColor textColour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    if (shown && !shown->isEmpty()) {
        // Pixels made for this screen's ratio: a glyph the painter scales at a higher ratio blurs.
        const QRectF at = imageRect(shown->size(), bounds, imageScaling_);
        const QImage& pixels = imageCache_.image(shown->image(), at.size(), devicePixelRatioF());
        // Tinting comes after the cache, so the cached pixels hold for the enabled and the
        // disabled colour alike.
        painter.drawImage(at, drawable(*shown, pixels, textColour));
    }
    if (!title().empty()) {
        const QSizeF text = QSizeF(fitted_(*attributedTitle_, font()));
        const QRectF where(bounds.center().x() - text.width() / 2, bounds.center().y() - text.height() / 2,
                           text.width(), text.height());
        drawAttributedString(painter, *attributedTitle_, where, font(), textColour);
    }
}

}  // namespace appkit
