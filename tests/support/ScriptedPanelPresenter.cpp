/*
 * Copies a panel's settings into a record, then finishes the panel within the same begin() call,
 * using the next queued answer or the default Cancel.
 */
#include "tests/support/ScriptedPanelPresenter.h"

namespace appkit {

void ScriptedPanelPresenter::begin(const std::shared_ptr<SavePanel>& panel) {
    PanelShowing showing;
    showing.openPanel = panel->isOpenPanel();
    showing.sheet = panel->sheetParent() != nullptr;
    showing.prompt = panel->prompt();
    showing.canCreateDirectories = panel->canCreateDirectories();
    showing.allowedFileTypes = panel->allowedFileTypes();
    showing.nameFieldStringValue = panel->nameFieldStringValue();
    showing.directoryURL = panel->directoryURL();
    showing.level = panel->level();
    // For a save panel the cast gives null and the three open-only fields stay false.
    if (const auto* open = dynamic_cast<const OpenPanel*>(panel.get())) {
        showing.allowsMultipleSelection = open->allowsMultipleSelection();
        showing.canChooseFiles = open->canChooseFiles();
        showing.canChooseDirectories = open->canChooseDirectories();
    }
    // Recorded before finish(), so whatever finishing sets off already finds this showing in
    // shown().
    shown_.push_back(std::move(showing));

    PanelAnswer answer;
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    panel->finish(answer.response, answer.chosen, answer.shownFolder);
}

}  // namespace appkit
