// The platform's text field as the window uses it: a label showing an attributed string. The
// stand-in is never bezeled, bordered, editable or selectable and draws no background, which is
// how the window configures its labels. Main thread only.
#pragma once

#include <string>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/View.h"

namespace appkit {

class TextField : public View {
public:
    explicit TextField(const Rect& frame = {});

    const AttributedString& attributedStringValue() const { return value_; }
    void setAttributedStringValue(AttributedString value);
    const std::string& stringValue() const { return value_.string; }
    // Sizes the field to its text on one line.
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttributedString value_;
};

}  // namespace appkit
