#include "themes/ThemeCommands.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "devices/Alerts.h"
#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/SettingsVocabulary.h"
#include "platform/appkit/NamePromptPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "shell/vxModelController.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeModificationTable.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/WindowPlacement.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSaveWindowWidth = 300;
constexpr int kSaveWindowHeight = 100;
// The height the save window keeps while the prompt hangs from it.
constexpr int kSaveWindowSheetHeight = 22;
constexpr double kReopenDelaySeconds = 0.5;

// Steps 1 and 2 of opening the editor, for windows that may be gone by the time they run.
void reloadAndOpen(const QPointer<ThemeModificationTable>& table, const QPointer<ThemeModifierWindow>& editor) {
    if (table) {
        table->containerViews.clear();
        table->reloadData();
    }
    if (editor) editor->makeKeyAndOrderFront();
}

}  // namespace

ThemeCommands::ThemeCommands() : editor_(std::make_unique<ThemeModifierWindow>()) {
    ThemeModificationPanel = editor_.get();
    ThemeModificationTable = editor_->table();
}

ThemeCommands::~ThemeCommands() = default;

void ThemeCommands::openThemModificationPanel() { reloadAndOpen(ThemeModificationTable, ThemeModificationPanel); }

void ThemeCommands::cancelThemeModification(QObject*) {
    if (ThemeModificationPanel) ThemeModificationPanel->orderOut();
}

void ThemeCommands::createNewTheme() {
    const appkit::NamePrompt prompt{themesFolderPath().string(), false};
    const auto presenter = appkit::namePromptPresenter();

    if (!saveWindow) {
        saveWindowOwner_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        saveWindowOwner_->setGeometry(0, 0, kSaveWindowWidth, kSaveWindowHeight);
        saveWindow = saveWindowOwner_.get();
    }
    QWidget& window = *saveWindow;
    centreOnScreen(window);
    // Floating: the prompt stays above the floating editor.
    if (!(window.windowFlags() & Qt::WindowStaysOnTopHint)) window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The frame keeps its bottom-left corner, as the platform keeps a frame's origin.
    const QRect frame = window.geometry();
    window.setGeometry(frame.x(), frame.bottom() + 1 - kSaveWindowSheetHeight, static_cast<int>(presenter->panelWidth(prompt)),
                       kSaveWindowSheetHeight);
    // The prompt is a dialog of its own here: the window it hangs from stays off the screen, where
    // it would only stand as an empty strip above the prompt.

    QPointer<QWidget> carrier = saveWindow;
    QPointer< ::ThemeModificationTable> table = ThemeModificationTable;
    QPointer<ThemeModifierWindow> editor = ThemeModificationPanel;
    presenter->beginSheetModal(prompt, saveWindow, [carrier, table, editor](appkit::ModalResponse response, const std::string& name) {
        if (response == appkit::kModalResponseOK && !name.empty()) {
            if (!themeNameIsFileName(name)) {
                guiLog("createNewTheme: the name is no file name in the Themes folder; nothing stored");
            } else {
                // The edits are kept under the old name first, then the same theme gets the new one.
                storeCurrentTheme();
                sharedDefaults().set(std::string(kThemeSettingKey), fnd::Value(name), true);
                storeCurrentTheme();
                themeEditorIsOpen() = true;
                fnd::DispatchQueue::main().asyncAfter(kReopenDelaySeconds, [table, editor] { reloadAndOpen(table, editor); });
            }
        }
        if (carrier) carrier->hide();
    });
}

void ThemeCommands::deleteTheme() {
    const std::string name = currentThemeName();
    const auto answer = showAlert(fnd::localized("Are you sure you wan't to delete: ", "Theme deletion dialog") + name,
                                  fnd::localized("This action cannot be undone!", "Deletion dialog"), true,
                                  fnd::localized("Cancel", "Cancel Button"), fnd::localized("Delete", "Delete Button"));
    if (answer != appkit::kAlertSecondButtonReturn) return;

    // Only a file of the Themes folder itself is ever removed.
    std::error_code error;
    if (!themeNameIsFileName(name) || !fs::remove(themesFolderPath() / (name + ".plist"), error)) {
        guiLog("Failed To Delete Theme");
        return;
    }
    sharedDefaults().set(std::string(kThemeSettingKey), fnd::Value("Modern"), true);
    auto themes = loadThemes();
    const auto modern = themes.find(currentThemeName());
    currentTheme() = modern == themes.end() ? fnd::Dictionary() : std::move(modern->second);
    modelController().refresh(false);
}
