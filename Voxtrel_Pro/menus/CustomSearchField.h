// The stage menu's search field. Taking the focus leaves the caret after any selection instead
// of selecting, so that typing appends to what the field shows.
#pragma once

#include "platform/appkit/SearchField.h"

class CustomSearchField final : public appkit::SearchField {
public:
    using appkit::SearchField::SearchField;

    // Always YES.
    bool becomeFirstResponder() override;
};
