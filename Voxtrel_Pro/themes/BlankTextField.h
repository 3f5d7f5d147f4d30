// The label of every row, value and shortcut text, which doubles as the row's in-place rename
// field. At rest it draws its text as a plain label (no bezel, border or background, not
// selectable); while it is edited a frameless line edit covers it. Return, Tab and losing the
// focus commit through the parent button, Escape restores the old text, and only one title of
// the main window is edited at a time. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/QtAttributedString.h"

class CustomButton;
class QLineEdit;

class BlankTextField : public QWidget {
public:
    explicit BlankTextField(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~BlankTextField() override;
    BlankTextField(const BlankTextField&) = delete;
    BlankTextField& operator=(const BlankTextField&) = delete;

    bool doubleClickable = false;            // a double-click starts editing
    std::weak_ptr<CustomButton> myDelegate;  // the button handed to the last startEditing
    std::string _associatedPlugin;           // the stage whose title this is
    std::string _associatedPreset;           // the preset that holds that stage
    std::string preEditText;                 // the text before editing began
    bool movingToSuper = false;              // taking the focus: commits are ignored meanwhile
    bool restoring = false;                  // a cancel commits the text it restored: never refused
    std::optional<appkit::EventMonitorToken> escEvent;  // removed when editing starts
    bool doubleClickEditing = false;         // in edit mode

    // The text; setting it keeps the attributes of the attributed value.
    std::string stringValue() const;
    void setStringValue(const std::string& text);
    const appkit::AttributedString& attributedStringValue() const { return value_; }
    void setAttributedStringValue(appkit::AttributedString text);
    // Shown in place of an empty text.
    const std::optional<appkit::AttributedString>& placeholderAttributedString() const { return placeholder_; }
    void setPlaceholderAttributedString(std::optional<appkit::AttributedString> placeholder);

    // 1 is opaque; a field at 0 keeps its place and text but draws nothing.
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);

    // Takes the size the shown text needs, keeping the top-left corner.
    void sizeToFit();
    QSize sizeHint() const override;

    bool isEditable() const { return editable_; }
    bool isSelectable() const { return selectable_; }
    bool isFieldEnabled() const { return fieldEnabled_; }

    // Where the field edits, given where it rests: narrower than its row for a slider or delay
    // row, else four paddings in from its left.
    QRect editingFrame(const QRect& restingFrame) const;

    // Enters edit mode; the button is the rename's delegate (none for a double-click).
    void startEditing(const std::shared_ptr<CustomButton>& parent = nullptr);
    // Commits the text through the parent button (Return, Tab, losing the focus).
    void finishEditing();
    // Restores the text before editing and ends editing (Escape, the window closing, another
    // title starting to edit).
    void cancelOperation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Assistive software reads the field as the text it shows.
    void showAccessibleName();
    class Editor;

    // The superview when it is a CustomButton.
    CustomButton* parentButton() const;
    // Shows the editor while the field is editable, the label otherwise.
    void setEditable(bool editable);
    void layOutForEditing();
    void styleEditor();
    Editor& editor();
    std::string restoredText() const;

    Editor* editor_ = nullptr;  // made by editor() when the field is first edited
    // What had the keyboard when editing began; it gets it back when editing ends.
    QPointer<QWidget> focusBeforeEditing_;
    appkit::AttributedString value_;
    std::optional<appkit::AttributedString> placeholder_;
    mutable appkit::FittedSizeMemo fitted_;
    bool editable_ = false;
    bool selectable_ = false;
    bool fieldEnabled_ = true;
    bool releaseEndsDoubleClick_ = false;  // the release that follows a double-click's press
    double alphaValue_ = 1;
};
