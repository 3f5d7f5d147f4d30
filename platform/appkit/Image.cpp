#include "platform/appkit/Image.h"

#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace appkit {

Image::Image(const QImage& image) : image_(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

// The pixels are shared until one side draws into them (Qt copies on write).
std::shared_ptr<Image> Image::copy() const { return std::make_shared<Image>(*this); }

std::shared_ptr<Image> Image::named(const std::string& name) {
    // Keyed by file, so a different main bundle (tests install one) gets its own images;
    // misses are kept too, so a missing image is reported once, not at every redraw.
    static std::mutex mutex;
    static auto* images = new std::map<std::string, std::shared_ptr<Image>>;
    const std::string path = (fnd::Bundle::main().resourcePath() / (name + ".png")).string();
    std::lock_guard lock(mutex);
    if (const auto it = images->find(path); it != images->end()) return it->second;
    std::shared_ptr<Image> image;
    if (const QImage loaded(QString::fromStdString(path), "PNG"); !loaded.isNull()) {
        image = std::make_shared<Image>(loaded);
    } else {
        fnd::printLine("No image named \"" + name + "\" could be read from the application bundle.");
    }
    (*images)[path] = image;
    return image;
}

}  // namespace appkit
