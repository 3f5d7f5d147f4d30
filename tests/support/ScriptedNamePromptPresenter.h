// Test seam: a name prompt that records what it was asked and ends when the test answers.
#pragma once

#include <deque>
#include <vector>

#include "platform/appkit/NamePromptPresenter.h"

namespace appkit {

class ScriptedNamePromptPresenter final : public NamePromptPresenter {
public:
    struct Shown {
        NamePrompt prompt;
        QWidget* window = nullptr;
    };

    double panelWidth(const NamePrompt&) override { return width; }
    void beginSheetModal(const NamePrompt& prompt, QWidget* window, NamePromptCompletion completion) override;

    // Ends the oldest open prompt with the answer; false when none is open.
    bool respond(ModalResponse response, const std::string& name = {});
    bool isOpen() const { return !open_.empty(); }
    const std::vector<Shown>& shown() const { return shown_; }

    double width = 420;

private:
    std::deque<NamePromptCompletion> open_;
    std::vector<Shown> shown_;
};

}  // namespace appkit
