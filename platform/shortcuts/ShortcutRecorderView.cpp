/*
 * Lets the user record a key combination by turning key presses into a stored value while a
 * recording flag is set. Every start and stop passes through setRecording, which pairs one suspend
 * of the shared shortcut monitor with one resume. Key presses are filtered in steps, and those
 * that end recording go through finish, which stops first and then calls back. The painted text
 * and the accessible name come from the same function.
 */
#include "platform/shortcuts/ShortcutRecorderView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/appkit/Accessibility.h"
#include "platform/foundation/Localized.h"
#include "platform/shortcuts/GlobalShortcutMonitor.h"
#include "platform/shortcuts/ShortcutValidator.h"

namespace shortcuts {

ShortcutRecorderView::ShortcutRecorderView(QWidget* parent)
    : QWidget(parent), validator_(&ShortcutValidator::shared()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A click toggles recording, as a button's would; it reads as what it shows.
    appkit::setAccessibilityRole(*this, QAccessible::Button);
    setAccessibleName(text());
}

ShortcutRecorderView::~ShortcutRecorderView() {
    // Gives back the suspension this view still holds; otherwise the monitor's count would never
    // return to zero. No callback runs.
    if (recording_) GlobalShortcutMonitor::shared().resume();
}

void ShortcutRecorderView::setRecording(bool recording) {
    // A request to record in a disabled view is treated as a request to stop.
    if (recording && !isEnabled()) recording = false;
    // Keeps suspend and resume paired, so focus loss, hiding and finish may each ask to stop
    // without lifting the suspension twice.
    if (recording == recording_) return;
    recording_ = recording;
    if (recording_) {
        // Suspending comes before taking the focus. If another recorder is recording, it stops as
        // it loses the focus, and the count goes 1, 2, 1 without reaching zero in between.
        GlobalShortcutMonitor::shared().suspend();
        setFocus(Qt::OtherFocusReason);
    } else {
        GlobalShortcutMonitor::shared().resume();
    }
    showChange();
}

void ShortcutRecorderView::setShortcutValue(std::optional<KeyCombination> value) {
    value_ = value;
    showChange();
}

void ShortcutRecorderView::showChange() {
    // The name is set only when it differs, so a plain repaint does not announce a change to
    // assistive software.
    if (const QString shown = text(); accessibleName() != shown) setAccessibleName(shown);
    update();
}

void ShortcutRecorderView::setShortcutValidator(ShortcutValidator* validator) {
    validator_ = validator ? validator : &ShortcutValidator::shared();
}

// At least 17 pixels high: a font height of 12 gives 17, one of 16 gives 20.
QSize ShortcutRecorderView::sizeHint() const { return {150, std::max(17, fontMetrics().height() + 4)}; }

bool ShortcutRecorderView::event(QEvent* event) {
    if (recording_) {
        // Nothing else takes a key while the view records: not the application's own
        // shortcuts, not focus changes by Tab.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Called directly because QWidget::event would use Tab and Backtab to move the focus.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void ShortcutRecorderView::keyPressEvent(QKeyEvent* event) {
    if (!recording_) return QWidget::keyPressEvent(event);
    event->accept();
    const auto key = static_cast<Qt::Key>(event->key());
    // A modifier alone records nothing; its flag arrives with the next key.
    if (appkit::isModifierKey(key)) return;
    const std::uint64_t flags = appkit::modifierFlagsForQt(event->modifiers()) & kSignificantModifierFlags;
    // Only the bare key cancels. Escape with a modifier goes on and can be recorded, as can
    // Backspace and Delete below.
    if (flags == 0 && key == Qt::Key_Escape) return finish(cancelCallback);
    if (flags == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        value_.reset();
        return finish(shortcutValueChange);
    }
    const auto code = appkit::keyCodeForQtKey(key);
    if (!code) return;
    const KeyCombination combination{*code, flags};
    // A bare letter is ignored and recording goes on, while F5 alone passes on to the validator.
    if (flags == 0 && !isFunctionKey(*code)) return;
    // A rejected combination leaves the old value in place and the view still recording, so the
    // user can try another.
    if (!validator_->isShortcutValid(combination)) return;
    value_ = combination;
    finish(shortcutValueChange);
}

void ShortcutRecorderView::finish(Callback& callback) {
    // Recording ends before the callback, so the callback finds this view's suspension already
    // lifted.
    setRecording(false);
    // The callback may remove itself or end the view: it runs from a copy, and nothing here
    // touches the view after it.
    if (auto run = callback) run(*this);
}

void ShortcutRecorderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(event);
    event->accept();
    setRecording(!recording_);
}

void ShortcutRecorderView::focusOutEvent(QFocusEvent* event) {
    // Recording in a view the user has left would keep every global shortcut suspended.
    setRecording(false);
    QWidget::focusOutEvent(event);
}

void ShortcutRecorderView::hideEvent(QHideEvent* event) {
    setRecording(false);
    QWidget::hideEvent(event);
}

void ShortcutRecorderView::changeEvent(QEvent* event) {
    // Qt also sends this event when a parent is disabled, so recording stops then too.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) setRecording(false);
    QWidget::changeEvent(event);
}

QString ShortcutRecorderView::text() const {
    // While recording, the prompt takes the place of an existing value, which shows again after a
    // cancel.
    if (value_ && !recording_) return QString::fromStdString(value_->description());
    if (recording_) return QString::fromStdString(fnd::localized("Type Shortcut", "Shortcut recorder: recording"));
    return QString::fromStdString(fnd::localized("Record Shortcut", "Shortcut recorder: empty"));
}

void ShortcutRecorderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel pen on whole pixels: a width of 150 gives edges
    // at 0.5 and 149.5.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = frame.height() / 2;
    const QPalette& colours = palette();
    painter.setPen(QPen(recording_ ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid), 1));
    painter.setBrush(colours.color(QPalette::Base));
    painter.drawRoundedRect(frame, radius, radius);
    const bool placeholder = !value_ || recording_;
    painter.setPen(colours.color(isEnabled() && !placeholder ? QPalette::Text : QPalette::PlaceholderText));
    // Long text is shortened to leave four pixels of the width free.
    painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
}

}  // namespace shortcuts
