// Prompts for a file name, shown as a sheet on a window (the platform's save panel, of which
// the application only uses the typed name). The application installs the Qt presenter; tests
// install a scripted one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/AlertPresenter.h"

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
void setNamePromptPresenter(std::shared_ptr<NamePromptPresenter> presenter);

// Test seam: installs a presenter for a scope.
class ScopedNamePromptPresenter {
public:
    explicit ScopedNamePromptPresenter(std::shared_ptr<NamePromptPresenter> presenter);
    ~ScopedNamePromptPresenter();
    ScopedNamePromptPresenter(const ScopedNamePromptPresenter&) = delete;
    ScopedNamePromptPresenter& operator=(const ScopedNamePromptPresenter&) = delete;

private:
    std::shared_ptr<NamePromptPresenter> previous_;
};

}  // namespace appkit
