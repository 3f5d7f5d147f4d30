/*
 * Passes the user's edits on to a delegate that is looked up anew at each edit, so one already
 * gone is skipped.
 */
#include "platform/appkit/SearchField.h"

namespace appkit {

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textEdited, this, [this] {
        // The locked pointer keeps the delegate alive through the call.
        if (const auto d = delegate()) d->controlTextDidChange(this);
    });
}

void SearchField::setPlaceholderString(const QString& placeholder) {
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
}

bool SearchField::becomeFirstResponder() {
    setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace appkit
