// The context menu of a recorder stage: the recording settings (format, sample rate, bit depth,
// bit rate, save folder), showing the recordings folder, removing the stage, and the shortcut and
// MIDI items of every stage. The settings are global settings keys, not fields of the stage, so
// every recorder uses the same; each change is stored with sync so the engine, which records,
// has them at once. The recorder's button makes a new menu for every opening. Main queue only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "menus/PluginPopUpMenuProtocol.h"
#include "platform/appkit/FilePanels.h"
#include "platform/appkit/Menu.h"

// The recording formats as their four-character codes store them.
inline constexpr std::uint32_t kRecordingFileTypeWAVE = 0x57415645;  // 'WAVE'
inline constexpr std::uint32_t kRecordingFileTypeAIFF = 0x41494646;  // 'AIFF'
inline constexpr std::uint32_t kRecordingFileTypeM4A = 0x6d346166;   // 'm4af'

// <Library>/<data folder>/Recordings: where recordings go without a folder of the user's.
std::filesystem::path defaultRecordingsFolder();

class RecorderMenu final : public appkit::Menu, public PluginPopUpMenuProtocol {
    struct Passkey {};

public:
    // The whole menu for the recorder stage with the id, in the chain with the storage id.
    static std::shared_ptr<RecorderMenu> initWithPluginID(const std::string& associatedPluginID,
                                                          const std::string& associatedPluginStorageID);
    RecorderMenu(Passkey, const std::string& associatedPluginID, const std::string& associatedPluginStorageID);

    // MARK: fields, in declaration order (the two ids are the role's)

    std::shared_ptr<PluginPopUpMenuItem> removeItem;          // "Remove"
    std::shared_ptr<PluginPopUpMenuItem> assignMidiItem;      // "Assign MIDI" / "Clear MIDI"
    std::shared_ptr<PluginPopUpMenuItem> assignShortcutItem;  // "Assign Shortcut" / "Clear Shortcut"
    const std::shared_ptr<appkit::Menu> fileTypeMenu;
    const std::shared_ptr<appkit::MenuItem> fileTypeItem;  // "Format"
    const std::shared_ptr<appkit::MenuItem> fileTypeWav, fileTypeAIFF, fileTypeM4A;
    const std::shared_ptr<appkit::Menu> bitDepthMenu;
    const std::shared_ptr<appkit::MenuItem> bitDepthItem;  // "Bit Depth"
    const std::shared_ptr<appkit::MenuItem> bitDepth32, bitDepth24, bitDepth16;
    const std::shared_ptr<appkit::Menu> bitRateMenu;
    const std::shared_ptr<appkit::MenuItem> bitRateItem;  // "Bit Rate"
    const std::shared_ptr<appkit::MenuItem> bitRate320kbps, bitRate256kbps, bitRate192kbps;
    const std::shared_ptr<appkit::Menu> sampleRateMenu;
    const std::shared_ptr<appkit::MenuItem> sampleRateItem;  // "Sample Rate"
    const std::shared_ptr<appkit::MenuItem> smp44, smp48, smp88, smp96, smp176, smp196;
    const std::shared_ptr<appkit::MenuItem> customLocation;  // "Set Custom Save Location"
    const std::shared_ptr<appkit::MenuItem> showRecordings;  // "Show In Finder"
    std::shared_ptr<appkit::OpenPanel> customLocationPanel;  // the folder chooser while it is open

    // Ticks, visible submenus and enabled settings from the settings and the recording state.
    void update() override;

    // MARK: actions (the sender is the chosen item)

    void setFileType(const std::shared_ptr<appkit::MenuItem>& sender);
    void setSampleRate(const std::shared_ptr<appkit::MenuItem>& sender);
    void setBitDepth(const std::shared_ptr<appkit::MenuItem>& sender);
    void setBitRate(const std::shared_ptr<appkit::MenuItem>& sender);
    void setLocation(const std::shared_ptr<appkit::MenuItem>& sender);
    void showInFinder(const std::shared_ptr<appkit::MenuItem>& sender);
    void removePlugin(const std::shared_ptr<appkit::MenuItem>& sender);

protected:
    std::shared_ptr<PluginPopUpMenuProtocol> roleTarget() override;

private:
    using Action = void (RecorderMenu::*)(const std::shared_ptr<appkit::MenuItem>&);
    void build();
    void target(appkit::MenuItem& item, const std::string& selector, Action action);
    // Gives the setting items their actions back, or takes them while a recording runs.
    void enableSettings(bool enabled);
};
