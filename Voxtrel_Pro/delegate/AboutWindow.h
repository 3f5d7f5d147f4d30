// The About window: the application's name and version, the installed plug-in's version and the
// credits, built in code as a stack of centred labels. Each opening makes a new window; closing
// it (the title bar's close button or Escape) only hides it, and its owner keeps it until the
// next opening replaces it. Main thread only.
#pragma once

#include <vector>

#include "platform/appkit/Window.h"

class BlankButton;
class BlankTextField;

namespace appkit {
class Button;
}  // namespace appkit

// A titled, closable window of 480 × 530 points; its content view's subviews are placed y up
// from its lower edge.
class AboutWindow : public appkit::Window {
public:
    // The window with all of its content, not yet shown.
    AboutWindow();
    ~AboutWindow() override;

    // The labels top to bottom.
    const std::vector<BlankTextField*>& labels() const { return labels_; }
    // The zero-size button whose key equivalent is Escape.
    BlankButton* escapeButton() const { return escapeButton_; }

    // The action of the close button and of Escape: orderOut: the window.
    void closeAbout(appkit::Button* sender = nullptr);
    // Hides the window; whoever opened it still holds it.
    void orderOut() override;

protected:
    // The title bar's close button hides the window, as closeAbout does.
    void closeEvent(QCloseEvent* event) override;

private:
    // Adds a label of the text in the system font of the size, under the one before.
    void addLabel(const std::string& text, double size, bool bold = false);

    BlankButton* escapeButton_;
    std::vector<BlankTextField*> labels_;
};
