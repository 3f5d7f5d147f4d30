#include "shell/StatusView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/EngineIPC.h"
#include "engine/EngineReadouts.h"
#include "model/AppValues.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemSlot.h"

namespace {

// Where the icon sits and how it is sized, in points.
constexpr double kIconEdge = 16;
constexpr double kIconX = 2;
constexpr double kTitleGap = 8;
constexpr double kWidthWithoutTitle = 20;
// The text container's inset at either end of a line.
constexpr double kLineFragmentPadding = 5;
constexpr int kOneLineFontSize = 11;
constexpr int kTwoLineFontSize = 8;

// An empty 16 × 16 image: nothing to draw.
std::shared_ptr<appkit::Image> emptyIcon() {
    QImage image(static_cast<int>(kIconEdge), static_cast<int>(kIconEdge), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return std::make_shared<appkit::Image>(image);
}

// How many pixels per point the drawn icon carries: the tray's 44-pixel image needs two, a
// screen of a higher ratio its own.
double iconPixelRatio() {
    const QScreen* screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    return std::max(2.0, screen ? screen->devicePixelRatio() : 1.0);
}

// The image at 16 × 16 points, at iconPixelRatio.
std::shared_ptr<appkit::Image> resizedToIconEdge(const std::shared_ptr<appkit::Image>& image) {
    if (!image || image->isEmpty()) return emptyIcon();
    auto resized = image->copy();
    resized->image() = appkit::scaledForDevice(image->image(), QSizeF(kIconEdge, kIconEdge), iconPixelRatio());
    return resized;
}

// The images drawn as they are; every other icon is a shape in the bar's text colour.
bool isColouredIcon(const std::shared_ptr<appkit::Image>& icon) {
    if (!icon) return false;
    for (const char* name : {"NoSignal", "Healthy Signal", "statusBarSoundMeter Peak"}) {
        if (icon == appkit::Image::named(name)) return true;
    }
    return false;
}

// The rate in kHz: the shortest decimal that reads back as the same double, with at least one
// fractional digit (48000 gives "48.0", 44100 "44.1").
std::string kilohertzText(double rate) {
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, rate / 1000);
    std::string text(digits, error == std::errc() ? end : digits);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines{{}};
    for (char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// Characters as a user counts them: a letter with its accents, an emoji with its modifiers.
std::vector<QString> userCharacters(const std::string& text) {
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::vector<QString> characters;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) characters.push_back(string.mid(start, end - start));
        start = end;
    }
    return characters;
}

// The line cut to, or padded with blanks to, the given number of characters.
std::string fittedLine(const std::string& line, std::size_t width) {
    auto characters = userCharacters(line);
    if (characters.size() > width) characters.resize(width);
    QString fitted;
    for (const auto& c : characters) fitted += c;
    std::string result = fitted.toStdString();
    if (characters.size() < width) result.append(width - characters.size(), ' ');
    return result;
}

// Qt's StatusNotifier path sends no image larger than this.
constexpr int kLargestTrayImage = 64;

// The screen's ratio of pixels to points; 1 without a screen.
double screenPixelRatio() {
    const QScreen* screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The pixel sizes of the tray icon: 22 and 44 pixels, the screen's own, and the slots trays
// commonly give, so a tray finds its slot's size and need not scale the image again.
std::vector<int> trayIconSizes() {
    std::vector<int> sizes = {16, 20, 22, 24, 32, 44};
    const int own = std::min(kLargestTrayImage, static_cast<int>(std::lround(appkit::kStatusBarThickness * screenPixelRatio())));
    if (std::find(sizes.begin(), sizes.end(), own) == sizes.end()) sizes.push_back(own);
    return sizes;
}

// Three level bars in black on transparent, a template shape like the bundle's own icon.
std::shared_ptr<appkit::Image> drawnStatusGlyph() {
    constexpr int kPixels = 32;
    QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const int heights[] = {12, 22, 16};
        for (int i = 0; i < 3; ++i) {
            painter.drawRoundedRect(QRectF(5 + i * 8, kPixels - 5 - heights[i], 6, heights[i]), 2, 2);
        }
    }
    image.setDevicePixelRatio(2);
    auto glyph = std::make_shared<appkit::Image>(image);
    glyph->setTemplate(true);
    return glyph;
}

}  // namespace

