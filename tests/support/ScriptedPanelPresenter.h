// Test seam: a panel presenter that records every panel it was asked to show and answers at once
// as the test told it; the completion still runs on the main queue, after the panel closed.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/FilePanels.h"

namespace appkit {

// What a panel asked for when it showed.
struct PanelShowing {
    bool openPanel = false;
    bool sheet = false;
    std::string prompt;
    bool canCreateDirectories = false;
    std::vector<std::string> allowedFileTypes;
    std::string nameFieldStringValue;
    std::optional<fnd::FileURL> directoryURL;
    int level = 0;
    // Open panels only.
    bool allowsMultipleSelection = false;
    bool canChooseFiles = false;
    bool canChooseDirectories = false;
    bool operator==(const PanelShowing&) const = default;
};

// The user's answer: the items chosen (the file to write for a save panel) and the folder the
// panel showed last.
struct PanelAnswer {
    ModalResponse response = kModalResponseCancel;
    std::vector<fnd::FileURL> chosen;
    std::optional<fnd::FileURL> shownFolder;
};

class ScriptedPanelPresenter final : public PanelPresenter {
public:
    // The answer to the next panel not yet answered; with no answer left, Cancel.
    void answer(PanelAnswer answer) { answers_.push_back(std::move(answer)); }
    void begin(const std::shared_ptr<SavePanel>& panel) override;
    void orderOut(SavePanel&) override {}
    const std::vector<PanelShowing>& shown() const { return shown_; }

private:
    std::deque<PanelAnswer> answers_;
    std::vector<PanelShowing> shown_;
};

}  // namespace appkit
