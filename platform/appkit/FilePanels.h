// File panels: the save panel (a name and a folder to write to) and the open panel (files or
// folders to read), set up by the caller, shown by a presenter (a Qt file dialog in the
// application, a script in tests) and read back in the completion, which runs on the main
// queue after the panel closed. What the panel answers:
//   - save panel: `url` is the folder and the name, with the first allowed type's extension
//     added when the name has none of the allowed ones; `directoryURL` is its folder and
//     `nameFieldStringValue` the name without that extension (callers add their own);
//   - open panel: `urls` are the chosen items in order, `url` the first; `directoryURL` is the
//     chosen folder when the panel chooses folders and a folder was chosen, else the folder
//     shown.
// A panel lives in a std::shared_ptr; the presenter keeps it alive while it shows. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AlertPresenter.h"
#include "platform/appkit/ScopedPresenter.h"
#include "platform/foundation/KeyedArchiveObject.h"

class QWidget;

namespace appkit {

using PanelCompletion = std::function<void(ModalResponse response)>;

class SavePanel : public std::enable_shared_from_this<SavePanel> {
public:
    static std::shared_ptr<SavePanel> savePanel();
    // A panel whose window has this content rectangle (y up); the default is 640 × 420.
    explicit SavePanel(fnd::Rect contentRect = {0, 0, 640, 420});
    virtual ~SavePanel();
    SavePanel(const SavePanel&) = delete;
    SavePanel& operator=(const SavePanel&) = delete;

    virtual bool isOpenPanel() const { return false; }

    // The text of the button that confirms; empty: the presenter's own ("Save", "Open").
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    bool canCreateDirectories() const { return canCreateDirectories_; }
    void setCanCreateDirectories(bool can) { canCreateDirectories_ = can; }
    // File name extensions without the dot ("plist"); empty: any.
    const std::vector<std::string>& allowedFileTypes() const { return allowedFileTypes_; }
    void setAllowedFileTypes(std::vector<std::string> types) { allowedFileTypes_ = std::move(types); }
    const std::string& nameFieldStringValue() const { return nameFieldStringValue_; }
    void setNameFieldStringValue(std::string name) { nameFieldStringValue_ = std::move(name); }
    const std::optional<fnd::FileURL>& directoryURL() const { return directoryURL_; }
    void setDirectoryURL(std::optional<fnd::FileURL> url) { directoryURL_ = std::move(url); }
    // The chosen item once the user confirmed; none before.
    virtual std::optional<fnd::FileURL> url() const { return url_; }
    // The window level (3 floats over ordinary windows).
    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }
    // The panel window's frame, y up.
    const fnd::Rect& frame() const { return frame_; }

    // Shows the panel on its own; the completion gets kModalResponseOK or kModalResponseCancel.
    void begin(PanelCompletion completion);
    // Shows the panel attached to a window, which it blocks until the panel closes.
    void beginSheetModalForWindow(QWidget* window, PanelCompletion completion);
    // Takes the panel off the screen; a panel still showing ends without its completion.
    void orderOut();
    bool isVisible() const { return running_; }
    // The window a sheet is attached to; none for a panel on its own.
    QWidget* sheetParent() const { return sheetParent_; }

    // For presenters: the user answered. `chosen` holds absolute paths; `shownFolder` is the
    // folder the panel showed last. The completion is queued on the main queue.
    void finish(ModalResponse response, const std::vector<fnd::FileURL>& chosen,
                const std::optional<fnd::FileURL>& shownFolder);

protected:
    virtual void takeChoice(const std::vector<fnd::FileURL>& chosen, const std::optional<fnd::FileURL>& shownFolder);

private:
    void start(QWidget* window, PanelCompletion completion);

    std::string prompt_;
    bool canCreateDirectories_ = true;
    std::vector<std::string> allowedFileTypes_;
    std::string nameFieldStringValue_;
    std::optional<fnd::FileURL> directoryURL_;
    std::optional<fnd::FileURL> url_;
    int level_ = 0;
    fnd::Rect frame_;
    bool running_ = false;
    QWidget* sheetParent_ = nullptr;
    PanelCompletion completion_;
};

class OpenPanel final : public SavePanel {
public:
    static std::shared_ptr<OpenPanel> openPanel();
    OpenPanel();

    bool isOpenPanel() const override { return true; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseFiles(bool can) { canChooseFiles_ = can; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setCanChooseDirectories(bool can) { canChooseDirectories_ = can; }

    const std::vector<fnd::FileURL>& urls() const { return urls_; }
    std::optional<fnd::FileURL> url() const override;

protected:
    void takeChoice(const std::vector<fnd::FileURL>& chosen, const std::optional<fnd::FileURL>& shownFolder) override;

private:
    bool allowsMultipleSelection_ = false;
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    std::vector<fnd::FileURL> urls_;
};

// Shows panels. The application installs the Qt presenter; tests install a scripted one.
class PanelPresenter {
public:
    virtual ~PanelPresenter() = default;
    // Shows the panel (as a sheet when it has a sheet parent) and returns at once; calls
    // panel->finish when the user answers.
    virtual void begin(const std::shared_ptr<SavePanel>& panel) = 0;
    // Takes a panel that still shows off the screen.
    virtual void orderOut(SavePanel& panel) = 0;
};

// The process's presenter; until one is installed, one that cancels every panel with a log line.
std::shared_ptr<PanelPresenter> panelPresenter();
// Installs a presenter (none: the fallback again) and returns the one installed before.
std::shared_ptr<PanelPresenter> setPanelPresenter(std::shared_ptr<PanelPresenter> presenter);

// Test seam: installs a presenter for a scope.
using ScopedPanelPresenter = ScopedPresenter<PanelPresenter, &setPanelPresenter>;

}  // namespace appkit
