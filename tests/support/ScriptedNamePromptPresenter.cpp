/*
 * Keeps each prompt's completion in a queue until respond() ends it, so several prompts can be
 * open at once.
 */
#include "tests/support/ScriptedNamePromptPresenter.h"

#include <utility>

namespace appkit {

void ScriptedNamePromptPresenter::beginSheetModal(const NamePrompt& prompt, QWidget* window,
                                                  NamePromptCompletion completion) {
    shown_.push_back({prompt, window});
    open_.push_back(std::move(completion));
}

bool ScriptedNamePromptPresenter::respond(ModalResponse response, const std::string& name) {
    if (open_.empty()) return false;
    auto completion = std::move(open_.front());
    // Removed before the call, so the completion can begin another prompt or call respond()
    // itself.
    open_.pop_front();
    if (completion) completion(response, name);
    return true;
}

}  // namespace appkit
