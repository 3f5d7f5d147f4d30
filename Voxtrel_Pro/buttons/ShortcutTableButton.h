// ShortcutTableButton: the row that stands in an element's place in its table while a key
// shortcut is recorded for it from a menu ("Assign Shortcut" of a stage or a preset). It shows
// only a recorder, which starts recording at once with the element's present key shortcut. A
// recorded or cleared value goes to the menu's completion one main-queue turn later, and the
// menu puts the element's button back; a cancel puts it back here. While the row lives no
// shortcut or MIDI binding fires. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "buttons/QtCustomButton.h"
#include "model/KeyShortcut.h"

namespace shortcuts {
class ShortcutRecorderView;
}

class ShortcutTableButton final : public QtCustomButton {
    struct MadeByInit {};

public:
    // Gets the recorded key shortcut, none when the user cleared the recorder.
    using Completion = std::function<void(std::shared_ptr<KeyShortcut>)>;

    // The only way to make one: the row for the element's button, recording at once.
    static std::shared_ptr<ShortcutTableButton> initForButton(const std::shared_ptr<CustomButton>& button,
                                                              Completion completion);
    // For initForButton only (make_shared needs it public).
    explicit ShortcutTableButton(MadeByInit) {}
    ShortcutTableButton() = delete;
    explicit ShortcutTableButton(const appkit::Rect& frame) = delete;
    ~ShortcutTableButton() override;

    // The recorder, while the row records; none once a value came.
    shortcuts::ShortcutRecorderView* recorder() const;

protected:
    // A press anywhere on the row is the recorder's.
    void mouseDown(const appkit::Event& event) override;

private:
    static void valueChanged(const std::weak_ptr<ShortcutTableButton>& row, shortcuts::ShortcutRecorderView& recorder,
                             const Completion& completion);
    static void cancelled(const std::weak_ptr<ShortcutTableButton>& row, const std::shared_ptr<CustomButton>& button,
                          shortcuts::ShortcutRecorderView& recorder);
};
