#include "themes/VolumeCurveView.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "devices/Debounce.h"
#include "devices/EngineDeviceProperties.h"
#include "model/AppValues.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Localized.h"
#include "themes/BlankTextField.h"
#include "themes/CustomSlider.h"

using appkit::rounded;

namespace {

constexpr int kSliderThickness = 20;
// A drag pulls the points this far on each side of the dragged one.
constexpr int kPullReach = 6;

// A point as its slider shows it: within 0…1, and 0 when it is not a finite number. A drag
// starts from what the user sees.
float shown(float point) { return std::isfinite(point) ? std::clamp(point, 0.0f, 1.0f) : 0.0f; }

// Pulls the neighbours of point k from the snapshot towards the dragged value. The point
// itself and indices outside the curve are left alone.
void pullNeighbours(std::vector<float>& plot, const std::vector<float>& before, int k, float value) {
    const float d = (value - shown(before[k])) / 1.5f;
    const int last = static_cast<int>(plot.size()) - 1;
    for (int i = std::max(0, k - kPullReach); i <= std::min(last, k + kPullReach); ++i) {
        if (i == k) continue;
        const float distance = static_cast<float>(i - k);
        plot[i] = std::clamp(shown(before[i]) + d / (distance * distance), 0.0f, 1.0f);
    }
}

// "%.1f" of the level in decibels without the locale's decimal mark; silence is "-inf".
std::string decibelText(double value) {
    char buffer[64];
    const double decibels = 20 * std::log10(value);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, decibels, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr) + " " + fnd::localized("dB", "Decibels");
}

QFont menuBarFont(double size = 0) { return appkit::qtFont(appkit::Font::menuBarFont(size)); }

// The Qt rectangle of a y-up frame in the view.
QRect qtRect(const QWidget& view, double x, double y, double width, double height) {
    return appkit::qtRectForFrame(QRectF(x, y, width, height), view.height()).toRect();
}

}  // namespace

appkit::Popover& VolumeCurveView::valuePopover() {
    // Lives for the whole run: every editor, past and future, shares it.
    static auto* popover = new std::shared_ptr<appkit::Popover>(std::make_shared<appkit::Popover>());
    return **popover;
}

VolumeCurveView::VolumeCurveView(const QRect& frame, std::vector<float> curve, QWidget* parent)
    : QWidget(parent), resetButton(nullptr), linearCurve(defaultVolumeCurve()) {
    sliderPopOverTextField = new BlankTextField(QRect());
    valuePopover().setContentView(sliderPopOverTextField);
    setGeometry(frame);

    title = new BlankTextField(QRect(0, 0, width(), 20), this);
    title->setAttributedStringValue({fnd::localized("Custom Volume Curve", "Custom Volume Curve Title"),
                                     appkit::Font::menuBarFont(), std::nullopt, nullptr});
    title->sizeToFit();
    appkit::setAccessibilityRole(*this, QAccessible::Grouping);
    setAccessibleName(QString::fromStdString(title->stringValue()));
    const double titleY = rounded(height() - title->height() + 3);
    title->move(qtRect(*this, 10, titleY, title->width(), title->height()).topLeft());

    resetButton = new QPushButton(QString::fromStdString(fnd::localized("Reset", "Custom Volume Curve Reset")), this);
    resetButton->setFlat(true);
    resetButton->setFont(menuBarFont(12));
    // Sized to its caption, as a borderless button is; a styled push button pads far more.
    const QFontMetrics metrics(resetButton->font());
    resetButton->resize(metrics.horizontalAdvance(resetButton->text()) + 12, metrics.height() + 4);
    const QSize buttonSize = resetButton->size();
    resetButton->move(
        qtRect(*this, rounded(width() - 8 - buttonSize.width()), titleY, buttonSize.width(), buttonSize.height())
            .topLeft());
    connect(resetButton, &QPushButton::clicked, this, [this] { resetVolumeCurve(); });

    auto& center = fnd::NotificationCenter::defaultCenter();
    downObserver_ = center.addObserver(kLeftMouseDownNotification, [this](const fnd::Notification&) { MouseDown(); });
    upObserver_ = center.addObserver(kLeftMouseUpNotification, [this](const fnd::Notification&) { MouseUp(); });

    plot = std::move(curve);
    layOutSliders();
}

VolumeCurveView::~VolumeCurveView() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(downObserver_);
    center.removeObserver(upObserver_);
    // The popover holds the text field; an editor that goes takes its text along.
    auto& popover = valuePopover();
    if (sliderPopOverTextField && popover.contentView() == sliderPopOverTextField) {
        popover.close();
        popover.setContentView(nullptr);
    }
}

