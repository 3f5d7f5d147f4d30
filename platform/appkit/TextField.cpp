/*
 * Draws an attributed string as a label and keeps its accessible name equal to the plain text.
 * Changing the value repaints but does not resize, so a caller that wants a fitting frame calls
 * sizeToFit afterwards.
 */
#include "platform/appkit/TextField.h"

#include <QPainter>

#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtAttributedString.h"

namespace appkit {

TextField::TextField(const Rect& frame) : View(frame) { setAccessibilityRole(*this, QAccessible::StaticText); }

void TextField::setAttributedStringValue(AttributedString value) {
    value_ = std::move(value);
    // Read as the text it shows.
    const QString name = QString::fromStdString(value_.string);
    if (accessibleName() != name) setAccessibleName(name);
    // Repaints even when the name is unchanged, since the attributes may differ.
    update();
}

void TextField::sizeToFit() {
    const QSize size = fittedSize(value_, font());
    setFrameSize({static_cast<double>(size.width()), static_cast<double>(size.height())});
}

void TextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawAttributedString(painter, value_, rect(), font(), palette().color(QPalette::WindowText));
}

}  // namespace appkit
