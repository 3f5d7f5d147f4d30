/*
 * Builds three labelled shortcut recorders in a temporary top view, then adopts them. Loading
 * computes the size from one recorder's height and places each row; setUp copies that size and
 * moves the labels and recorders across. The recorder pointers stay usable afterwards because the
 * widgets change parent and are not made again.
 */
#include "shortcuts/VolumeControlShortcutView.h"

#include <QLabel>
#include <QObject>
#include <vector>

#include "platform/foundation/Localized.h"

namespace {

constexpr const char* kInterfaceName = "KeyboardShortcutMenuItem";

// The interface's layout in points, y up: one row per recorder, its label on the left.
constexpr double kMargin = 8;
constexpr double kRowGap = 6;
constexpr double kLabelWidth = 96;
constexpr double kRecorderWidth = 150;

}  // namespace

VolumeControlShortcutView::VolumeControlShortcutView(const appkit::Rect& frame) : appkit::View(frame) {}

VolumeControlShortcutView::VolumeControlShortcutView() : appkit::View(appkit::Rect{}) { setUp(); }

void VolumeControlShortcutView::setUp() {
    loadKeyboardShortcutMenuItem();
    if (!wholeView) return;
    const appkit::Rect whole = wholeView->frame();
    setFrameSize({whole.width, whole.height});
    // Qt lists children in the order they were added, which is the interface's order.
    std::vector<QWidget*> subviews;
    // The children are gathered first because addSubview takes each one out of wholeView, which
    // would change this list during the loop.
    for (QObject* child : wholeView->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) subviews.push_back(widget);
    }
    for (QWidget* subview : subviews) addSubview(subview);
}

void VolumeControlShortcutView::loadKeyboardShortcutMenuItem() {
    volumeUpShortcutView = new shortcuts::ShortcutRecorderView();
    volumeDownShortcutView = new shortcuts::ShortcutRecorderView();
    muteShortcutView = new shortcuts::ShortcutRecorderView();
    const double rowHeight = volumeUpShortcutView->sizeHint().height();
    const double width = 2 * kMargin + kLabelWidth + kRecorderWidth;
    // With a row height of 20 this gives 2 * 8 + 3 * 20 + 2 * 6 = 88.
    const double height = 2 * kMargin + 3 * rowHeight + 2 * kRowGap;
    wholeView = std::make_unique<appkit::View>(appkit::Rect{0, 0, width, height});
    wholeView->setObjectName(kInterfaceName);

    // Rows from the top, each a label and its recorder.
    const auto addRow = [&](int index, const char* text, shortcuts::ShortcutRecorderView* recorder) {
        // y grows upwards, so a higher index sits lower: at height 88 and row height 20 the rows
        // start at 60, 34 and 8, the last one resting on the bottom margin.
        const double y = height - kMargin - rowHeight - index * (rowHeight + kRowGap);
        auto* label = new QLabel(QString::fromStdString(fnd::localized(text, "Volume shortcut label")));
        appkit::setFrameSizeOf(*label, {kLabelWidth, rowHeight});
        appkit::setFrameOriginOf(*label, {kMargin, y});
        wholeView->addSubview(label);
        appkit::setFrameSizeOf(*recorder, {kRecorderWidth, rowHeight});
        appkit::setFrameOriginOf(*recorder, {kMargin + kLabelWidth, y});
        wholeView->addSubview(recorder);
    };
    // The index sets a row's place, while the order of these calls sets the order in which setUp
    // moves the subviews.
    addRow(0, "Volume Up", volumeUpShortcutView);
    addRow(1, "Volume Down", volumeDownShortcutView);
    addRow(2, "Mute", muteShortcutView);
}
