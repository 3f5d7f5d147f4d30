/*
 * Builds the whole glyph set in one constructor by pairing a bundle image, looked up by name, with
 * the name of a theme colour. One image serves several states: it is listed once for each, every
 * time with another colour name, so the states differ in colour and not in shape. Two small
 * helpers decide whether an entry gets the common image object or one of its own.
 */
#include "themes/ColouredButtons.h"

namespace {

// Passes on the looked-up image uncopied, so entries built from one name rest on a common object,
// and a change made to it through one entry reaches the others; "PlusImage" alone feeds fourteen
// of them.
std::shared_ptr<appkit::Image> shared(const char* name) { return appkit::Image::named(name); }

// A private copy, so tinting never marks the shared bundle image as a template.
std::shared_ptr<appkit::Image> copy(const char* name) {
    // Every call copies afresh, so clockDisabled and clockEnabled are apart from each other as
    // well as from the bundle image.
    const auto image = appkit::Image::named(name);
    // A name that finds no image gives null instead of a call through a null pointer; the entry is
    // then built with null.
    return image ? image->copy() : nullptr;
}

}  // namespace

// The colour name is a separate string and does not always follow the member's name: plusDisabled
// takes the "Unhighlighted" colour, and splitterGlyphEnabledOpen the "Highlighted & Enabled" one.
// Keep the strings exactly as they are when renaming a member. C++ initialises members in the
// order the class declares them, whatever the order here, so a new glyph belongs at the same place
// in both lists.
ColouredButtons::ColouredButtons()
    : outputEnabled(shared("OutputSymbol"), "Audio Out Button Output Glyph: Enabled"),
      outputDisabled(shared("OutputSymbol"), "Audio Out Button Output Glyph: Disabled"),
      plusDisabled(shared("PlusImage"), "Main Container(s) 'Plus' Glyph: Unhighlighted"),
      plusEnabled(shared("PlusImage"), "Main Container(s) 'Plus' Glyph: Highlighted"),
      MSplusEnabledHighlighted(shared("PlusImage"), "MS Plugin Button 'Plus' Colour: Enabled Highlighted"),
      MSplusEnabledUnhighlighted(shared("PlusImage"), "MS Plugin Button 'Plus' Colour: Enabled Unhighlighted"),
      MSplusDisabledHighlighted(shared("PlusImage"), "MS Plugin Button 'Plus' Colour: Disabled Highlighted"),
      MSplusDisabledUnhighlighted(shared("PlusImage"), "MS Plugin Button 'Plus' Colour: Disabled Unhighlighted"),
      SplitterPlusOpenEnabledUnhighlighted(shared("PlusImage"), "Splitter Button 'Plus' Open: Enabled & Unhighlighted"),
      SplitterPlusOpenEnabledHighlighted(shared("PlusImage"), "Splitter Button 'Plus' Open: Enabled & Highlighted"),
      SplitterPlusClosedEnabledUnhighlighted(shared("PlusImage"), "Splitter Button 'Plus' Closed: Enabled & Unhighlighted"),
      SplitterPlusClosedEnabledHighlighted(shared("PlusImage"), "Splitter Button 'Plus' Closed: Enabled & Highlighted"),
      SplitterPlusOpenDisabledUnhighlighted(shared("PlusImage"), "Splitter Button 'Plus' Open: Disabled & Unhighlighted"),
      SplitterPlusOpenDisabledHighlighted(shared("PlusImage"), "Splitter Button 'Plus' Open: Disabled & Highlighted"),
      SplitterPlusClosedDisabledUnhighlighted(shared("PlusImage"), "Splitter Button 'Plus' Closed: Disabled & Unhighlighted"),
      SplitterPlusClosedDisabledHighlighted(shared("PlusImage"), "Splitter Button 'Plus' Closed: Disabled & Highlighted"),
      clockDisabled(copy("Clock"), "Effects Container Clock Glyph: Unhighlighted"),
      clockEnabled(copy("Clock"), "Effects Container Clock Glyph: Highlighted"),
      presetDisbaled(shared("presetExportMenu"), "Preset Container Import/Export Glyph: Unhighlighted"),
      presetEnabled(shared("presetExportMenu"), "Preset Container Import/Export Glyph: Highlighted"),
      bypassDisabledUnhighlighted(shared("Bypass plugin Light Mode"), "Standard Button Enable/Disable Glyph: Disabled & Unhighlighted"),
      bypassEnabledUnhighlighted(shared("Bypass plugin Light Mode"), "Standard Button Enable/Disable Glyph: Enabled & Unhighlighted"),
      bypassDisabledHighlighted(shared("Bypass plugin Light Mode"), "Standard Button Enable/Disable Glyph: Disabled & Highlighted"),
      bypassEnabledHighlighted(shared("Bypass plugin Light Mode"), "Standard Button Enable/Disable Glyph: Enabled & Highlighted"),
      splitterGlyphEnabledOpen(copy("Input Symbol"), "Splitter Button Enable/Disable Glyph Open: Highlighted & Enabled"),
      splitterGlyphDisabledOpen(copy("Input Symbol"), "Splitter Button Enable/Disable Glyph Open: Highlighted & Disabled"),
      containerGlyphEnabled(copy("Input Symbol"), "Global Bypass Enable/Disable Glyph: Highlighted"),
      containerGlyphDisabled(copy("Input Symbol"), "Global Bypass Enable/Disable Glyph: Unhighlighted"),
      inputEnabledUnhighlighted(copy("Input Symbol"), "Audio In Plugin Enable/Disable Glyph: Enabled & Unhighlighted"),
      inputDisbaledUnhighlighted(copy("Input Symbol"), "Audio In Plugin Enable/Disable Glyph: Disabled & Unhighlighted"),
      inputEnabledHighlighted(copy("Input Symbol"), "Audio In Plugin Enable/Disable Glyph: Enabled & Highlighted"),
      inputDisabledHighlighted(copy("Input Symbol"), "Audio In Plugin Enable/Disable Glyph: Disabled & Highlighted"),
      warning(shared("Warning"), "Warning Glyph: Colour") {}
