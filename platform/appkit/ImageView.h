// The platform's image view: a view that draws one image into its bounds, at its own alpha.
// Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

namespace appkit {

class ImageView : public View {
public:
    // The platform's image scalings, by their raw values.
    static constexpr int kImageScaleProportionallyDown = 0;
    static constexpr int kImageScaleAxesIndependently = 1;

    explicit ImageView(const Rect& frame = {});

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    int imageScaling() const { return imageScaling_; }
    void setImageScaling(int scaling);
    // 1 is opaque.
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);
    // Takes the image's size (in points); nothing without an image.
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Image> image_;
    int imageScaling_ = kImageScaleProportionallyDown;
    double alphaValue_ = 1;
};

}  // namespace appkit
