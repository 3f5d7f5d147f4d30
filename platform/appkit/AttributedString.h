// Styled text as the application builds it: a text with a font, a foreground colour and a
// paragraph style. Drawing it is the widgets' business; this is only the value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace appkit {

// A colour by its red, green, blue and alpha components, each from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;
};

enum class TextAlignment { left, right, center, justified, natural };

// Paragraph styles are shared and mutable: texts made with one style follow its later changes.
class ParagraphStyle {
public:
    TextAlignment alignment = TextAlignment::natural;
    double firstLineHeadIndent = 0;  // points before the first line's text
    bool operator==(const ParagraphStyle&) const = default;
};

// A font by name and point size; no name means the system font.
struct Font {
    std::optional<std::string> name;
    double pointSize = 0;
    bool bold = false;
    static Font systemFont(double size) { return Font{std::nullopt, size}; }
    static Font boldSystemFont(double size) { return Font{std::nullopt, size, true}; }
    // The menu bar's font: the system font, at 14 points unless a size is given.
    static Font menuBarFont(double size = 0) { return Font{std::nullopt, size > 0 ? size : 14}; }
    bool operator==(const Font&) const = default;
};

struct AttributedString {
    std::string string;
    std::optional<Font> font;  // none: the drawing widget's own font
    std::optional<Color> foregroundColor;
    std::shared_ptr<ParagraphStyle> paragraphStyle;  // none: the default style

    // Whether this is the text with these attributes, without making a text of them to compare
    // with; paragraph styles compare by value.
    bool holds(std::string_view text, const std::optional<Font>& textFont, const std::optional<Color>& colour,
               const std::shared_ptr<ParagraphStyle>& style) const {
        const bool sameStyle = paragraphStyle == style || (paragraphStyle && style && *paragraphStyle == *style);
        return string == text && font == textFont && foregroundColor == colour && sameStyle;
    }
    // Equal texts with equal attributes.
    friend bool operator==(const AttributedString& a, const AttributedString& b) {
        return a.holds(b.string, b.font, b.foregroundColor, b.paragraphStyle);
    }
};

}  // namespace appkit
