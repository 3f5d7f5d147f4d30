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
    // A new PreferencesPopUp with the title, popped up from statusItem (popUpStatusItemMenu:).
    Hook<void(const std::string& title)> popUpStatusMenu{"popUpStatusMenu"};
    // A new PreferencesPopUp with the title, for a tray that shows only a menu set on its icon;
    // none until the menus install it.
    Hook<std::shared_ptr<appkit::Menu>(const std::string& title)> makeStatusMenu{"makeStatusMenu"};
    // tintImage of the themes: result = a copy of source whose drawn pixels take the colour.
    // Until the themes install it, result is left as it was.
    Hook<void(const std::shared_ptr<appkit::Image>& source, std::shared_ptr<appkit::Image>& result, const QColor& colour)>
        tintImage{"tintImage"};

    // Whether the delegate's theme editor window (ThemeModificationPanel) is visible.
    Hook<bool()> themeEditorIsVisible{"themeEditorIsVisible"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, popUpStatusMenu, makeStatusMenu, tintImage, themeEditorIsVisible);
    }
};

// The one set of neighbours the shell calls; tests put a fresh one in its place.
ShellNeighbours& shellNeighbours();
