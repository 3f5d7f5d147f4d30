// The device menu of the main output, a splitter branch's output, an audio-in stage and an
// audio-out stage: the hardware devices of one direction, each with a submenu of its channel
// pairs and each pair with a submenu of its two single channels. Choosing an entry puts the
// device and that channel routing into the current preset, rebuilds the effects table and
// hands the preset to the engine. The row that opens it makes a new menu for every click, fills
// it and puts a "Routing" item (the channel matrices) and a "Rename" item on top. Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/ButtonTypes.h"
#include "model/ChannelRouting.h"
#include "model/CustomButton.h"
#include "platform/appkit/Menu.h"

class QWidget;

// A device, channel-pair or single-channel entry: the device and the routing it stands for.
class outputMenuItem final : public appkit::MenuItem {
public:
    explicit outputMenuItem(std::string title = {}, std::string keyEquivalent = {});

    std::string associatedPluginID;  // the menu's
    std::string device;              // the device's UID
    std::uint32_t id = 0;            // the device's object id
    ChannelRouting::Routing routing;  // "input" and "output" pairs of the entry
    std::string preset;               // kept: a choice acts on the current preset, so it stays empty
    AudioMenuType menuType = AudioMenuType::mainOutput;  // the menu's
};

class AudioDeviceMenu final : public appkit::Menu, public appkit::MenuDelegate {
    struct Passkey {};

public:
    // The rows' menu: untitled, for the direction and the stage (the splitter stage for a
    // branch output; empty for the main output), typed `input` until the row sets its type.
    static std::shared_ptr<AudioDeviceMenu> initWithPluginID(bool isInput, std::string associatedPluginID);
    // The plain menus: no stage, the main output's type, output devices; brought up to date.
    static std::shared_ptr<AudioDeviceMenu> initWithTitle(std::string title);
    static std::shared_ptr<AudioDeviceMenu> init();
    AudioDeviceMenu(Passkey, std::string title, bool isInput, std::string associatedPluginID, AudioMenuType menuType);

    // MARK: fields, in declaration order

    std::string associatedPluginID;
    bool isSubOutput = false;  // stays false
    AudioMenuType menuType;
    bool isInput;

    // MARK: filling and closing

    // Fills the menu afresh with the present devices of its direction (the application's own
    // left out), their pairs and single channels. The rows call it themselves after making the
    // menu; the menu is not its own delegate, so the platform never does.
    void menuWillOpen(appkit::Menu& menu) override;
    // Empties the menu on the next turn of the main queue, after the chosen action has run.
    void menuDidClose(appkit::Menu& menu) override;

    // MARK: actions

    // The action of every device, pair and channel entry: refused during a recording; else
    // the device and routing go into the current preset where the entry's type says, the
    // effects table is rebuilt and the preset loaded by the engine.
    void audioDeviceSelect(const std::shared_ptr<appkit::MenuItem>& sender);
    // The "Rename" item: the first row of the main window whose menu this is edits its title.
    void renameOutput(const std::shared_ptr<appkit::MenuItem>& sender);

private:
    // An entry of a device with the menu's action, stage and type.
    std::shared_ptr<outputMenuItem> entry(const std::string& title, const std::string& uid, std::uint32_t deviceID,
                                          ChannelRouting::Routing routing);
};

// The device menu the effects container keeps; it holds no items and is only brought up to date
// when the device list changes. Made on first use.
const std::shared_ptr<AudioDeviceMenu>& sharedAudioDeviceMenu();

// The longest device name a menu shows whole; a longer one is cut and ends in "...".
inline constexpr int kDeviceTitleCharacters = 16;
// A device's name as its entry shows it.
std::string deviceMenuTitle(const std::string& name);

// MARK: the rows' part

// Builds the routing view for a row.
using RoutingViewBuilder = std::function<std::shared_ptr<QWidget>(const CustomButton& button)>;

// CustomButton.insertRoutingAndRenameItems: "Routing" with the button's routing view at the top,
// "Rename" (unless the menu has one) acting on the button's row, and a separator under them.
void insertRoutingAndRenameItems(const std::shared_ptr<AudioDeviceMenu>& menu, const CustomButton& button,
                                 const RoutingViewBuilder& builder);
// addRoutingMenuItems of the four rows: the items above with the routing view of the row's place.
void addRoutingMenuItems(const std::shared_ptr<AudioDeviceMenu>& menu, const CustomButton& button, AudioMenuType type);

// The device menu of a row (MainOutputButton, SubGraphOutputButton; and AudioInButton and
// AudioOutButton on a left-button release): a new menu for its place, filled and given the
// routing and rename items. The rows reach it through CustomButtonNeighbours.makeAudioDeviceMenu,
// make it their menu and open it themselves.
std::shared_ptr<AudioDeviceMenu> makeAudioDeviceMenu(const std::shared_ptr<CustomButton>& button, AudioMenuType type);
// The same menu, made the row's menu and popped up under it. Returns the menu once it closed.
std::shared_ptr<AudioDeviceMenu> openAudioDeviceMenu(const std::shared_ptr<CustomButton>& button, AudioMenuType type);
