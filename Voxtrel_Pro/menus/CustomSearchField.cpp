#include "menus/CustomSearchField.h"

bool CustomSearchField::becomeFirstResponder() {
    // The field edits its own text once it has the focus; a wholly selected text ends with the
    // caret after it.
    setFocus(Qt::OtherFocusReason);
    if (hasSelectedText()) setCursorPosition(selectionEnd());
    return true;
}
