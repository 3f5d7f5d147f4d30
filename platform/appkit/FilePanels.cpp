/*
 * Carries a save or open panel from being shown to its answer. Starting one stores the completion
 * and hands the panel to the current presenter, which reports back through finish; finish lets
 * takeChoice record the chosen paths before it queues the completion, so the completion reads
 * settled results. The running flag guards each step: a second start, a late answer or a repeated
 * close has no effect.
 */
#include "platform/appkit/FilePanels.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/appkit/PresenterSlot.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Dispatch.h"

namespace appkit {

namespace fs = std::filesystem;

namespace {

// "/a/b/" names the folder "/a/b".
fs::path withoutTrailingSeparator(const std::string& path) {
    fs::path p(path);
    // A path that ends in a separator has no filename, so its name would come out empty and its
    // parent as the folder itself. With this step folderOf gives "/a" for "/a/b/"; the root stays
    // as it is.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

fnd::FileURL folderOf(const std::string& path) { return {withoutTrailingSeparator(path).parent_path().string()}; }

}  // namespace

// MARK: save panel

std::shared_ptr<SavePanel> SavePanel::savePanel() { return std::make_shared<SavePanel>(); }

SavePanel::SavePanel(fnd::Rect contentRect) : frame_(contentRect) {}

SavePanel::~SavePanel() = default;

void SavePanel::begin(PanelCompletion completion) { start(nullptr, std::move(completion)); }

void SavePanel::beginSheetModalForWindow(QWidget* window, PanelCompletion completion) {
    start(window, std::move(completion));
}

void SavePanel::start(QWidget* window, PanelCompletion completion) {
    if (running_) return;  // one showing at a time, as the platform allows
    // Set before the presenter is called, because a presenter may call finish from within begin,
    // and finish ignores a panel that is not running.
    running_ = true;
    sheetParent_ = window;
    completion_ = std::move(completion);
    panelPresenter()->begin(shared_from_this());
}

void SavePanel::orderOut() {
    if (!running_) return;
    running_ = false;
    completion_ = nullptr;
    panelPresenter()->orderOut(*this);
}

void SavePanel::finish(ModalResponse response, const std::vector<fnd::FileURL>& chosen,
                       const std::optional<fnd::FileURL>& shownFolder) {
    if (!running_) return;
    running_ = false;
    sheetParent_ = nullptr;
    if (response == kModalResponseOK) takeChoice(chosen, shownFolder);
    if (!completion_) return;
    // The completion is moved out so that the panel can be started again before the block runs;
    // the block keeps the panel alive until then.
    fnd::DispatchQueue::main().async(
        [self = shared_from_this(), completion = std::exchange(completion_, nullptr), response] { completion(response); });
}

// With "plist" allowed, "/a/b.plist" is kept and gives the name "b", while "/a/b.txt" becomes
// "/a/b.txt.plist" with the name "b.txt", as the name is taken before the extension is added.
void SavePanel::takeChoice(const std::vector<fnd::FileURL>& chosen, const std::optional<fnd::FileURL>& shownFolder) {
    if (chosen.empty()) {
        if (shownFolder) directoryURL_ = shownFolder;
        return;
    }
    fs::path file = withoutTrailingSeparator(chosen.front().path);
    std::string name = file.filename().string();
    if (!allowedFileTypes_.empty()) {
        const std::string extension = file.has_extension() ? file.extension().string().substr(1) : std::string();
        const bool allowed =
            std::find(allowedFileTypes_.begin(), allowedFileTypes_.end(), extension) != allowedFileTypes_.end();
        if (allowed) {
            name = file.stem().string();
        } else {
            file += "." + allowedFileTypes_.front();
        }
    }
    url_ = fnd::FileURL{file.string()};
    directoryURL_ = fnd::FileURL{file.parent_path().string()};
    nameFieldStringValue_ = std::move(name);
}

// MARK: open panel

std::shared_ptr<OpenPanel> OpenPanel::openPanel() { return std::make_shared<OpenPanel>(); }

OpenPanel::OpenPanel() { setCanCreateDirectories(false); }

std::optional<fnd::FileURL> OpenPanel::url() const {
    if (urls_.empty()) return std::nullopt;
    return urls_.front();
}

void OpenPanel::takeChoice(const std::vector<fnd::FileURL>& chosen, const std::optional<fnd::FileURL>& shownFolder) {
    urls_.clear();
    for (const auto& url : chosen) urls_.push_back({withoutTrailingSeparator(url.path).string()});
    if (urls_.empty()) {
        if (shownFolder) setDirectoryURL(shownFolder);
        return;
    }
    // A folder chooser answers with the folder the user chose, not the one that holds it.
    std::error_code error;
    // The disk is asked only when both files and folders can be chosen. The overload with an error
    // code makes a path that cannot be read count as a file instead of throwing.
    const bool chosenFolder =
        canChooseDirectories_ && (!canChooseFiles_ || fs::is_directory(urls_.front().path, error));
    if (chosenFolder) {
        setDirectoryURL(urls_.front());
    } else {
        setDirectoryURL(shownFolder ? *shownFolder : folderOf(urls_.front().path));
    }
}

// MARK: presenter

namespace {

// Used where no window system is set up: the panel is cancelled, and the log says so.
class CancellingPanelPresenter final : public PanelPresenter {
public:
    void begin(const std::shared_ptr<SavePanel>& panel) override {
        fnd::systemLog(std::string("Panel not shown (no window system): ") + (panel->isOpenPanel() ? "open" : "save") +
                       " panel \"" + panel->prompt() + "\" cancelled");
        // Answers before begin returns, so orderOut has nothing left to take down.
        panel->finish(kModalResponseCancel, {}, std::nullopt);
    }
    void orderOut(SavePanel&) override {}
};

PresenterSlot<PanelPresenter>& panelSlot() {
    static auto* s = new PresenterSlot<PanelPresenter>(std::make_shared<CancellingPanelPresenter>());
    return *s;
}

}  // namespace

std::shared_ptr<PanelPresenter> panelPresenter() { return panelSlot().get(); }

std::shared_ptr<PanelPresenter> setPanelPresenter(std::shared_ptr<PanelPresenter> presenter) {
    return panelSlot().exchange(std::move(presenter));
}

}  // namespace appkit
