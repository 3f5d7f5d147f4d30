// Prompts for a file name, shown as a sheet on a window (the platform's save panel, of which
// the application only uses the typed name). The application installs the Qt presenter; tests
// install a scripted one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/AlertPresenter.h"
#include "platform/appkit/ScopedPresenter.h"

class QWidget;

namespace appkit {

struct NamePrompt {
    std::string directory;              // the folder the name is for, shown to the user
    bool canCreateDirectories = true;   // whether the panel offers to make a folder there
    bool operator==(const NamePrompt&) const = default;
};

// Called once when the sheet ends: kModalResponseOK with the typed name (possibly empty), or
// kModalResponseCancel with an empty one.
using NamePromptCompletion = std::function<void(ModalResponse response, const std::string& name)>;

class NamePromptPresenter {
public:
    virtual ~NamePromptPresenter() = default;
    // The width, in points, of the panel that beginSheetModal will show.
    virtual double panelWidth(const NamePrompt& prompt) = 0;
    // Shows the panel as a sheet on the window and returns at once; the completion runs when
    // the user ends it.
    virtual void beginSheetModal(const NamePrompt& prompt, QWidget* window, NamePromptCompletion completion) = 0;
};

// The process's presenter. Until one is installed, every prompt is logged and cancelled.
std::shared_ptr<NamePromptPresenter> namePromptPresenter();
// Installs a presenter (none: the fallback again) and returns the one installed before.
std::shared_ptr<NamePromptPresenter> setNamePromptPresenter(std::shared_ptr<NamePromptPresenter> presenter);

// Test seam: installs a presenter for a scope.
using ScopedNamePromptPresenter = ScopedPresenter<NamePromptPresenter, &setNamePromptPresenter>;

}  // namespace appkit
