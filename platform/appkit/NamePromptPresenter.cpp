/*
 * Chooses who shows a file name prompt: the installed presenter or, while that pointer is null, a
 * fallback that cancels each prompt.
 */
#include "platform/appkit/NamePromptPresenter.h"

#include <utility>

#include "platform/foundation/Log.h"

namespace appkit {

namespace {

// Where no window system is set up nobody can type a name: the prompt is cancelled.
class CancellingNamePromptPresenter final : public NamePromptPresenter {
public:
    double panelWidth(const NamePrompt&) override { return 0; }
    void beginSheetModal(const NamePrompt& prompt, QWidget*, NamePromptCompletion completion) override {
        fnd::systemLog("Name prompt for " + prompt.directory + " cancelled: no window system");
        // Runs before beginSheetModal() returns, so a caller must have its state ready before the
        // call.
        if (completion) completion(kModalResponseCancel, {});
    }
};

struct NamePromptSlot {
    std::shared_ptr<NamePromptPresenter> installed;
    std::shared_ptr<NamePromptPresenter> fallback = std::make_shared<CancellingNamePromptPresenter>();
};

NamePromptSlot& namePromptSlot() {
    static NamePromptSlot s;
    return s;
}

}  // namespace

std::shared_ptr<NamePromptPresenter> namePromptPresenter() {
    auto& s = namePromptSlot();
    return s.installed ? s.installed : s.fallback;
}

std::shared_ptr<NamePromptPresenter> setNamePromptPresenter(std::shared_ptr<NamePromptPresenter> presenter) {
    // Gives null when only the fallback was in use; passing that null back later brings the
    // fallback into use again.
    return std::exchange(namePromptSlot().installed, std::move(presenter));
}

}  // namespace appkit
