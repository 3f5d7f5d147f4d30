/*
 * Turns a save or open panel's settings into a Qt file dialog and carries the outcome back to the
 * panel. The settings are read once, when the dialog is made, so later changes to the panel don't
 * reach a dialog already showing. A shown dialog is recorded under its panel's address and ends in
 * one of two ways: it finishes and the panel gets its answer, or it is ordered out and the panel
 * gets none. Both ways drop the record first and leave the deletion to the event loop.
 */
#include "platform/appkit/QtPanelPresenter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/Paths.h"

namespace appkit {

namespace {

// A dialog that chooses files may also choose folders: its button takes a selected folder
// instead of opening it (a double click still opens it).
class PanelDialog final : public QFileDialog {
public:
    PanelDialog(QWidget* parent, bool filesAndFolders) : QFileDialog(parent), filesAndFolders_(filesAndFolders) {}

    void accept() override {
        const QStringList chosen = selectedFiles();
        // An empty selection has to be ruled out first, since all_of is true for an empty list. A
        // selection mixing files and folders goes to Qt's own handling.
        if (filesAndFolders_ && !chosen.isEmpty() &&
            std::all_of(chosen.begin(), chosen.end(), [](const QString& f) { return QFileInfo(f).isDir(); })) {
            // Goes past QFileDialog's accept, which in a file mode would enter the folder rather
            // than finish.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    bool filesAndFolders_;
};

std::vector<fnd::FileURL> fileURLs(const QStringList& paths) {
    std::vector<fnd::FileURL> urls;
    for (const QString& path : paths) urls.push_back({QFileInfo(path).absoluteFilePath().toStdString()});
    return urls;
}

}  // namespace

std::unique_ptr<QFileDialog> QtPanelPresenter::makeDialog(const SavePanel& panel, QWidget* parent) {
    const auto* open = dynamic_cast<const OpenPanel*>(&panel);
    const bool folders = open && open->canChooseDirectories();
    // A panel that allows neither files nor folders still chooses files: with both settings false,
    // folders is false and so files is true.
    const bool files = !open || open->canChooseFiles() || !folders;
    auto dialog = std::make_unique<PanelDialog>(parent, folders && files);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories());
    if (!open) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else if (!files) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(open->allowsMultipleSelection() ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!panel.allowedFileTypes().empty()) {
        QStringList patterns;
        // Types png and jpg become the single filter "*.png *.jpg", so files of both show
        // together.
        for (const auto& type : panel.allowedFileTypes()) patterns << QStringLiteral("*.") + QString::fromStdString(type);
        dialog->setNameFilter(patterns.join(u' '));
        // The overwrite question is about the file that will be written, extension included.
        if (!open) dialog->setDefaultSuffix(QString::fromStdString(panel.allowedFileTypes().front()));
    }
    if (!panel.prompt().empty()) dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt()));
    if (panel.directoryURL()) {
        dialog->setDirectory(QString::fromStdString(panel.directoryURL()->path));
    } else {
        // Where a person keeps their files, not wherever the application was started from.
        std::error_code error;
        // With the error code given, a folder that is missing or can't be read yields false
        // instead of throwing, and the home folder is used.
        const auto documents = fnd::userDocumentsFolder();
        dialog->setDirectory(std::filesystem::is_directory(documents, error) ? QString::fromStdString(documents.string())
                                                                             : QDir::homePath());
    }
    if (!open && !panel.nameFieldStringValue().empty()) dialog->selectFile(QString::fromStdString(panel.nameFieldStringValue()));
    // A sheet floats with the window it belongs to.
    const bool floatsParent = parent != nullptr && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (panel.level() >= 3 || floatsParent) dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    return dialog;
}

void QtPanelPresenter::begin(const std::shared_ptr<SavePanel>& panel) {
    QWidget* window = panel->sheetParent();
    QFileDialog* dialog = makeDialog(*panel, window).release();
    shown_[panel.get()].dialog = dialog;
    // The handler's copy of the shared pointer keeps the panel alive while the dialog shows, so
    // the address used as key stays valid.
    shown_[panel.get()].finished = QObject::connect(dialog, &QFileDialog::finished, dialog, [this, panel, dialog](int result) {
        const ModalResponse response = result == QDialog::Accepted ? kModalResponseOK : kModalResponseCancel;
        const std::vector<fnd::FileURL> chosen = response == kModalResponseOK ? fileURLs(dialog->selectedFiles())
                                                                             : std::vector<fnd::FileURL>{};
        const std::optional<fnd::FileURL> shownFolder = fnd::FileURL{dialog->directory().absolutePath().toStdString()};
        // Erased before the panel is told, so that a panel begun again from its answer gets a
        // record that stays.
        shown_.erase(panel.get());
        // Deleted later because the dialog is still emitting the signal that runs this handler.
        dialog->deleteLater();
        panel->finish(response, chosen, shownFolder);
    });
    if (window) {
        dialog->open();  // window-modal on its window
    } else {
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
    }
}

void QtPanelPresenter::orderOut(SavePanel& panel) {
    const auto it = shown_.find(&panel);
    if (it == shown_.end()) return;
    // Copied, as erasing the entry invalidates the iterator.
    const Shown shown = it->second;
    shown_.erase(it);
    QFileDialog* dialog = shown.dialog.data();
    // The dialog is already gone if its parent window was destroyed, taking its child along.
    if (!dialog) return;
    // Disconnecting can release the handler's hold on the panel, so the panel is not used from
    // here on.
    QObject::disconnect(shown.finished);  // the panel ended without an answer
    dialog->hide();
    dialog->deleteLater();
}

QFileDialog* QtPanelPresenter::dialogFor(const SavePanel& panel) const {
    const auto it = shown_.find(&panel);
    return it == shown_.end() ? nullptr : it->second.dialog.data();
}

}  // namespace appkit
