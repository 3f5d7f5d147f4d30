// The presets container: the container of the main window whose table holds one button per
// preset. Its header line carries, besides the title, the import/export button with its menu
// (import preset files, export every preset into a folder, delete every preset) and the add
// button, which opens a naming row for a new preset. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "buttons/BlankButton.h"
#include "platform/appkit/FilePanels.h"
#include "platform/appkit/Menu.h"
#include "window/CustomContainer.h"
#include "window/QtCustomTableView.h"

class PresetButton;

class PresetContainer : public CustomContainer, public appkit::MenuDelegate {
public:
    // The container with the import/export button and its menu, and the accessibility labels of
    // the container, its buttons and its table.
    explicit PresetContainer(const appkit::Rect& frame);
    ~PresetContainer() override;

    std::shared_ptr<appkit::MenuItem> menu_exportPresets;  // "Export All Presets"
    std::shared_ptr<appkit::MenuItem> menu_deletePresets;  // "Delete All Presets"
    BlankButton* importExport = nullptr;                   // the import/export button
    std::shared_ptr<appkit::OpenPanel> openPanel;           // the panel of the last import
    // The rejected files of the last import, each name followed by a newline.
    std::string failedImportDialog;
    std::shared_ptr<appkit::OpenPanel> exportAllSaveDialog;  // the panel of the last export
    // importExport's menu: import, export all, delete all. The container is its delegate.
    std::shared_ptr<appkit::Menu> importExportMenu;

    // The base sizing, then the import/export button left of the subtitle, in the header band.
    void setFrameSize(const appkit::Size& size) override;
    // Marks the rectangle for redrawing and gives the import/export button its freshly tinted
    // glyphs.
    void setNeedsDisplayInRect(const appkit::Rect& rect);

    // Export and delete are offered only while a preset other than the hidden fallback exists.
    void menuWillOpen(appkit::Menu& menu) override;
    // Pops the sender's menu up over the sender, its first item at the sender's corner.
    void openPresetMenu(BlankButton* sender);
    // Import: the chosen preset files join the list (not loaded) and the presets folder;
    // rejected ones are listed in an alert.
    void importPresets();
    // Export: every preset, the fallback included, into a chosen folder, which then opens.
    void exportPresets();
    // After the user confirms, every preset and its file go; the fallback "Default Preset" is
    // made and loaded.
    void deleteAllPresets();
    // The add button: a naming row for a new preset at the end of the list, unless one is there.
    void perfomAction(BlankButton* sender) override;

private:
    // The import of the chosen files, once the panel closed.
    void importChosenFiles(const std::vector<fnd::FileURL>& files);
    // The folder chosen for the export.
    void exportAllPresets(const fnd::FileURL& folder);
    // The naming row's end: the preset its commit listed becomes the new preset.
    void finishNaming(const std::shared_ptr<PresetButton>& row);
    void cancelNaming(const std::shared_ptr<PresetButton>& row);
};
