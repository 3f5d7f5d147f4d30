// What the shell asks of the subsystems built after it: the menus, the theme editor and the
// rest of the application's face. Start-up installs each real operation once its owner exists;
// until then nothing is visible and every action does nothing. Main queue only.
#pragma once

#include <QColor>
#include <functional>
#include <memory>
#include <string>

#include "model/Hook.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Menu.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "shell/StatusStyle.h"

struct ShellNeighbours {
    // PreferencesPopUp.initWithTitle: a new preferences menu with the title, the status item's
    // menu (popped up from it, or set on a tray that shows only a menu on its icon) and the main
    // window's gear menu alike. None until the menus install it.
    Hook<std::shared_ptr<appkit::Menu>(const std::string& title)> makePreferencesPopUp{"makePreferencesPopUp"};
    // The status icon in the text colour (the themes' tintImage): result = a copy of source whose
    // drawn pixels take the colour.
    // Until the themes install it, result is left as it was.
    Hook<void(const std::shared_ptr<appkit::Image>& source, std::shared_ptr<appkit::Image>& result, const QColor& colour)>
        tintIcon{"tintIcon"};

    // Whether the delegate's theme editor window (ThemeModificationPanel) is visible.
    Hook<bool()> themeEditorIsVisible{"themeEditorIsVisible"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, makePreferencesPopUp, tintIcon, themeEditorIsVisible);
    }
};

// The one set of neighbours the shell calls; tests put a fresh one in its place.
ShellNeighbours& shellNeighbours();
