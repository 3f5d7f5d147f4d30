// An image as the application draws it: pixels in premultiplied ARGB and a template flag (a
// template image is a shape whose colour the drawer chooses). Images of the application bundle
// are shared: Image::named gives every caller the same instance, so a flag set on it is seen
// by all. Main queue only.
#pragma once

#include <QImage>
#include <QSizeF>
#include <memory>
#include <string>

namespace appkit {

class Image {
public:
    Image() = default;  // empty: no pixels
    explicit Image(const QImage& image);

    const QImage& image() const { return image_; }
    // For drawing into the image.
    QImage& image() { return image_; }
    bool isEmpty() const { return image_.isNull(); }
    // In points.
    QSizeF size() const { return image_.deviceIndependentSize(); }

    bool isTemplate() const { return isTemplate_; }
    void setTemplate(bool isTemplate) { isTemplate_ = isTemplate; }

    // A new instance with the same pixels and flag.
    std::shared_ptr<Image> copy() const;

    // The bundle's image "<name>.png" from its resources, loaded once and shared; none when the
    // bundle has no readable image of that name (reported once per name).
    static std::shared_ptr<Image> named(const std::string& name);

private:
    QImage image_;
    bool isTemplate_ = false;
};

// The image's pixels for drawing at `points` on a device of `ratio` pixels per point: points ×
// ratio pixels (rounded), smoothly scaled, carrying the ratio, so a painter draws them 1:1.
QImage scaledForDevice(const QImage& source, QSizeF points, qreal ratio);

// The last image scaled for a device, made again only when the source's pixels, the size or the
// ratio change (a window moved to another screen). Main queue only.
class ScaledImageCache {
public:
    const QImage& image(const QImage& source, QSizeF points, qreal ratio);

private:
    qint64 sourceKey_ = 0;
    QSizeF points_;
    qreal ratio_ = 0;
    QImage scaled_;
};

}  // namespace appkit
