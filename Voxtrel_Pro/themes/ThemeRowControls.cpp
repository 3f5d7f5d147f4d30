#include "themes/ThemeRowControls.h"

#include <QColorDialog>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "model/MainWindowPort.h"
#include "platform/appkit/Accessibility.h"
#include "platform/foundation/Dispatch.h"
#include "shell/vxModelController.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeModificationTable.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/WindowPlacement.h"

namespace {

// The shared colour panel and the well it works for.
struct ColourPanel {
    QPointer<QColorDialog> dialog;
    QPointer<myColorWell> active;
};

ColourPanel& colourPanel() {
    static ColourPanel panel;
    return panel;
}

// The panel, made on first use as a dialog of the window, which owns it.
QColorDialog* panelFor(QWidget* window) {
    auto& panel = colourPanel();
    if (panel.dialog) return panel.dialog;
    auto* dialog = new QColorDialog(window);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    // The panel's colour becomes the active well's colour, as it does for a well on screen.
    QObject::connect(dialog, &QColorDialog::currentColorChanged, dialog, [](const QColor& colour) {
        if (myColorWell* well = colourPanel().active) well->setColor(colour);
    });
    panel.dialog = dialog;
    return dialog;
}

// Rows are rebuilt after the event that edited them has finished, from the main queue.
void reloadLater(const QPointer<ThemeModificationTable>& table, std::function<void()> then) {
    fnd::DispatchQueue::main().async([table, then = std::move(then)] {
        if (table) {
            table->containerViews.clear();
            table->reloadData();
        }
        then();
    });
}

void forceRefresh() { modelController().refresh(true); }

// The main window lays itself out anew only when its size changes: it grows by a point and
// shrinks back, each step a live resize followed by a rebuild.
void relayoutMainMenuWindow() {
    for (const double points : {1.0, -1.0}) {
        if (auto* window = mainWindowPort()) {
            window->setIsLiveResize(true);
            const fnd::Rect frame = window->frame();
            window->setFrame({frame.x, frame.y, frame.width + points, frame.height + points}, true);
            window->resized();
            window->setIsLiveResize(false);
        }
        forceRefresh();
    }
}

fnd::Dictionary* editableThemeSubDictionary(const char* key) {
    auto& theme = currentTheme();
    const auto it = theme.find(key);
    return it == theme.end() ? nullptr : it->second.dictionary();
}

}  // namespace

// MARK: myColorWell

myColorWell::myColorWell(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    appkit::setAccessibilityRole(*this, QAccessible::Button);
    setCursor(Qt::PointingHandCursor);
}

myColorWell::~myColorWell() {
    if (observedWindow_ && ThemeMenuObserver) observedWindow_->removeObserver(*ThemeMenuObserver);
}

void myColorWell::setColor(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
    if (observesColor_) colorDidChange();
}

