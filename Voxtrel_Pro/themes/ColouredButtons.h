// The 33 theme-tinted glyphs of the main window, made once and shared for the whole run
// (colouredButtons). The clock and input glyphs tint private copies of their bundle images;
// the others tint the shared bundle image itself. Main queue only.
#pragma once

#include "themes/myTintedImage.h"

class ColouredButtons {
public:
    ColouredButtons();

    myTintedImage outputEnabled;
    myTintedImage outputDisabled;
    myTintedImage plusDisabled;
    myTintedImage plusEnabled;
    myTintedImage MSplusEnabledHighlighted;
    myTintedImage MSplusEnabledUnhighlighted;
    myTintedImage MSplusDisabledHighlighted;
    myTintedImage MSplusDisabledUnhighlighted;
    myTintedImage SplitterPlusOpenEnabledUnhighlighted;
    myTintedImage SplitterPlusOpenEnabledHighlighted;
    myTintedImage SplitterPlusClosedEnabledUnhighlighted;
    myTintedImage SplitterPlusClosedEnabledHighlighted;
    myTintedImage SplitterPlusOpenDisabledUnhighlighted;
    myTintedImage SplitterPlusOpenDisabledHighlighted;
    myTintedImage SplitterPlusClosedDisabledUnhighlighted;
    myTintedImage SplitterPlusClosedDisabledHighlighted;
    myTintedImage clockDisabled;
    myTintedImage clockEnabled;
    myTintedImage presetDisbaled;
    myTintedImage presetEnabled;
    myTintedImage bypassDisabledUnhighlighted;
    myTintedImage bypassEnabledUnhighlighted;
    myTintedImage bypassDisabledHighlighted;
    myTintedImage bypassEnabledHighlighted;
    myTintedImage splitterGlyphEnabledOpen;
    myTintedImage splitterGlyphDisabledOpen;
    myTintedImage containerGlyphEnabled;
    myTintedImage containerGlyphDisabled;
    myTintedImage inputEnabledUnhighlighted;
    myTintedImage inputDisbaledUnhighlighted;
    myTintedImage inputEnabledHighlighted;
    myTintedImage inputDisabledHighlighted;
    myTintedImage warning;
};
