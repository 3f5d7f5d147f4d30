#include "platform/appkit/TextField.h"

#include <QPainter>

#include "platform/appkit/QtAttributedString.h"

namespace appkit {

TextField::TextField(const Rect& frame) : View(frame) {}

void TextField::setAttributedStringValue(AttributedString value) {
    value_ = std::move(value);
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
