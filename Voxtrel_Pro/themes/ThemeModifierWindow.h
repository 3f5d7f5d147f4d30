// The theme editor window: a titled, resizable window that floats above the others while open
// and holds the ThemeModificationTable. Closing it saves the settings and so the theme file. Main
// queue only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/appkit/Events.h"
#include "platform/foundation/ObserverList.h"

class ThemeModificationTable;

// True while the theme editor is open; the main window then stays open on outside clicks.
bool& themeEditorIsOpen();

class ThemeModifierWindow : public QWidget {
public:
    using ObservationToken = std::uint64_t;
    static constexpr int kFloatingWindowLevel = 3;

    explicit ThemeModifierWindow(QWidget* parent = nullptr);
    ~ThemeModifierWindow() override;

    // The observation of the window's own resizing; present while the editor is open.
    std::optional<ObservationToken> windowResized;

    ThemeModificationTable* table() const { return table_; }

    // Opens the editor: shows it, sets themeEditorIsOpen, floats it and observes its resizing.
    // A closed editor opens beside the main window (centred on the screen without one), wholly
    // on the screen.
    void makeKeyAndOrderFront();
    // Closes the editor: hides it, clears themeEditorIsOpen, stops observing its resizing and
    // saves the settings (which writes the theme file).
    void orderOut();
    // The resize handler: rebuilds the table's rows at the new width.
    void resized();
    // A key-down that reached the window: left Command-W (flags exactly 0x100108, key code 13)
    // closes it; every other key is dropped.
    void keyDown(const appkit::Event& event);

    // 0 for a normal window, kFloatingWindowLevel once the editor was opened.
    int level() const { return level_; }

    // The window's notifications: it was resized; it is about to close. The token removes the
    // observation; removing it twice is harmless.
    ObservationToken observeResize(std::function<void()> observer);
    ObservationToken observeWillClose(std::function<void()> observer);
    void removeObserver(ObservationToken token);
    std::size_t resizeObservationCount() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeBesideMainWindow();

    enum class Notification { resize, willClose };
    struct Observation {
        Notification notification;
        std::function<void()> observer;
    };
    ObservationToken observe(Notification notification, std::function<void()> observer);
    void post(Notification notification);

    ThemeModificationTable* table_ = nullptr;
    int level_ = 0;
    fnd::ObserverList<Observation> observations_;
};
