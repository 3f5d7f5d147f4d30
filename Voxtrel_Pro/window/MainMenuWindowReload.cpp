// The full refresh of the main window: every table and row resized, the containers reloaded and
// coloured, the current preset's row marked, the presets container and the header in or out as
// the theme says, the header title rebuilt and laid out, and the window fitted. The model
// controller's refresh is its only caller.
#include <algorithm>
#include <initializer_list>

#include "buttons/BlankButton.h"
#include "model/CustomButton.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SettingsVariables.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Paths.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/MainTableView.h"
#include "window/PresetContainer.h"
#include "window/WindowNeighbours.h"

namespace {

using appkit::rounded;

constexpr const char* kBorderColourKey = "Main Container(s) Border: Colour";
constexpr const char* kInsideColourKey = "Main Container(s) Inside: Colour";
constexpr const char* kSubtitleNormalKey = "Main Container(s) Subtitle Font Colour: Normal";
constexpr const char* kSubtitleHoverKey = "Main Container(s) Subtitle Font Colour: Hover";
constexpr const char* kTitleHighlightedKey = "Header Title/About Font Colour: Highlighted";
constexpr const char* kTitleUnhighlightedKey = "Header Title/About Font Colour: Unhighlighted";
// The effects table while the global bypass is on.
constexpr double kBypassedAlpha = 0.4;

void colourContainer(CustomContainer& container) {
    container.setBgColour(colourForKey(kBorderColourKey));
    container.insideView->setBgColour(colourForKey(kInsideColourKey));
}

// The header title: the bundle's name, " v", and "2" — or the whole version of a beta build.
std::string headerTitleText() {
    const auto& bundle = fnd::Bundle::main();
    const std::string version = bundle.infoString("CFBundleVersion").value_or("");
    const std::string shown = version.find(".b") != std::string::npos ? version : "2";
    return bundle.infoString("CFBundleName").value_or("") + " v" + shown;
}

}  // namespace

