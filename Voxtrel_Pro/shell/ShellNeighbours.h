// What the shell asks of the subsystems built after it: the main window, the theme editor and
// the rest of the application's face. Start-up installs each real operation once its owner
// exists; until then there is no main window, nothing is visible and every action does
// nothing. Main queue only.
#pragma once

#include <functional>

struct ShellNeighbours {
    // mainMenuWindow: whether it has been built, and whether it is visible.
    std::function<bool()> mainMenuWindowExists = [] { return false; };
    std::function<bool()> mainMenuWindowIsVisible = [] { return false; };
    // The width of mainMenuWindow's frame, in points.
    std::function<double()> mainMenuWindowFrameWidth = [] { return 0.0; };
    // MainMenuWindow.reloadMainMenu and MainMenuWindow.windowDidMove of mainMenuWindow.
    std::function<void()> reloadMainMenu = [] {};
    std::function<void()> windowDidMove = [] {};

    // Whether the delegate's theme editor window (ThemeModificationPanel) is visible.
    std::function<bool()> themeEditorIsVisible = [] { return false; };

    // MIDIListener.silenceMidiOutputs of midiListener: every note of every channel off at every
    // MIDI feedback destination.
    std::function<void()> silenceMidiOutputs = [] {};

    // flashStatusItem of the status item manager: the status item blinks once.
    std::function<void()> flashStatusItem = [] {};
};

// The one set of neighbours the shell calls; tests put a fresh one in its place.
ShellNeighbours& shellNeighbours();