std::shared_ptr<appkit::Image> statusIconNamed(const std::string& name) {
    if (auto image = appkit::Image::named(name)) return image;
    static std::shared_ptr<appkit::Image> glyph;
    if (!glyph) {
        fnd::systemLog("The status item has no image \"" + name + "\" in the bundle; it shows a drawn glyph instead.");
        glyph = drawnStatusGlyph();
    }
    return glyph;
}

// MARK: the title

appkit::AttributedString StatusView::myTextView::attributedString() const {
    appkit::AttributedString text;
    text.string = string;
    text.font = font;
    if (textColor.isValid()) text.foregroundColor = appkit::colorFromQt(textColor);
    return text;
}

QSizeF StatusView::myTextView::usedRect() const {
    const QSize lines = appkit::fittedSize(attributedString(), QFont());
    return {lines.width() + 2 * kLineFragmentPadding, static_cast<double>(lines.height())};
}

// MARK: the view

StatusView::StatusView(const fnd::Rect& frame)
    : icon(emptyIcon()), iconToDraw(emptyIcon()), openingMenu(fnd::clock()->now()), frame_(frame) {}

StatusView::myTextView& StatusView::title() {
    if (!title_) makeStatusTitleView();
    return *title_;
}

void StatusView::makeStatusTitleView() {
    title_ = std::make_unique<myTextView>();
    title_->frame = {0, 0, kWidthWithoutTitle, appkit::kStatusBarThickness};
    title_->textContainerSize = {std::numeric_limits<double>::max(), appkit::kStatusBarThickness};
    title_->font = appkit::Font::systemFont(kOneLineFontSize);
}

void StatusView::drawRect(QPainter& painter, const fnd::Rect&) {
    const QRectF bounds(0, 0, frame_.width, frame_.height);
    if (const auto& item = statusItem()) item->drawStatusBarBackgroundInRect(painter, bounds, highlightState);
    painter.save();
    drawStatusContent(painter);
    painter.restore();
}

QColor StatusView::textColour() const {
    if (highlightState) return QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    return isDarkAppearance() ? QColor(Qt::white) : QColor(Qt::black);
}

void StatusView::drawStatusContent(QPainter& painter) {
    const double height = frame_.height;
    const QColor colour = textColour();
    std::shared_ptr<appkit::Image> drawn = iconToDraw;
    if (!isColouredIcon(icon)) {
        std::shared_ptr<appkit::Image> tinted;
        shellNeighbours().tintIcon(iconToDraw, tinted, colour);
        if (tinted) drawn = tinted;
    }
    // The frames are y up; centring the icon reads the same either way.
    const QSizeF iconSize = drawn ? drawn->size() : QSizeF();
    if (drawn && !drawn->isEmpty()) {
        painter.drawImage(QRectF(QPointF(kIconX, height * 0.5 - iconSize.height() * 0.5), iconSize), drawn->image());
    }

    myTextView& text = title();
    if (text.string.empty()) return;
    text.textColor = colour;
    // The text rectangle's origin is y = frame.y − (H − th) / 2, y up, with the frame's height:
    // its top lies (H − th) / 2 − frame.y below the view's top.
    const appkit::AttributedString attributed = text.attributedString();
    const double textHeight = appkit::fittedSize(attributed, QFont()).height();
    const double top = (height - textHeight) * 0.5 - frame_.y;
    painter.save();
    painter.setClipRect(QRectF(0, 0, frame_.width, frame_.height));
    appkit::drawAttributedString(painter, attributed, QRectF(iconSize.width() + kTitleGap, top, frame_.width, frame_.height),
                                 QFont(), colour);
    painter.restore();
}

bool StatusView::isDarkAppearance() const {
    if (QGuiApplication::instance() != nullptr) {
        const bool darkBar = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
        const std::string appearance = darkBar ? kAppearanceDarkAqua : kAppearanceAqua;
        if (std::find(darkThemes.begin(), darkThemes.end(), appearance) != darkThemes.end()) {
            return appearance == kAppearanceDarkAqua;
        }
    }
    return interfaceStyle() == InterfaceStyle::dark;
}

appkit::Font StatusView::monospacedDigitFont(const appkit::Font& font) { return font; }

StatusView::ManagerHandOver& StatusView::managerHandOver() {
    static auto* handOver = new ManagerHandOver;  // lives as long as the process
    return *handOver;
}

