/*
 * Builds the menus that list audio devices with their channel pairs and single channels, and
 * applies the chosen entry to the current preset. Each entry carries the device, the place it is
 * meant for and its routing, copied from the menu when the entry is made. menuWillOpen empties and
 * refills the menu; the routing and rename items are inserted on top afterwards. A choice passes
 * through audioDeviceSelect to applyDevice, which writes it into the main output, a splitter's
 * branch or a stage. Then the effects table is rebuilt and the preset sent, and the engine's
 * answer triggers another rebuild and a window refresh.
 */
#include "menus/AudioDeviceMenu.h"

#include <QWidget>

#include <utility>

#include "devices/Alerts.h"
#include "devices/AudioDevice.h"
#include "devices/AudioDeviceList.h"
#include "devices/OutputChoice.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "menus/MenusNeighbours.h"
#include "menus/RoutingViews.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SubGraph.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "plugins/PluginPopUpMenuItem.h"
#include "shell/Utilities.h"
#include "shell/vxModelController.h"
#include "themes/BlankTextField.h"
#include "window/ChainRebuild.h"

using appkit::Menu;
using appkit::MenuItem;
using Routing = ChannelRouting::Routing;

namespace {

constexpr const char* kSelectAction = "audioDeviceSelect:";
constexpr const char* kRenameAction = "renameOutput:";

// The routing of a device entry, a pair entry (first channel `first`) and a single channel.
Routing deviceRouting() { return {{"input", {{0, 0}, {1, 1}}}, {"output", {{0, 0}, {1, 1}}}}; }
// The device's channel stands first in the "input" pairs and second in the "output" pairs. For
// first = 2 this gives input {2,0}, {3,1} and output {0,2}, {1,3}; for first = 0 it equals
// deviceRouting.
Routing pairRouting(int first) {
    return {{"input", {{first, 0}, {first + 1, 1}}}, {"output", {{0, first}, {1, first + 1}}}};
}
// Ties both sides, 0 and 1, to the same channel: channel 3 gives input {3,0}, {3,1} and output
// {0,3}, {1,3}.
Routing channelRouting(int channel) { return {{"input", {{channel, 0}, {channel, 1}}}, {"output", {{0, channel}, {1, channel}}}}; }

std::string renameTitle() { return fnd::localized("Rename", "Rename Menu Title"); }

// The entry's "output" pairs, which every place takes its routing from.
std::vector<std::vector<int>> outputPairs(const outputMenuItem& entry) {
    const auto it = entry.routing.find("output");
    return it == entry.routing.end() ? std::vector<std::vector<int>>() : it->second;
}

// Puts the device into the current preset at the entry's place; a stage or splitter no longer
// in the preset leaves it as it is.
void applyDevice(const outputMenuItem& entry, AudioDevice& device, const Routing& routing) {
    PresetStruct& preset = *currentPreset();
    const std::string uid = device.getUID();
    switch (entry.menuType) {
        case AudioMenuType::mainOutput:
            addToOutputHistory(device);
            preset.associatedOutputName.clear();  // so the chosen device's name is taken
            setOutputDevice(preset, device);
            return;
        case AudioMenuType::subGraphOutput:
            for (const auto& splitter : preset.splitterPlugins()) {
                if (splitter->id != entry.associatedPluginID) continue;
                // A splitter without a branch is left unchanged, and the search still ends, since
                // the id has been found.
                if (const auto& branch = splitter->subGraph) {
                    branch->subGraphOutputUID = uid;
                    branch->subGraphOutputLayout = ChannelRouting::initWithRouting(routing);
                    branch->associatedOutputName = device.deviceName();
                }
                return;
            }
            return;
        case AudioMenuType::input:
            for (const auto& stage : allPlugins(preset)) {
                if (stage->id != entry.associatedPluginID) continue;
                stage->associatedAudioDeviceUID = uid;
                stage->userInit = false;
                stage->associatedAudioDeviceName = device.deviceName();
                // Does not use the routing argument, which holds just "input": an input stage gets
                // the entry's "output" pairs under both keys. The entry "3-4" stores {0,2}, {1,3}
                // twice.
                stage->routing = ChannelRouting::initWithRouting(Routing{{"output", outputPairs(entry)},
                                                                         {"input", outputPairs(entry)}});
                return;
            }
            return;
        case AudioMenuType::audioOutput:
            for (const auto& stage : allPlugins(preset)) {
                // The id alone is not enough here: a stage of another sub type is passed over even
                // if its id matches.
                if (stage->subType != subButtonType::audioOut || stage->id != entry.associatedPluginID) continue;
                stage->routing = ChannelRouting::initWithRouting(routing);
                stage->associatedAudioDeviceUID = uid;
                stage->associatedAudioDeviceName = device.deviceName();
                return;
            }
            return;
    }
}

// Reads currentPreset when it runs, so a call from the engine's answer shows the preset that is
// current by then.
void rebuildEffectsTable() { rebuildTableFromPreset(currentPreset(), mainWindowEffectsTable()); }

}  // namespace

