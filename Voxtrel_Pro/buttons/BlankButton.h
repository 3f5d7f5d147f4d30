// The image button: an image (and, for the momentary-change type, an alternate image shown
// while it is pressed) or an attributed title, sending its action to its target when a press
// is released inside it. The containers' action and subtitle buttons are ones. Main queue only.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

class BlankButton : public appkit::View {
public:
    // The platform's button types and image scalings, by their raw values.
    static constexpr int kMomentaryPushInButton = 7;
    static constexpr int kMomentaryChangeButton = 5;
    static constexpr int kImageScaleProportionallyDown = 0;
    static constexpr int kImageScaleAxesIndependently = 1;

    explicit BlankButton(const appkit::Rect& frame = {});

    const std::shared_ptr<appkit::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<appkit::Image> image);
    const std::shared_ptr<appkit::Image>& alternateImage() const { return alternateImage_; }
    void setAlternateImage(std::shared_ptr<appkit::Image> image);
    const appkit::AttributedString& attributedTitle() const { return attributedTitle_; }
    void setAttributedTitle(appkit::AttributedString title);
    int buttonType() const { return buttonType_; }
    void setButtonType(int type) { buttonType_ = type; }
    int imageScaling() const { return imageScaling_; }
    void setImageScaling(int scaling);

    // What a click sends: the action, to the target while it exists.
    QPointer<QObject> target;
    std::function<void(QObject& target, BlankButton& sender)> action;
    template <class Target>
    void setTargetAction(Target* to, void (Target::*method)(BlankButton* sender)) {
        target = to;
        action = [method](QObject& t, BlankButton& sender) { (static_cast<Target&>(t).*method)(&sender); };
    }
    // Sends the action as a click does.
    void performClick();
    // sendActionOn: left mouse-down: the action goes at the press (a button that opens a menu),
    // not at the release.
    bool sendsActionOnMouseDown = false;

    bool isHighlighted() const { return highlighted_; }
    // The image's size, or the title's on one line when there is no image.
    void sizeToFit();

protected:
    void mouseDown(const appkit::Event& event) override;
    void mouseUp(const appkit::Event& event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<appkit::Image> image_;
    std::shared_ptr<appkit::Image> alternateImage_;
    appkit::AttributedString attributedTitle_;
    int buttonType_ = kMomentaryPushInButton;
    int imageScaling_ = kImageScaleProportionallyDown;
    bool highlighted_ = false;
    bool releasedInside_ = false;
};