void MainMenuWindow::reloadMainMenu() {
    // The nested tables, at their own size.
    for (const auto& [owner, table] : subGraphTables()) {
        auto* shown = dynamic_cast<QtCustomTableView*>(table.get());
        if (shown == nullptr) continue;
        shown->reloadData();
        if (shown->_tableType == tableType::ms && shown->tableButtons().empty()) shown->setHidden(false);
        shown->setFrameSize({shown->frame().width, shown->frame().height});
    }

    // Every row draws again.
    for (const auto& button : buttonsOfTables(allTableViews())) button->setNeedsDisplay();

    // The presets container shows, and containers can be dragged, as the theme says.
    presetsContainer->setHidden(!showPresets());
    mainTableView->canDrag = showPresets();

    // The effects container (its layout reloads its table first); its add menu adds to the
    // current preset's main chain.
    effectsContainer->fitToContent();
    colourContainer(*effectsContainer);
    if (const auto& addMenu = effectsContainer->actionButtonMenu) {
        windowNeighbours().setUpEffectsAddMenu(*addMenu, currentPreset()->storageID, false);
    }
    effectsContainer->layoutContents();
    effectsContainer->tableView->homeSettings = currentPreset()->storageID;
    auto& glyphs = colouredButtons();
    effectsContainer->globalBypassButton->setImage(globalBypassOn() ? glyphs.containerGlyphDisabled.refreshedImage()
                                                                    : glyphs.containerGlyphEnabled.refreshedImage());
    BlankButton& clock = *effectsContainer->bufferButton;
    clock.setImage(glyphs.clockDisabled.refreshedImage());
    clock.setAlternateImage(glyphs.clockDisabled.refreshedImage());
    clock.normalTint = colourForKey(kSubtitleNormalKey);
    clock.highlightedTint = colourForKey(kSubtitleHoverKey);
    effectsContainer->setNeedsDisplay();

    // The presets container.
    presetsContainer->subTitle->normalTint = colourForKey(kSubtitleNormalKey);
    presetsContainer->subTitle->highlightedTint = colourForKey(kSubtitleHoverKey);
    presetsContainer->insideView->setBgColour(colourForKey(kInsideColourKey));
    presetManager().reloadPresetButtons();
    presetsContainer->fitToContent();
    presetsContainer->layoutContents();
    presetsContainer->setBgColour(colourForKey(kBorderColourKey));
    presetsContainer->setNeedsDisplayInRect(presetsContainer->bounds());

    // The shortcuts of the rows just made.
    shortcutManager().registerShortcuts();

    // The current preset's row; none when no listed preset has the current id.
    const auto presets = allPresetStructs();
    const auto current = std::find_if(presets.begin(), presets.end(),
                                      [](const auto& preset) { return preset && preset->id == currentPresetID(); });
    if (current != presets.end()) {
        for (const auto& button : presetsContainer->tableView->tableButtons()) {
            if (button->associatedPresetID != (*current)->id) continue;
            button->enabled = true;
            button->updateBypassImage();
            break;
        }
    }

    // A bypassed chain is faded.
    effectsContainer->tableView->setAlphaValue(globalBypassOn() ? kBypassedAlpha : 1.0);

    // The shortcuts once more, and the effects container laid out again.
    shortcutManager().registerShortcuts();
    effectsContainer->layoutContents();

    // The presets container is a row of the main table only while it shows.
    auto& rows = mainTableView->containerArray;
    const auto listed = std::find(rows.begin(), rows.end(), presetsContainer);
    if (showPresets()) {
        if (listed == rows.end()) rows.push_back(presetsContainer);
        presetsContainer->layoutContents();
    } else if (listed != rows.end()) {
        rows.erase(listed);
    }

    // The title and the gear are in the window only while the theme shows the header.
    for (appkit::View* header : std::initializer_list<appkit::View*>{titleButton.get(), settingsMenu.get()}) {
        const bool shown = header->parentWidget() == contentView();
        if (showHeader()) {
            if (!shown) contentView()->addSharedSubview(header);
        } else if (shown) {
            viewHolder_->hold(*header);
            header->removeFromSuperview();
        }
    }

    // The main table is as wide as its one column.
    mainTableView->reloadData();
    mainTableView->setFrameSize({elementSize(ElementSize::containerWidth), mainTableView->frame().height});
    mainTableView->sizeToFit();

    // The title: the application's name and version in the title colours.
    titleButton->highlightedTint = colourForKey(kTitleHighlightedKey);
    titleButton->normalTint = colourForKey(kTitleUnhighlightedKey);
    titleButton->setAttributedTitle({headerTitleText(),
                                     appkit::Font::systemFont(rounded(elementSize(ElementSize::fontSize) * 1.1)),
                                     appkit::colorFromQt(colourForKey(kTitleUnhighlightedKey)), leftParagraphStyle()});
    titleButton->sizeToFit();

    // The window fits its screen (the header's height is known now): tables too tall for it
    // scroll, and the table of containers takes their new heights.
    if (fitTablesToScreen()) {
        mainTableView->reloadData();
        mainTableView->sizeToFit();
    }

    // The table at the bottom, the title centred in the band above it, the gear at the
    // header's right end, level with the title.
    const double h = contentHeight();
    const double E14 = elementSize(ElementSize::sideMargin);
    mainTableView->setFrameOrigin({E14, rounded(h - (3 + h - E14))});
    const appkit::Rect table = mainTableView->frame();
    const double titleHeight = titleButton->frame().height;
    titleButton->setFrameOrigin({table.x + elementSize(ElementSize::padding),
                                 h - rounded((h - appkit::maxY(table)) * 0.5) - rounded(titleHeight * 0.5)});
    const double gearSide = rounded(titleHeight * 0.8);
    settingsMenu->setFrameSize({gearSide, gearSide});
    const appkit::Rect title = titleButton->frame();
    settingsMenu->setFrameOrigin(
        {elementSize(ElementSize::fullWidth) - E14 - gearSide - elementSize(ElementSize::inset),
         title.y + title.height / 2 - rounded(gearSide * 0.5)});

    // The window takes its new size.
    resized();
}
