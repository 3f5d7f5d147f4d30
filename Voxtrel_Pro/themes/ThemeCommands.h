// The application delegate's theme commands, used by the preferences menu and the theme
// editor: open and close the editor, save the current theme under a new name, delete it. The
// delegate inherits them. Main queue only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QObject;
class ThemeModificationTable;
class ThemeModifierWindow;

class ThemeCommands {
public:
    // Builds the editor window with its table, as the application's interface file does.
    ThemeCommands();
    virtual ~ThemeCommands();
    ThemeCommands(const ThemeCommands&) = delete;
    ThemeCommands& operator=(const ThemeCommands&) = delete;

    // The theme editor window and its table.
    QPointer<ThemeModifierWindow> ThemeModificationPanel;
    QPointer< ::ThemeModificationTable> ThemeModificationTable;
    // The window the name prompt is shown on; made on first use.
    QPointer<QWidget> saveWindow;

    // Rebuilds the editor's rows and shows the editor.
    void openThemModificationPanel();
    // Closes the editor.
    void cancelThemeModification(QObject* sender);
    // Asks for a name and stores the current theme under it as well, making it the theme of
    // the "Theme" setting; the editor reopens half a second later.
    void createNewTheme();
    // After confirmation, deletes the current theme's file and returns to "Modern".
    void deleteTheme();

private:
    std::unique_ptr<ThemeModifierWindow> editor_;
    std::unique_ptr<QWidget> saveWindowOwner_;
};
