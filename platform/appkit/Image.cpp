#include "platform/appkit/Image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace appkit {

namespace {

// Qt's own PNG reader, asked directly: left to find a reader itself, Qt first asks every image
// plug-in installed whether it reads PNG, loading each one (and the libraries it needs) on the
// way, though none does. The same reader decodes the same pixels either way.
QImage decodePNG(const fnd::Data& bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

Image::Image(const QImage& image) : image_(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

// The pixels are shared until one side draws into them (Qt copies on write).
std::shared_ptr<Image> Image::copy() const { return std::make_shared<Image>(*this); }

std::shared_ptr<Image> Image::named(const std::string& name) {
    // Keyed by the main bundle and the name, so a different main bundle (tests install one) gets
    // its own images; a bundle once installed is never freed, so its address names it for good.
    // Misses are kept too, so a missing image is reported once, not at every redraw. Rows ask for
    // their glyphs each time they are set up: the key is built without any path arithmetic.
    static std::mutex mutex;
    static auto* images = new std::map<std::pair<const fnd::Bundle*, std::string>, std::shared_ptr<Image>, std::less<>>;
    const fnd::Bundle& bundle = fnd::Bundle::main();
    std::lock_guard lock(mutex);
    auto key = std::make_pair(&bundle, name);
    if (const auto it = images->find(key); it != images->end()) return it->second;
    const std::string path = (bundle.resourcePath() / (name + ".png")).string();
    std::shared_ptr<Image> image;
    // Read through the file system's own bytes: the bundle may lie under a path that is no UTF-8,
    // which a QString cannot carry.
    const auto bytes = fnd::readFile(path);
    QImage loaded;
    if (bytes) loaded = decodePNG(*bytes);
    if (!loaded.isNull()) {
        image = std::make_shared<Image>(loaded);
    } else {
        fnd::printLine("No image named \"" + name + "\" could be read from the application bundle.");
    }
    images->emplace(std::move(key), image);
    return image;
}

QImage scaledForDevice(const QImage& source, QSizeF points, qreal ratio) {
    const QSize pixels(std::max(1, static_cast<int>(std::lround(points.width() * ratio))),
                       std::max(1, static_cast<int>(std::lround(points.height() * ratio))));
    QImage scaled = source.size() == pixels ? source : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

const QImage& ScaledImageCache::image(const QImage& source, QSizeF points, qreal ratio) {
    if (source.isNull() || points.isEmpty()) {
        scaled_ = QImage();
        sourceKey_ = 0;
        return scaled_;
    }
    if (source.cacheKey() != sourceKey_ || points != points_ || ratio != ratio_) {
        scaled_ = scaledForDevice(source, points, ratio);
        sourceKey_ = source.cacheKey();
        points_ = points;
        ratio_ = ratio;
    }
    return scaled_;
}

}  // namespace appkit
