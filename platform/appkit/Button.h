// The platform's push button on a view: target and action (one callable that gets the sender),
// a click, image and alternate image, an attributed title, the button type and bezel, an
// attached menu, an alpha value, and accessibility. The button handles press and release
// itself: the platform's mouse-down tracks a press, and the release inside sends the action
// when the button sends on left mouse-up (its default); a release that ends no tracked press,
// and every drag, goes on to the superview, where a table may start a drag. Subclasses that
// handle the mouse themselves override mouseDown and mouseUp. Main thread only.
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/appkit/View.h"

class QMenu;
class QShortcut;

namespace appkit {

// The platform's button types by number; 5 swaps in the alternate image while pressed.
enum class ButtonType {
    momentaryLight = 0,
    pushOnPushOff = 1,
    toggle = 2,
    switchButton = 3,
    radio = 4,
    momentaryChange = 5,
    onOff = 6,
    momentaryPushIn = 7,
};

// How an image is fitted into the button's bounds, by the platform's numbers.
enum class ImageScaling {
    proportionallyDown = 0,
    axesIndependently = 1,
    none = 2,
    proportionallyUpOrDown = 3,
};

class Button : public View {
public:
    // The target's action method: called with the button that sends it.
    using Action = std::function<void(Button& sender)>;

    explicit Button(const Rect& frame = {});
    // Made in the holder and held by it (View's).
    Button(const Rect& frame, ViewHolder* holder);
    ~Button() override;

    // An action that needs no target of its own (the callable holds what it needs).
    void setAction(Action action) {
        target_ = nullptr;
        action_ = std::move(action);
    }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Target and action: the target's method, called with the sender while the target exists.
    template <class Target, class Sender>
    void setTargetAction(Target* target, void (Target::*method)(Sender* sender)) {
        target_ = target;
        action_ = [weak = QPointer<QObject>(target), method](Button& sender) {
            if (weak) (static_cast<Target*>(weak.data())->*method)(dynamic_cast<Sender*>(&sender));
        };
    }
    QObject* target() const { return target_; }
    // Sends the action to its target with this button as sender; false without one.
    bool sendAction();
    // The mouse events of a tracked press that send the action: left mouse-down, left
    // mouse-up or both. Left mouse-up unless set.
    void sendActionOn(EventMask mask) { sendActionOn_ = mask; }
    // The click: the action, as a press released inside would send it.
    virtual void performClick();

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> alternateImage() const { return alternateImage_; }
    void setAlternateImage(std::shared_ptr<Image> image);
    ImageScaling imageScaling() const { return imageScaling_; }
    void setImageScaling(ImageScaling scaling);

    // The title's text; setting it drops the attributes of the title before.
    const std::string& title() const { return attributedTitle().string; }
    void setTitle(const std::string& title);
    const AttributedString& attributedTitle() const;
    void setAttributedTitle(AttributedString title);

    ButtonType buttonType() const { return buttonType_; }
    void setButtonType(ButtonType type) { buttonType_ = type; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    // The platform's bezel style number; drawn as a plain panel whatever it is.
    int bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(int style) { bezelStyle_ = style; }

    // The character of the key that clicks the button while its window is active, with no
    // modifier ("\x1b" for Escape, "\r" for Return); empty for none.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key);

    // The attached menu; the button does not own it.
    QMenu* menu() const;
    void setMenu(QMenu* menu);

    // 1 is opaque; the button and what it holds are drawn with this opacity.
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);
    // Changes made through the animator take effect at once.
    Button& animator() { return *this; }

    // The size of the image or title, whichever is larger in each direction, plus the bezel.
    void sizeToFit();

    std::string accessibilityLabel() const;
    // Whether accessibilityLabel() is this text, asked without making a copy of it.
    bool hasAccessibilityLabel(std::string_view label) const;
    void setAccessibilityLabel(const std::string& label);
    // The name or description assistive software reads. Kept here, not in Qt's widget fields,
    // and a change announced only while assistive software listens: Qt makes a widget's
    // interface to announce each change, heard or not, and keeps it as long as the widget, and
    // a list of thousands of rows names each.
    const QString& accessibilityText(QAccessible::Text kind) const;
    void setAccessibilityText(QAccessible::Text kind, const QString& text);
    // What assistive software's press does: the click.
    virtual bool accessibilityPerformPress();

    // True while a press tracked by the platform's mouse-down lasts.
    bool isHighlighted() const { return tracking_; }

protected:
    // The platform's handlers: mouse-down starts tracking a press; mouse-up ends it.
    void mouseDown(const Event& event) override;
    void mouseUp(const Event& event) override;
    // Called before the attached menu opens on a right click.
    virtual void willOpenMenu(QMenu& menu);

    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QObject> target_;
    Action action_;
    EventMask sendActionOn_ = kEventMaskLeftMouseUp;
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> alternateImage_;
    ImageScaling imageScaling_ = ImageScaling::proportionallyDown;
    // Made with the first title: a row of a long list is a button that never shows one of its own.
    std::unique_ptr<AttributedString> attributedTitle_;
    FittedSizeMemo fitted_;
    ButtonType buttonType_ = ButtonType::momentaryPushIn;
    bool bordered_ = true;
    int bezelStyle_ = 1;
    QPointer<QMenu> menu_;
    std::string keyEquivalent_;
    QShortcut* keyShortcut_ = nullptr;
    double alphaValue_ = 1.0;
    bool tracking_ = false;
    bool releasedInside_ = false;
    ScaledImageCache imageCache_;
    QString accessibleName_;
    QString accessibleDescription_;
};

}  // namespace appkit