void VolumeCurveView::MouseDown() { preEditedPlot = plot; }

void VolumeCurveView::MouseUp() { valuePopover().close(); }

void VolumeCurveView::layOutSliders() {
    const std::size_t count = plot.size();
    // A curve of another length needs every slider in a new place, and no more than it has.
    if (count != placedCount_) {
        while (sliders.size() > count) {
            delete sliders.back();
            sliders.pop_back();
        }
        for (std::size_t i = 0; i < sliders.size(); ++i) placeSlider(*sliders[i], i, count);
        placedCount_ = count;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i == sliders.size()) {
            sliders.push_back(new VolumeCurveSlider(this));
            sliders.back()->setAccessibleName(QString::fromStdString(
                fnd::localized("Point", "Custom Volume Curve Point Accessibility Label") + " " + std::to_string(i + 1)));
            placeSlider(*sliders.back(), i, count);
        }
        VolumeCurveSlider& slider = *sliders[i];
        slider.setDoubleValue(plot[i]);
        slider.setAction([this](appkit::Slider& sender) { sliderValueChangedWithSlider(sender); });
    }
}

void VolumeCurveView::placeSlider(VolumeCurveSlider& slider, std::size_t index, std::size_t count) {
    const double length = rounded(height() - (title ? title->height() : 0));
    const double x = rounded(static_cast<double>(width()) / static_cast<double>(count) * static_cast<double>(index + 1));
    // Lying at the bottom of the view, then stood up about its lower-left corner.
    slider.setFrameRotation(0);
    slider.setGeometry(qtRect(*this, x, 0, length, kSliderThickness));
    slider.setFrameRotation(90);
    slider.setMinValue(0);
    slider.setMaxValue(1);
    slider.setTag(static_cast<int>(index));
    slider.show();
}

void VolumeCurveView::sliderValueChangedWithSlider(appkit::Slider& slider) {
    // Only drags edit the curve: a value set by code arrives with no button down.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) return;
    const int k = slider.tag();
    if (k < 0 || static_cast<std::size_t>(k) >= plot.size()) return;
    const auto value = static_cast<float>(slider.doubleValue());
    showValue(slider);

    if (appkit::currentModifierFlags() != appkit::kEventModifierFlagOption) {
        // Without the press's snapshot (a press this editor did not hear), the drag starts here.
        if (preEditedPlot.size() != plot.size()) preEditedPlot = plot;
        pullNeighbours(plot, preEditedPlot, k, value);
    }
    plot[k] = value;
    layOutSliders();
    debounce(kVolumeCurveDebounceKey, [curve = plot] { setEngineDeviceVolumeCurve(curve); }, kVolumeCurveDebounceDelay);
}

BlankTextField& VolumeCurveView::popOverTextField() {
    // A newer editor's field took the place of this one's, which the popover then let go.
    auto& popover = valuePopover();
    if (!sliderPopOverTextField || popover.contentView() != sliderPopOverTextField) {
        sliderPopOverTextField = new BlankTextField(QRect());
        popover.setContentView(sliderPopOverTextField);
    }
    return *sliderPopOverTextField;
}

void VolumeCurveView::showValue(appkit::Slider& slider) {
    auto centred = std::make_shared<appkit::ParagraphStyle>();
    centred->alignment = appkit::TextAlignment::center;
    const bool dark = interfaceStyle() == InterfaceStyle::dark;
    const appkit::Color colour = dark ? appkit::Color{1, 1, 1, 1} : appkit::Color{0, 0, 0, 1};
    BlankTextField& field = popOverTextField();
    // The popover's own material follows the same style, so the text always stands out.
    QPalette palette = field.palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x32, 0x32, 0x32) : QColor(0xec, 0xec, 0xec));
    field.setPalette(palette);
    field.setAutoFillBackground(true);
    field.setAttributedStringValue(
        {decibelText(slider.doubleValue()), appkit::Font::systemFont(14), colour, std::move(centred)});
    field.sizeToFit();
    QRect visible = slider.visibleRegion().boundingRect();
    if (visible.isEmpty()) visible = slider.rect();
    valuePopover().show(visible, &slider, appkit::RectEdge::minY);
}

void VolumeCurveView::resetVolumeCurve() {
    resetButton->setDown(true);
    plot = linearCurve;
    layOutSliders();
    debounce(kVolumeCurveDebounceKey, [curve = linearCurve] { setEngineDeviceVolumeCurve(curve); },
             kVolumeCurveDebounceDelay);
}
