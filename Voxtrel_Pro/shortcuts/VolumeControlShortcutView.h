// A view for a menu item with three key-shortcut recorders: volume up, volume down and mute.
// Its content is the interface "KeyboardShortcutMenuItem", built in code: a top view holding
// the recorders with their labels, whose size the view takes and whose subviews it takes over.
// Nothing reads the recorders and no shortcut is registered from them. Main thread only.
#pragma once

#include <QPointer>
#include <memory>

#include "platform/appkit/View.h"
#include "platform/shortcuts/ShortcutRecorderView.h"

class VolumeControlShortcutView : public appkit::View {
public:
    // Made with a frame: empty, no set-up.
    explicit VolumeControlShortcutView(const appkit::Rect& frame);
    // Made without arguments: an empty frame, then setUp.
    VolumeControlShortcutView();

    // The interface's top view; empty once setUp has taken its subviews.
    std::unique_ptr<appkit::View> wholeView;
    QPointer<shortcuts::ShortcutRecorderView> volumeUpShortcutView;
    QPointer<shortcuts::ShortcutRecorderView> volumeDownShortcutView;
    QPointer<shortcuts::ShortcutRecorderView> muteShortcutView;

    // Loads the interface with this view as its owner (which fills the fields above), then takes
    // the top view's size and moves its subviews, in order, into this view.
    void setUp();

private:
    void loadKeyboardShortcutMenuItem();
};
