#include "themes/Globals.h"

#include "themes/ColouredButtons.h"

// Never destroyed: views may still ask for colours while the process exits.
fnd::Dictionary& currentTheme() {
    static auto* theme = new fnd::Dictionary;
    return *theme;
}

std::optional<double>& interfaceWidthCache() {
    static std::optional<double> cache;
    return cache;
}

ColouredButtons& colouredButtons() {
    static auto* buttons = new ColouredButtons;
    return *buttons;
}
