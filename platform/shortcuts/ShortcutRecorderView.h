// The view in which the user records a key combination. A click (or setRecording) starts
// recording; while it records, a key with modifiers (or a function key alone) that the
// validator accepts becomes the value, Backspace or Delete clears the value, and Escape
// cancels. Recording ends with each of them and when the view loses the focus. Global
// shortcuts are suspended while it records, so a combination in use reaches it. Shows the
// value as ⌃⌥⇧⌘ symbols and the key's text, and is named for assistive software by what it
// shows. Main thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "platform/shortcuts/KeyCombination.h"

namespace shortcuts {

class ShortcutValidator;

class ShortcutRecorderView : public QWidget {
public:
    // Called with the view after a recorded or cleared value, and after a cancel. Either may be
    // removed (set empty) at any time, also from inside itself.
    using Callback = std::function<void(ShortcutRecorderView&)>;

    explicit ShortcutRecorderView(QWidget* parent = nullptr);
    ~ShortcutRecorderView() override;

    bool isRecording() const { return recording_; }
    // Only an enabled view records; starting takes the keyboard focus.
    void setRecording(bool recording);

    const std::optional<KeyCombination>& shortcutValue() const { return value_; }
    // Shows the value; calls no callback.
    void setShortcutValue(std::optional<KeyCombination> value);

    // The shared validator unless set; never null.
    ShortcutValidator& shortcutValidator() const { return *validator_; }
    void setShortcutValidator(ShortcutValidator* validator);

    Callback shortcutValueChange;
    Callback cancelCallback;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws the view anew and names it after what it shows.
    void showChange();
    // Ends recording and calls the callback, which may delete this view.
    void finish(Callback& callback);
    QString text() const;

    std::optional<KeyCombination> value_;
    ShortcutValidator* validator_;
    bool recording_ = false;
};

}  // namespace shortcuts
