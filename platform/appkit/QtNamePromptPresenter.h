// The name prompt as a Qt text prompt, window-modal on the sheet's window: the folder it saves
// into, a "Save As:" field and Save / Cancel. Only a name is asked for, so no folder can be
// browsed or made.
#pragma once

#include "platform/appkit/NamePromptPresenter.h"

class QInputDialog;

namespace appkit {

class QtNamePromptPresenter final : public NamePromptPresenter {
public:
    double panelWidth(const NamePrompt& prompt) override;
    void beginSheetModal(const NamePrompt& prompt, QWidget* window, NamePromptCompletion completion) override;

    // The prompt's dialog on the window, not yet shown; deleted when closed.
    static QInputDialog* makeDialog(const NamePrompt& prompt, QWidget* window);
};

}  // namespace appkit
