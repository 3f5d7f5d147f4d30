#include "platform/appkit/QtAlertPresenter.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <algorithm>

#include "platform/appkit/ApplicationLifecycle.h"
#include "platform/appkit/Image.h"

namespace appkit {

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

// The bundle's image of that name.
QPixmap bundleImage(const std::string& name) {
    if (name.empty()) return {};
    const auto image = Image::named(name);
    return image ? QPixmap::fromImage(image->image()) : QPixmap();
}

QMessageBox::Icon iconOf(AlertStyle style) {
    switch (style) {
        case AlertStyle::Critical:
            return QMessageBox::Critical;
        case AlertStyle::Informational:
            return QMessageBox::Information;
        case AlertStyle::Warning:
            break;
    }
    return QMessageBox::Warning;
}

// The box's own layout wraps the informative text at a narrow width whatever its length: the
// text column is made as wide as the longest line, within these bounds, so a sentence reads on
// one or two lines.
constexpr int kMinimumTextWidth = 320;
constexpr int kMaximumTextWidth = 520;

int widestLine(const QFontMetrics& metrics, const std::string& text) {
    int widest = 0;
    for (const QString& line : qt(text).split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void widenTextColumn(QMessageBox& box, const Alert& alert) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    const QFontMetrics metrics(box.font());
    int widest = widestLine(metrics, alert.messageText);
    if (alert.informativeText) widest = std::max(widest, widestLine(metrics, *alert.informativeText));
    const int width = std::clamp(widest, kMinimumTextWidth, kMaximumTextWidth);
    // Below every row, under the text column (the icon has the first).
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 1, 1,
                  std::max(1, grid->columnCount() - 1));
}

}  // namespace

std::unique_ptr<QMessageBox> QtAlertPresenter::makeMessageBox(const Alert& alert, std::vector<QPushButton*>& buttons) {
    auto box = std::make_unique<QMessageBox>();
    // Texts are shown as written, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(qt(alert.messageText));
    if (alert.informativeText) {
        box->setInformativeText(qt(*alert.informativeText));
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    box->setIcon(iconOf(alert.style));
    if (const QPixmap icon = bundleImage(alert.iconName); !icon.isNull()) {
        box->setIconPixmap(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // One role for every button: the box then lays them out in the order they were added.
    buttons.clear();
    for (const auto& title : alert.buttons) buttons.push_back(box->addButton(qt(title), QMessageBox::ActionRole));
    if (buttons.empty()) buttons.push_back(box->addButton(QMessageBox::Ok));
    box->setDefaultButton(buttons.front());
    box->setEscapeButton(buttons.front());
    widenTextColumn(*box, alert);
    return box;
}

ModalResponse QtAlertPresenter::runModal(const Alert& alert) {
    std::vector<QPushButton*> buttons;
    auto box = makeMessageBox(alert, buttons);
    box->exec();
    const auto it = std::find(buttons.begin(), buttons.end(), box->clickedButton());
    // Escape and the window's close button choose the escape button (the first). A box that
    // the end of the run closed (a termination signal; the quit closes every window) or that
    // ended without any button was not answered.
    if (it == buttons.end() || terminationRequested()) return kModalResponseAbort;
    return kAlertFirstButtonReturn + static_cast<ModalResponse>(it - buttons.begin());
}

}  // namespace appkit
