// The effects container: the container of the main window that shows the current preset's
// chain. Its header line holds, left to right, the global bypass button, the title, the clock
// button with the buffer-size menu, and the add-plug-in button; an Option-click anywhere in it
// offers to remove every stage of the current preset. Main queue only.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "buttons/BlankButton.h"
#include "platform/appkit/Menu.h"
#include "window/CustomContainer.h"
#include "window/QtCustomTableView.h"

// An item of the buffer-size menu: the buffer size in frames it sets.
class BufferSelectItem : public appkit::MenuItem {
public:
    using appkit::MenuItem::MenuItem;
    std::uint32_t bufferSize = 0;
};

// The buffer menu's items in menu order: the title (and its localisation comment), the size
// the item sets, and the size the engine reports for it at 88200 Hz and above.
struct BufferMenuEntry {
    const char* title;
    const char* comment;
    std::uint32_t bufferSize;
    std::uint32_t previousSize;
};
inline constexpr std::array<BufferMenuEntry, 4> kBufferMenuEntries{{
    {"High Latency", "Buffer Select Menu: High Latency", 2048, 4096},
    {"Normal Latency", "Buffer Select Menu: Normal Latency", 512, 2048},
    {"Low Latency", "Buffer Select Menu: Normal Latency", 128, 512},
    {"Extreme Low Latency", "Buffer Select Menu: Extreme Low Latency", 32, 128},
}};

// Which buffer items are ticked for the engine's buffer size and sample rate: at 88200 Hz and
// above the engine runs twice the chosen size, so an item is ticked by its previous size there.
std::array<bool, 4> bufferMenuTicks(std::uint32_t engineBufferSize, double sampleRate);

class EffectViewContainer : public CustomContainer {
public:
    explicit EffectViewContainer(const appkit::Rect& frame);
    ~EffectViewContainer() override;

    std::shared_ptr<appkit::Menu> bufferMenu;
    BlankButton* globalBypassButton = nullptr;
    BlankButton* bufferButton = nullptr;
    // The one-item menu of the last Option-click that found stages; none before.
    std::shared_ptr<appkit::Menu> removeAllButtonsMenu;
    // The action button's menu: the add-plug-in menu start-up gives it (attachEffectsAddMenu);
    // none until then, and the button then does nothing.
    std::shared_ptr<appkit::Menu> actionButtonMenu;

    // The base layout, then the title starts where the global bypass button ends.
    void layoutContents() override;
    // The base sizing, then the bypass button (its glyph after the bypass state) and the clock
    // against the subtitle.
    void setFrameSize(const appkit::Size& size) override;
    // Marks the container for redrawing and gives the clock its freshly tinted glyphs.
    void setNeedsDisplay() override;

    // Ticks the buffer item the engine runs at and pops the sender's menu up below it.
    void openBufferMenu(BlankButton* sender);
    // The chosen size goes into the current preset, which goes to the engine; refused during a
    // recording.
    void setBufferSizeFromMenu(const std::shared_ptr<appkit::MenuItem>& sender);
    // Option alone: the bypass shortcut's assignment. Otherwise, unless a recording runs, the
    // global bypass flips, is saved and sent, the window follows and the preset goes to the engine.
    void bypassAllPlugins(BlankButton* sender = nullptr);
    // After the user confirms, empties the current preset's chain, stores, shows and switches
    // to it. Refused during a recording, before anything changes.
    void removeAllPlugins();
    // The add-plug-in menu for the current preset's chain, below the header.
    void perfomAction(BlankButton* sender) override;

protected:
    // Option-click: the remove-all menu when the current preset has stages; then the base's.
    void mouseDown(const appkit::Event& event) override;
    // The clock opens its menu on either button's press.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