// MARK: items

outputMenuItem::outputMenuItem(std::string title, std::string keyEquivalent)
    : MenuItem(std::move(title), std::move(keyEquivalent)) {}

// MARK: construction

AudioDeviceMenu::AudioDeviceMenu(Passkey, std::string title, bool isInput, std::string pluginID, AudioMenuType type)
    : Menu(std::move(title)), associatedPluginID(std::move(pluginID)), menuType(type), isInput(isInput) {}

// Starts as an input menu whatever isInput says, and without entries. A caller that wants another
// type must set menuType before filling, as makeAudioDeviceMenu does.
std::shared_ptr<AudioDeviceMenu> AudioDeviceMenu::initWithPluginID(bool isInput, std::string pluginID) {
    return std::make_shared<AudioDeviceMenu>(Passkey{}, std::string(), isInput, std::move(pluginID), AudioMenuType::input);
}

std::shared_ptr<AudioDeviceMenu> AudioDeviceMenu::initWithTitle(std::string title) {
    auto menu = std::make_shared<AudioDeviceMenu>(Passkey{}, std::move(title), false, std::string(),
                                                  AudioMenuType::mainOutput);
    menu->update();
    return menu;
}

std::shared_ptr<AudioDeviceMenu> AudioDeviceMenu::init() { return initWithTitle(std::string()); }

const std::shared_ptr<AudioDeviceMenu>& sharedAudioDeviceMenu() {
    // The pointer is static and its target is never deleted, so the menu is not destroyed during
    // the program's exit.
    static const auto* menu = new std::shared_ptr<AudioDeviceMenu>(AudioDeviceMenu::init());  // kept for the run
    return *menu;
}

std::string deviceMenuTitle(const std::string& name) {
    // The dots are added only if something was cut off; a name exactly at the limit is shown
    // whole.
    const std::string shown = firstCharacters(name, kDeviceTitleCharacters);
    return shown.size() < name.size() ? shown + "..." : name;
}

// MARK: filling

std::shared_ptr<outputMenuItem> AudioDeviceMenu::entry(const std::string& title, const std::string& uid,
                                                       std::uint32_t deviceID, Routing routing) {
    auto item = std::make_shared<outputMenuItem>(title);
    // shared_from_this needs a menu already owned by a shared_ptr, so entries cannot be made in
    // the constructor. That is why the factories create the menu first.
    item->setAction(kSelectAction, std::static_pointer_cast<AudioDeviceMenu>(shared_from_this()),
                    &AudioDeviceMenu::audioDeviceSelect);
    // Place and type are copied now; changing them on the menu later does not reach entries
    // already made.
    item->associatedPluginID = associatedPluginID;
    item->menuType = menuType;
    item->device = uid;
    item->id = deviceID;
    item->routing = std::move(routing);
    return item;
}

void AudioDeviceMenu::menuWillOpen(Menu& /*menu*/) {
    // Emptying first keeps a second filling from doubling the entries.
    removeAllItems();
    AudioDeviceList list(isInput);
    list.refreshDevices(true);
    for (const auto& device : list.devices) {
        auto deviceEntry = entry(deviceMenuTitle(device.name), device.uid, device.id, deviceRouting());
        const int channels = device_reads::channelCount(device.id, isInput);
        auto pairs = std::make_shared<Menu>();
        // An odd last channel has no pair, and so no entry.
        for (int m = 0; m < channels / 2; ++m) {
            // Titles count channels from 1, the routing from 0. With four channels, m = 1 gives
            // first = 2: the pair "3-4" with the singles "3" and "4", routed to channels 2 and 3.
            const int first = 2 * m;
            auto pair = entry(std::to_string(first + 1) + "-" + std::to_string(first + 2), device.uid, device.id,
                              pairRouting(first));
            auto singles = std::make_shared<Menu>();
            for (const int channel : {first, first + 1}) {
                singles->addItem(entry(std::to_string(channel + 1), device.uid, device.id, channelRouting(channel)));
            }
            pair->setSubmenu(singles);
            pairs->addItem(pair);
        }
        deviceEntry->setSubmenu(pairs);
        addItem(deviceEntry);
    }
}

void AudioDeviceMenu::menuDidClose(Menu& /*menu*/) {
    // Later: the platform sends the chosen entry's action after the menu closed.
    fnd::DispatchQueue::main().async([weak = weak_from_this()] {
        // The weak pointer keeps the queued clean-up from holding the menu alive; if the menu is
        // gone by then, nothing happens.
        if (auto menu = weak.lock()) menu->removeAllItems();
    });
}

// MARK: actions

