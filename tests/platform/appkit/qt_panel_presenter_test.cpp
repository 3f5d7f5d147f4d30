/*
 * Runs open and save panels against the Qt dialogs that stand for them. Some checks only build a
 * dialog from a panel's settings; the others begin a panel, fetch its live dialog from the
 * presenter, close it and pump the main queue. Only that pump delivers the completion, so the
 * response and the panel's resulting folder, name and URL are read after it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <optional>

#include "platform/appkit/FilePanels.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/appkit/QtPanelPresenter.h"

using namespace appkit;

namespace {

// Member order matters: scope_ is built from presenter_, so it must be declared after it, and is
// destroyed before it.
class QtPanels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir(folder_.path()).mkdir("Recordings"));
    }
    std::string path(const char* name = "") const { return QDir(folder_.path()).filePath(name).toStdString(); }
    // The closure holds the fixture's bare pointer, so it must not run once the fixture is gone.
    PanelCompletion completion() {
        return [this](ModalResponse r) { response_ = r; };
    }

    QTemporaryDir folder_;
    ScopedQtTestMainQueue mainQueue_;
    std::shared_ptr<QtPanelPresenter> presenter_ = std::make_shared<QtPanelPresenter>();
    ScopedPanelPresenter scope_{presenter_};
    // Empty until a completion runs, which tells an unanswered panel from a cancelled one.
    std::optional<ModalResponse> response_;
};

}  // namespace

TEST_F(QtPanels, BuildsTheDialogThePanelAsksFor) {
    auto chooser = OpenPanel::openPanel();
    chooser->setCanChooseFiles(false);
    chooser->setCanChooseDirectories(true);
    chooser->setCanCreateDirectories(true);
    chooser->setPrompt("Save");
    auto dialog = QtPanelPresenter::makeDialog(*chooser, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Save");

    auto files = OpenPanel::openPanel();
    files->setAllowsMultipleSelection(true);
    files->setAllowedFileTypes({"plist"});
    dialog = QtPanelPresenter::makeDialog(*files, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.plist"});
    // ReadOnly is the reverse of the panel's leave to create directories: this panel was never
    // given it, while the chooser above was and has the option off.
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));

    auto save = SavePanel::savePanel();
    save->setAllowedFileTypes({"zip"});
    dialog = QtPanelPresenter::makeDialog(*save, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "zip");  // the overwrite question is about the file written
}

// A folder chooser answers with the folder selected in the list, not the folder holding it.
TEST_F(QtPanels, FolderChooserAnswersTheSelectedFolder) {
    auto panel = OpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    panel->setDirectoryURL(fnd::FileURL{path()});
    // Level 3 has to reach the dialog as the stays-on-top flag checked below.
    panel->setLevel(3);
    panel->begin(completion());
    QFileDialog* dialog = presenter_->dialogFor(*panel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialog->selectFile(QString::fromStdString(path("Recordings")));
    // QFileDialog redeclares accept() as protected, so the call goes through QDialog, where it is
    // public; being virtual, it still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_FALSE(response_);  // the completion waits for the main queue
    mainQueue_.pump();
    EXPECT_EQ(response_, kModalResponseOK);
    EXPECT_EQ(panel->directoryURL(), fnd::FileURL{path("Recordings")});
    EXPECT_EQ(presenter_->dialogFor(*panel), nullptr);
}

TEST_F(QtPanels, SaveSheetAnswersTheFolderAndName) {
    QWidget host;
    host.resize(640, 22);
    host.show();
    auto panel = SavePanel::savePanel();
    panel->setNameFieldStringValue("Voxtrel Settings");
    panel->setAllowedFileTypes({"zip"});
    panel->setDirectoryURL(fnd::FileURL{path()});
    panel->beginSheetModalForWindow(&host, completion());
    QFileDialog* dialog = presenter_->dialogFor(*panel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &host);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    static_cast<QDialog*>(dialog)->accept();
    mainQueue_.pump();
    EXPECT_EQ(response_, kModalResponseOK);
    EXPECT_EQ(panel->nameFieldStringValue(), "Voxtrel Settings");
    EXPECT_EQ(panel->directoryURL(), fnd::FileURL{std::filesystem::path(path()).lexically_normal().string()});
    // The suffix is added only to the URL: the name field stays "Voxtrel Settings" while the file
    // is "Voxtrel Settings.zip".
    EXPECT_EQ(panel->url(), fnd::FileURL{path("Voxtrel Settings.zip")});

    // Cancelled: the answer says so and the panel keeps what it had.
    panel->beginSheetModalForWindow(&host, completion());
    presenter_->dialogFor(*panel)->reject();
    mainQueue_.pump();
    // response_ still held OK from the first run, so reading Cancel proves that the second
    // completion ran.
    EXPECT_EQ(response_, kModalResponseCancel);
    EXPECT_EQ(panel->nameFieldStringValue(), "Voxtrel Settings");
}
