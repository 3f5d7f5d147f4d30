#include "platform/appkit/QtNamePromptPresenter.h"

#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <utility>

namespace appkit {

namespace {

// Wide enough that a typical folder path and name show without scrolling.
constexpr int kMinimumPanelWidth = 420;

}  // namespace

QInputDialog* QtNamePromptPresenter::makeDialog(const NamePrompt& prompt, QWidget* window) {
    auto* dialog = new QInputDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(QStringLiteral("Save"));
    // A sheet floats with the window it belongs to.
    if (window != nullptr && window->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    dialog->setInputMode(QInputDialog::TextInput);
    const QString folder = QDir::toNativeSeparators(QString::fromStdString(prompt.directory));
    dialog->setLabelText(QStringLiteral("Where: %1\n\nSave As:").arg(folder));
    // The folder is shown as written, never read as markup.
    if (auto* label = dialog->findChild<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog->setOkButtonText(QStringLiteral("Save"));
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    dialog->resize(std::max(kMinimumPanelWidth, dialog->sizeHint().width()), dialog->sizeHint().height());
    return dialog;
}

double QtNamePromptPresenter::panelWidth(const NamePrompt& prompt) {
    std::unique_ptr<QInputDialog> dialog(makeDialog(prompt, nullptr));
    return dialog->width();
}

void QtNamePromptPresenter::beginSheetModal(const NamePrompt& prompt, QWidget* window, NamePromptCompletion completion) {
    auto* dialog = makeDialog(prompt, window);
    // Hung under the window's bar, as a sheet drops from its window.
    if (window != nullptr && window->isVisible()) dialog->move(window->geometry().left(), window->geometry().bottom() + 1);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        if (!completion) return;
        if (result == QDialog::Accepted) {
            completion(kModalResponseOK, dialog->textValue().toStdString());
        } else {
            completion(kModalResponseCancel, {});
        }
    });
    dialog->open();
}

}  // namespace appkit
