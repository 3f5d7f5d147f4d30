// The context menu of one preset button: rename in place, a key shortcut and a MIDI message for
// the preset, the "Preset Rules" submenu of loading rules, export under a new name and delete.
// A new menu is made for every opening; it knows its preset only by name (its title), and every
// item that acts targets the menu itself. The rule actions live in PresetPopupRules.cpp.
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "model/CustomButton.h"
#include "platform/appkit/FilePanels.h"
#include "platform/appkit/Menu.h"

// An item that acts on a preset named by the item.
class PresetMenuItem final : public appkit::MenuItem {
public:
    explicit PresetMenuItem(std::string title, std::string keyEquivalent = {});

    std::string presetName;                        // empty at creation
    std::weak_ptr<CustomButton> p_associatedButton;  // the preset button; set on the shortcut item only
};

// The rule titles after the first, localised once on first use and kept for the run; the rule
// actions recognise the clicked item by them.
struct PresetMenuStrings {
    std::string loadOnDeviceConnection;
    std::string loadForTheCurrentSampleRate;
    std::string setSampleRateOnLoad;
    std::string loadPresetOnDeviceDisconnection;
};
const PresetMenuStrings& presetMenuString();

class PresetPopup final : public appkit::Menu {
    struct Passkey {};

public:
    // The whole menu for the preset of that name, opened from that button.
    static std::shared_ptr<PresetPopup> initWithPresetName(const std::string& name,
                                                           const std::shared_ptr<CustomButton>& button);
    PresetPopup(Passkey, const std::string& name);
    ~PresetPopup() override;

    // MARK: fields, in declaration order

    const std::shared_ptr<PresetMenuItem> defaultPresetItem;                 // "Default / Launch Preset"
    const std::shared_ptr<appkit::MenuItem> autoLoadMenuItem;                // "Load On Device Connection"
    const std::shared_ptr<appkit::MenuItem> sampleRateAutoLoad;              // "Load For The Current Sample Rate"
    const std::shared_ptr<appkit::MenuItem> setSampleRateOnLoad;             // "Set Sample Rate On Load"
    const std::shared_ptr<appkit::MenuItem> loadPresetOnDisconnectMenuItem;  // opens presetSubMenu
    std::shared_ptr<appkit::Menu> presetSubMenu;  // one item per preset, for the disconnection rule
    std::string presetName;  // kept: stays empty, as the preset's name is the menu's title
    std::shared_ptr<PresetMenuItem> shortCutItem;  // "Assign Shortcut" / "Clear Shortcut"
    const std::shared_ptr<appkit::Menu> rulesSubMenu;  // "Preset Rules"
    std::shared_ptr<PresetMenuItem> midiCCItem;  // "Assign MIDI" / "Clear MIDI"; shown only with MIDI sources
    std::shared_ptr<appkit::SavePanel> saveWindow;  // the panel of the last export

    // Titles, actions and ticks from the registry and the preset's rules, before each showing.
    void update() override;

    // MARK: actions (the sender is the chosen item)

    void renamePreset(const std::shared_ptr<appkit::MenuItem>& sender);
    void createPresetShortcut(const std::shared_ptr<appkit::MenuItem>& sender);
    void removePresetShortcut(const std::shared_ptr<appkit::MenuItem>& sender);
    void learnMIDICC(const std::shared_ptr<appkit::MenuItem>& sender);
    void exportPreset(const std::shared_ptr<appkit::MenuItem>& sender);
    void deletePreset(const std::shared_ptr<appkit::MenuItem>& sender);
    // The rules.
    void setDefaultPreset(const std::shared_ptr<appkit::MenuItem>& sender);
    void setAutoLoad(const std::shared_ptr<appkit::MenuItem>& sender);
    void setLoadOnDeviceDisconnect(const std::shared_ptr<appkit::MenuItem>& sender);

private:
    using Action = void (PresetPopup::*)(const std::shared_ptr<appkit::MenuItem>&);
    void build(const std::shared_ptr<CustomButton>& button);
    void target(appkit::MenuItem& item, const std::string& selector, Action action);
    std::shared_ptr<PresetMenuItem> presetItem(const std::string& title, const std::string& selector, Action action);
    // The rule ticks for the preset named by the title.
    void updateRuleCheckMarks();
    // The first button of the presets container that shows this menu; none when none does.
    std::shared_ptr<CustomButton> buttonShowingThisMenu() const;
};

// The preset button's part of an opening: a new menu for the preset whose id is the button's
// associatedPresetID (titled with the empty text when no preset has it), as wide as the
// button's frame at least. Installing it as the view's menu and popping it up are the button's.
std::shared_ptr<PresetPopup> presetPopupForButton(const std::shared_ptr<CustomButton>& button, double frameWidth);
