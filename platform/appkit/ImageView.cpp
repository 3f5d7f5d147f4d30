/*
 * Setters store the new value and call update(), and paintEvent reads image, scaling and alpha
 * when it runs. The image is shared with its other holders, so pixels changed through it need
 * their own update() here.
 */
#include "platform/appkit/ImageView.h"

#include <QPainter>
#include <algorithm>

namespace appkit {

ImageView::ImageView(const Rect& frame) : View(frame) {}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    update();
}

void ImageView::setImageScaling(int scaling) {
    imageScaling_ = scaling;
    update();
}

void ImageView::setAlphaValue(double alpha) {
    alphaValue_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

void ImageView::sizeToFit() {
    if (!image_ || image_->isEmpty()) return;
    setFrameSize({image_->size().width(), image_->size().height()});
}

void ImageView::paintEvent(QPaintEvent*) {
    if (!image_ || image_->isEmpty()) return;
    QPainter painter(this);
    painter.setOpacity(alphaValue_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target = rect();
    if (imageScaling_ != kImageScaleAxesIndependently) {
        // Shrunk to fit with its proportions kept, never enlarged, centred.
        const QSizeF size = image_->size().scaled(target.size(), Qt::KeepAspectRatio);
        // Comparing widths is enough, since the proportions are kept. A 100×50 image in a 40×40
        // view scales to 40×20 and lands at (0, 10); in a 200×200 view it would grow to 200×100,
        // so it stays 100×50.
        const QSizeF drawn = size.width() < image_->size().width() ? size : image_->size();
        target = QRectF(target.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    }
    painter.drawImage(target, image_->image());
}

}  // namespace appkit