void myColorWell::activate() {
    auto& panel = colourPanel();
    QColorDialog* dialog = panelFor(window());
    QPointer<myColorWell> previous = panel.active;
    // No well is active while the panel takes this one's colour, so no well takes it back.
    panel.active = nullptr;
    if (previous) previous->update();
    dialog->setCurrentColor(colour_);
    panel.active = this;
    update();
    // Beside the editor when the screen has room, so the wells stay in sight while picking.
    if (!dialog->isVisible()) {
        dialog->adjustSize();
        placeBeside(*dialog, window()->frameGeometry());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool myColorWell::isActive() const { return colourPanel().active == this; }

void myColorWell::changeColor(const QColor& colour) {
    colour_ = colour;
    update();
    applyColour();
}

void myColorWell::takeColorFrom(const myColorWell& sender) { changeColor(sender.color()); }

QColorDialog* myColorWell::colorPanel() { return colourPanel().dialog; }

void myColorWell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    activate();
    observesColor_ = true;
    if (!ThemeMenuObserver) {
        if (auto* editor = dynamic_cast<ThemeModifierWindow*>(window())) {
            observedWindow_ = editor;
            ThemeMenuObserver = editor->observeWillClose([this] { editorWindowWillClose(); });
        }
    }
}

void myColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRect(frame);
    const QRect swatch = rect().adjusted(3, 3, -3, -3);
    // A see-through colour shows over a checkerboard.
    if (colour_.alpha() < 255) {
        constexpr int square = 4;
        for (int y = swatch.top(); y <= swatch.bottom(); y += square) {
            for (int x = swatch.left(); x <= swatch.right(); x += square) {
                const bool light = ((x - swatch.left()) / square + (y - swatch.top()) / square) % 2 == 0;
                painter.fillRect(QRect(x, y, square, square).intersected(swatch), light ? Qt::white : Qt::lightGray);
            }
        }
    }
    painter.fillRect(swatch, colour_);
    if (isActive()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void myColorWell::colorDidChange() {
    const auto* editor = dynamic_cast<const ThemeModifierWindow*>(window());
    const auto* main = mainWindowPort();
    // Only what the user can watch live is applied from the panel.
    if (editor != nullptr && editor->isVisible() && main != nullptr && main->isVisible()) {
        applyColour();
    }
}

void myColorWell::applyColour() {
    // A colour picked in another model (HSV, CMYK) is stored by its RGB components.
    currentTheme()[elementName] = fnd::Value(themeEntryForColour(colour_.toRgb()));
    forceRefresh();
}

void myColorWell::editorWindowWillClose() {
    if (observedWindow_ && ThemeMenuObserver) observedWindow_->removeObserver(*ThemeMenuObserver);
    ThemeMenuObserver.reset();
    observedWindow_ = nullptr;
    observesColor_ = false;
    // The panel works for the editor's wells only; it closes with the editor.
    if (isActive()) {
        colourPanel().active = nullptr;
        update();
        if (QColorDialog* dialog = colourPanel().dialog) dialog->hide();
    }
}

// MARK: myEditableValue

std::optional<float> themeNumberFromText(const std::string& text) {
    float number = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || text.empty()) return std::nullopt;
    if (!std::isfinite(number) || number <= 0 || number > 1000) return std::nullopt;
    return number;
}

myEditableValue::myEditableValue(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    connect(this, &QLineEdit::editingFinished, this, [this] { textDidEndEditing(); });
}

void myEditableValue::sizeToFit() {
    // A line edit keeps two points beside its text and room for the cursor.
    constexpr int kTextSideMargin = 2;
    constexpr int kCursorWidth = 1;
    const QFontMetrics metrics(font());
    const QMargins margins = textMargins() + contentsMargins();
    const int width = metrics.horizontalAdvance(text()) + 2 * kTextSideMargin + kCursorWidth + margins.left() + margins.right();
    const int height = metrics.height() + 2 + margins.top() + margins.bottom();
    resize(width + 5, std::min(height, ThemeModificationTable::kRowHeight));
}

void myEditableValue::textDidEndEditing() {
    if (const auto number = themeNumberFromText(text().toStdString())) {
        if (auto* sizes = editableThemeSubDictionary(kElementSizesKey)) {
            (*sizes)[elementName] = fnd::Value(static_cast<double>(*number));
        }
    }
    // Also after a refused text: the reload shows the stored value again.
    reloadLater(asociatedTable, forceRefresh);
}

// MARK: mySwitch

mySwitch::mySwitch(QWidget* parent) : QCheckBox(parent) {
    setFixedSize(ThemeModificationTable::kRowHeight, ThemeModificationTable::kRowHeight);
    connect(this, &QAbstractButton::clicked, this, [this] { switchDidToggle(); });
}

void mySwitch::switchDidToggle() {
    if (auto* options = editableThemeSubDictionary(kElementOptionsKey)) {
        (*options)[elementName] = fnd::Value(isChecked());
    }
    reloadLater(asociatedTable, relayoutMainMenuWindow);
}
