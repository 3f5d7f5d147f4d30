/*
 * Drives save and open panels with a scripted presenter in place of a dialog. A test queues an
 * answer, begins the panel and pumps the test's main queue, because the completion is delivered
 * there and not inside begin. It then reads folder, name and files from the panel, and from the
 * presenter's record what each showing was given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/appkit/FilePanels.h"
#include "tests/support/ScriptedPanelPresenter.h"
#include "platform/foundation/Dispatch.h"

using namespace appkit;

namespace {

class FilePanels : public ::testing::Test {
protected:
    // The order of these members matters: scope_ is built from presenter_, and destruction runs
    // backwards, so scope_ goes before the presenter and the queue.
    fnd::ScopedTestMainQueue mainQueue_;
    std::shared_ptr<ScriptedPanelPresenter> presenter_ = std::make_shared<ScriptedPanelPresenter>();
    ScopedPanelPresenter scope_{presenter_};
    // Empty until a completion has run, which tells a pending answer from a Cancel.
    std::optional<ModalResponse> response_;
    PanelCompletion completion() {
        return [this](ModalResponse r) { response_ = r; };
    }
};

}  // namespace

TEST_F(FilePanels, SavePanelAnswersTheFolderAndTheNameWithoutTheTypesExtension) {
    auto panel = SavePanel::savePanel();
    panel->setNameFieldStringValue("My Preset");
    panel->setAllowedFileTypes({"plist"});
    panel->setPrompt("Export");
    panel->setLevel(3);
    // The user kept the name (the dialog adds the extension) or typed one with it, or another.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"/tmp/out/My Preset.plist", "My Preset"}, {"/tmp/out/Other", "Other"}, {"/tmp/out/a.b.plist", "a.b"}};
    // The chosen path is split into folder and name, only the allowed type's extension is cut from
    // the name, and url() puts it back. So a.b.plist gives the name a.b, and Other, typed without
    // an extension, gives the url /tmp/out/Other.plist.
    for (const auto& [chosen, name] : rows) {
        // The answer names no folder, so directoryURL() has to come from the chosen path.
        presenter_->answer({kModalResponseOK, {{chosen}}, std::nullopt});
        response_.reset();
        panel->begin(completion());
        EXPECT_FALSE(response_) << "the completion waits for the main queue";
        mainQueue_.pump();
        EXPECT_EQ(response_, kModalResponseOK);
        EXPECT_EQ(panel->directoryURL(), fnd::FileURL{"/tmp/out"});
        EXPECT_EQ(panel->nameFieldStringValue(), name);
        EXPECT_EQ(panel->url(), fnd::FileURL{"/tmp/out/" + name + ".plist"});
    }
    const PanelShowing& first = presenter_->shown().at(0);
    EXPECT_FALSE(first.openPanel);
    EXPECT_FALSE(first.sheet);
    EXPECT_EQ(first.prompt, "Export");
    EXPECT_EQ(first.nameFieldStringValue, "My Preset");
    EXPECT_EQ(first.level, 3);
    // Not set by the test: a save panel lets the user create folders by default, an open panel
    // does not.
    EXPECT_TRUE(first.canCreateDirectories);

    // Unanswered: Cancel, and the panel keeps what it had.
    panel->begin(completion());
    mainQueue_.pump();
    EXPECT_EQ(response_, kModalResponseCancel);
    // The name the last row left behind; a Cancel must not reset it.
    EXPECT_EQ(panel->nameFieldStringValue(), "a.b");
}

TEST_F(FilePanels, FolderChooserAnswersTheChosenFolder) {
    auto panel = OpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    panel->setCanCreateDirectories(true);
    int hostWindow = 0;  // any widget pointer marks a sheet
    presenter_->answer({kModalResponseOK, {{"/home/u/Recordings/"}}, fnd::FileURL{"/home/u"}});
    // Only an int lies behind this pointer, so it may mark the sheet but must not be used as a
    // widget.
    panel->beginSheetModalForWindow(reinterpret_cast<QWidget*>(&hostWindow), completion());
    // The scripted answer arrives during begin, so the panel is already closed while its
    // completion still waits in the queue.
    EXPECT_FALSE(panel->isVisible());
    mainQueue_.pump();
    EXPECT_EQ(response_, kModalResponseOK);
    // The chosen folder wins over /home/u, the folder the dialog showed, and loses its trailing
    // slash.
    EXPECT_EQ(panel->directoryURL(), fnd::FileURL{"/home/u/Recordings"});
    EXPECT_EQ(panel->url(), fnd::FileURL{"/home/u/Recordings"});
    EXPECT_TRUE(presenter_->shown().at(0).sheet);
    EXPECT_TRUE(presenter_->shown().at(0).canChooseDirectories);
}

TEST_F(FilePanels, OpenPanelAnswersItsFilesInOrderAndTheFolderShown) {
    // A folder that exists on disk, so the panel can tell it from a file. /nowhere/x.zip, used
    // further down, does not exist and is treated as a file, which makes its parent the folder.
    const auto folder = std::filesystem::temp_directory_path();
    auto panel = OpenPanel::openPanel();
    panel->setAllowsMultipleSelection(true);
    panel->setAllowedFileTypes({"plist"});
    presenter_->answer({kModalResponseOK, {{"/p/b.plist"}, {"/p/a.plist"}}, fnd::FileURL{"/p"}});
    panel->begin(completion());
    mainQueue_.pump();
    ASSERT_EQ(panel->urls().size(), 2u);
    EXPECT_EQ(panel->urls()[0].path, "/p/b.plist");
    // With several files chosen, url() is the first in the user's order, not in the alphabet's.
    EXPECT_EQ(panel->url(), fnd::FileURL{"/p/b.plist"});
    EXPECT_EQ(panel->directoryURL(), fnd::FileURL{"/p"});
    EXPECT_FALSE(presenter_->shown().at(0).canCreateDirectories);

    // Files and folders: a folder chosen is the folder; a file's folder is the one it is in.
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(true);
    presenter_->answer({kModalResponseOK, {{folder.string()}}, std::nullopt});
    panel->begin(completion());
    mainQueue_.pump();
    EXPECT_EQ(panel->directoryURL(), fnd::FileURL{folder.string()});
    presenter_->answer({kModalResponseOK, {{"/nowhere/x.zip"}}, std::nullopt});
    panel->begin(completion());
    mainQueue_.pump();
    EXPECT_EQ(panel->directoryURL(), fnd::FileURL{"/nowhere"});

    // Ordered out while it shows: it ends without its completion.
    response_.reset();
    // Gives no answer, so the panel stays visible until the test ends it by hand.
    class Holding final : public PanelPresenter {
    public:
        void begin(const std::shared_ptr<SavePanel>&) override {}
        void orderOut(SavePanel&) override { ++orderedOut; }
        int orderedOut = 0;
    };
    auto holding = std::make_shared<Holding>();
    ScopedPanelPresenter hold(holding);
    panel->begin(completion());
    EXPECT_TRUE(panel->isVisible());
    panel->orderOut();
    // An answer that comes after orderOut, even OK, must not call the completion any more.
    panel->finish(kModalResponseOK, {}, std::nullopt);
    mainQueue_.pump();
    EXPECT_FALSE(response_);
    EXPECT_EQ(holding->orderedOut, 1);
}
