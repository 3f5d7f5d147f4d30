/*
 * Holds the state the interface shares: the theme and its change counter, the cached width, the
 * glyphs, the open popovers and two paragraph styles. Apart from the counter, each is made on
 * first use.
 */
#include "themes/Globals.h"

#include "platform/appkit/Popover.h"
#include "themes/ColouredButtons.h"

namespace {

// Never destroyed: views may still ask for colours while the process exits.
fnd::Dictionary& theTheme() {
    static auto* theme = new fnd::Dictionary;
    return *theme;
}

std::uint64_t themeGeneration = 0;

}  // namespace

fnd::Dictionary& currentTheme() {
    // Counts every call as a change, even if the caller only reads. A write through a reference
    // kept from earlier is not counted, so fetch it anew for each change.
    ++themeGeneration;
    return theTheme();
}

const fnd::Dictionary& currentThemeForReading() { return theTheme(); }

std::uint64_t currentThemeGeneration() { return themeGeneration; }

std::optional<double>& interfaceWidthCache() {
    static std::optional<double> cache;
    return cache;
}

ColouredButtons& colouredButtons() {
    static auto* buttons = new ColouredButtons;
    return *buttons;
}

std::vector<std::shared_ptr<appkit::Popover>>& openPopovers() {
    static auto* popovers = new std::vector<std::shared_ptr<appkit::Popover>>;
    return *popovers;
}

void closeOpenPopovers() {
    // Works on a copy, which keeps the popovers alive and the loop valid if closing one alters the
    // list.
    const auto shown = openPopovers();
    for (const auto& popover : shown)
        if (popover) popover->close();
}

const std::shared_ptr<appkit::ParagraphStyle>& centredParagraphStyle() {
    static const auto* style = new std::shared_ptr<appkit::ParagraphStyle>(std::make_shared<appkit::ParagraphStyle>());
    return *style;
}

const std::shared_ptr<appkit::ParagraphStyle>& leftParagraphStyle() {
    static const auto* style = new std::shared_ptr<appkit::ParagraphStyle>(std::make_shared<appkit::ParagraphStyle>());
    return *style;
}