void StatusView::mouseDown(const appkit::Event&) {
    if (const auto& click = managerHandOver().handleStatusItemClick) click();
}

void StatusView::rightMouseDown(const appkit::Event&) {
    if (const auto& click = managerHandOver().handleStatusItemClick) click();
}

void StatusView::layoutStatusView() {
    iconToDraw = resizedToIconEdge(icon);
    const myTextView& text = title();
    const double width = text.string.empty() ? kWidthWithoutTitle : text.frame.width + 18 + 2;
    frame_.width = width;
    frame_.height = appkit::kStatusBarThickness;
    setNeedsDisplay();
}

void StatusView::updateTitle() {
    const auto& imageText = managerHandOver().statusImageText;
    const auto listed = imageText ? imageText() : std::vector<statusTextView>();
    auto components = listed;
    std::sort(components.begin(), components.end(),
              [](statusTextView a, statusTextView b) { return rawValue(a) < rawValue(b); });
    std::string text;
    for (const auto part : components) {
        switch (part) {
        case statusTextView::samplerate: text += kilohertzText(sharedEngineConnection()->sampleRate) + "k "; break;
        case statusTextView::preset:
            text += currentPreset()->name;
            if (listed.size() >= 2) text += "\n";
            break;
        case statusTextView::volume: text += outputLevelLabel(); break;
        case statusTextView::none: break;
        }
    }
    auto lines = splitLines(text);

    // While the window hangs under the item, the lines keep the width they had.
    if (mainWindowIsVisible() && !lines.empty()) {
        if (lastTitleComponents.empty()) return;
        std::size_t width = 0;
        for (const auto& line : lastTitleComponents) width = std::max(width, userCharacters(line).size());
        for (std::size_t i = 0; i < lines.size() && i <= lastTitleComponents.size(); ++i) {
            lines[i] = fittedLine(lines[i], width);
        }
    }
    lastTitleComponents = lines;

    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i == 0 ? "" : "\n") + lines[i];
    const auto font = appkit::Font::systemFont(lines.size() == 1 ? kOneLineFontSize : kTwoLineFontSize);
    myTextView& view = title();
    view.font = monospacedDigitFont(font);
    view.string = joined;
    const QSizeF used = view.usedRect();
    view.frame.width = std::round(used.width());
    view.frame.height = std::round(used.height());
    layoutStatusView();
}

void StatusView::setHighlighted(bool flag) {
    highlightState = flag;
    setNeedsDisplay();
}

QImage StatusView::renderedImage(double devicePixelRatio) {
    QImage image(static_cast<int>(std::ceil(frame_.width * devicePixelRatio)),
                 static_cast<int>(std::ceil(frame_.height * devicePixelRatio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawRect(painter, {0, 0, frame_.width, frame_.height});
    return image;
}

QImage StatusView::renderedTrayImage(double devicePixelRatio) {
    const double edge = appkit::kStatusBarThickness;
    const int pixels = static_cast<int>(std::lround(edge * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto& item = statusItem()) item->drawStatusBarBackgroundInRect(painter, QRectF(0, 0, edge, edge), highlightState);
    // The icon area (a view without title), centred; the title is the tooltip's.
    painter.translate((edge - kWidthWithoutTitle) / 2, (edge - frame_.height) / 2);
    painter.setClipRect(QRectF(0, 0, kWidthWithoutTitle, frame_.height));
    drawStatusContent(painter);
    return image;
}

void StatusView::setNeedsDisplay() {
    const auto& item = statusItem();
    if (!item || item->view().get() != this) return;
    QImage tray = renderedTrayImage(1);
    const std::string& toolTip = title().string;
    const double ratio = screenPixelRatio();
    if (shownOnce_ && tray == lastTrayImage_ && toolTip == lastToolTip_ && ratio == lastRatio_) return;
    QIcon trayIcon;
    for (const int size : trayIconSizes()) {
        // Each size as its own pixels: the tray picks by pixel size.
        QPixmap pixmap = QPixmap::fromImage(size == 22 ? tray : renderedTrayImage(size / appkit::kStatusBarThickness));
        pixmap.setDevicePixelRatio(1);
        trayIcon.addPixmap(pixmap);
    }
    item->setImage(trayIcon);
    item->setToolTip(toolTip);
    lastTrayImage_ = std::move(tray);
    lastToolTip_ = toolTip;
    lastRatio_ = ratio;
    shownOnce_ = true;
}
