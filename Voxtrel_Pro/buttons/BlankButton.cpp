#include "buttons/BlankButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/appkit/QtAttributedString.h"

BlankButton::BlankButton(const appkit::Rect& frame) : View(frame) {}

void BlankButton::setImage(std::shared_ptr<appkit::Image> image) {
    image_ = std::move(image);
    update();
}

void BlankButton::setAlternateImage(std::shared_ptr<appkit::Image> image) {
    alternateImage_ = std::move(image);
    update();
}

void BlankButton::setAttributedTitle(appkit::AttributedString title) {
    attributedTitle_ = std::move(title);
    update();
}

void BlankButton::setImageScaling(int scaling) {
    imageScaling_ = scaling;
    update();
}

void BlankButton::performClick() {
    // Nothing of the button is touched after the action: the target may drop it meanwhile.
    // A copy: the action may set another one.
    const auto send = action;
    if (target && send) send(*target, *this);
}

void BlankButton::sizeToFit() {
    if (image_ && !image_->isEmpty()) {
        setFrameSize({image_->size().width(), image_->size().height()});
    } else {
        const QSize size = appkit::fittedSize(attributedTitle_, font());
        setFrameSize({static_cast<double>(size.width()), static_cast<double>(size.height())});
    }
}

void BlankButton::mouseDown(const appkit::Event&) {
    highlighted_ = true;
    update();
    if (sendsActionOnMouseDown) performClick();
}

void BlankButton::mouseReleaseEvent(QMouseEvent* event) {
    releasedInside_ = rect().contains(event->position().toPoint());
    View::mouseReleaseEvent(event);
}

void BlankButton::mouseUp(const appkit::Event&) {
    highlighted_ = false;
    update();
    if (releasedInside_ && !sendsActionOnMouseDown) performClick();
}

void BlankButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool alternate = highlighted_ && buttonType_ == kMomentaryChangeButton && alternateImage_;
    const auto& shown = alternate ? alternateImage_ : image_;
    if (shown && !shown->isEmpty()) {
        QRectF target = rect();
        if (imageScaling_ != kImageScaleAxesIndependently) {
            // Its own size, scaled down to fit when larger, centred.
            const QSizeF natural = shown->size();
            const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
            const QSizeF size = natural * scale;
            target = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        }
        painter.drawImage(target, shown->image());
    }
    if (!attributedTitle_.string.empty()) {
        appkit::drawAttributedString(painter, attributedTitle_, rect(), font(), palette().color(QPalette::ButtonText));
    }
}