void AudioDeviceMenu::audioDeviceSelect(const std::shared_ptr<MenuItem>& sender) {
    const auto chosen = std::dynamic_pointer_cast<outputMenuItem>(sender);
    if (!chosen) return;
    // Checked at the moment of choice, so a recording begun after the menu was filled still blocks
    // the change.
    if (sharedEngineConnection()->numberOfRecorders() >= 1) {
        showAlert(fnd::localized("You can't change outputs during an active recording session!",
                                 "Audio Device Menu: Recording active warning"),
                  std::nullopt, false, fnd::localized("Cancel", "Cancel Button"), std::string());
        return;
    }
    // Every place takes the entry's "output" pairs; the main and branch outputs and the
    // audio-out stage keep them under "input".
    const Routing routing{{"input", outputPairs(*chosen)}};
    AudioDevice device(chosen->id, isInput);
    // Set before applyDevice, because for the main output the routing reaches setOutputDevice
    // through the device; the other places use the argument or the entry's own pairs.
    device.routing = ChannelRouting::initWithRouting(routing);
    applyDevice(*chosen, device, routing);

    rebuildEffectsTable();
    // The first rebuild shows the choice without waiting for the engine. The callback ignores the
    // message's content; its arrival is the signal to rebuild and refresh.
    sharedEngineConnection()->sendPresetLoad(currentPreset(), [](const std::shared_ptr<MessageDataClass>&) {
        rebuildEffectsTable();
        modelController().refresh(false);
    });
}

void AudioDeviceMenu::renameOutput(const std::shared_ptr<MenuItem>& /*sender*/) {
    for (const auto& button : buttonsOfTables(mainWindowTables())) {
        // The row is found by the identity of its menu, so this works for a menu handed over with
        // setViewMenu, as openAudioDeviceMenu does. The search ends at the first match, even if
        // that row has no title field.
        if (!button || button->viewMenu().get() != this) continue;
        if (BlankTextField* title = button->titleTextField()) title->startEditing(button);
        return;
    }
}

// MARK: the rows' part

void insertRoutingAndRenameItems(const std::shared_ptr<AudioDeviceMenu>& menu, const CustomButton& button,
                                 const RoutingViewBuilder& builder) {
    auto view = std::make_shared<MenuItem>();
    view->setView(builder(button));
    auto matrices = std::make_shared<Menu>();
    matrices->addItem(view);
    auto routing = std::make_shared<MenuItem>(fnd::localized("Routing", "Routing Title"));
    routing->setSubmenu(matrices);
    // The fixed positions give the order Routing, Rename, separator, then the devices already in
    // the menu.
    menu->insertItem(routing, 0);

    if (!menu->itemWithTitle(renameTitle())) {
        auto rename = std::make_shared<PluginPopUpMenuItem>(renameTitle(), kRenameAction, button.associatedPluginID,
                                                            button.associatedPluginStorageID);
        rename->setAction(kRenameAction, menu, &AudioDeviceMenu::renameOutput);
        menu->insertItem(rename, 1);
    }
    menu->insertItem(MenuItem::separatorItem(), 2);
}

void addRoutingMenuItems(const std::shared_ptr<AudioDeviceMenu>& menu, const CustomButton& button, AudioMenuType type) {
    // The main output's view needs no row, so its builder ignores the button; the other types
    // build theirs from the type and the row.
    if (type == AudioMenuType::mainOutput) {
        insertRoutingAndRenameItems(menu, button, [](const CustomButton&) { return makeMainOutputRoutingView(); });
        return;
    }
    insertRoutingAndRenameItems(menu, button, [type](const CustomButton& row) { return makeRoutingView(type, row); });
}

std::shared_ptr<AudioDeviceMenu> makeAudioDeviceMenu(const std::shared_ptr<CustomButton>& button, AudioMenuType type) {
    if (!button) return nullptr;
    const bool isInput = type == AudioMenuType::input;
    auto menu = AudioDeviceMenu::initWithPluginID(
        isInput, type == AudioMenuType::mainOutput ? std::string() : button->associatedPluginID);
    // The order matters: the type is set before the filling, because entries copy it, and the
    // routing items come after it, because filling empties the menu.
    menu->menuType = type;
    menu->menuWillOpen(*menu);
    addRoutingMenuItems(menu, *button, type);
    return menu;
}

std::shared_ptr<AudioDeviceMenu> openAudioDeviceMenu(const std::shared_ptr<CustomButton>& button, AudioMenuType type) {
    auto menu = makeAudioDeviceMenu(button, type);
    // A null button ends here too, since makeAudioDeviceMenu returns null for it, so the calls
    // below have a button to work on.
    if (!menu) return nullptr;
    // Attached before opening; renameOutput later finds the row through this link.
    button->setViewMenu(menu);
    button->openMenu(nullptr);
    return menu;
}
