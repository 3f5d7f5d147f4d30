/*
 * Shows and edits a splitter branch's output through the branch itself, looked up by the row's
 * stage id at each draw and rename, so no device name or UID is kept in the row.
 */
#include "buttons/SubGraphOutputButton.h"

#include "buttons/StageBypass.h"
#include "devices/DeviceLookups.h"
#include "model/PluginSettings.h"
#include "model/SubGraph.h"
#include "platform/appkit/Events.h"
#include "platform/foundation/Localized.h"

namespace {

std::shared_ptr<SubGraph> branchOf(const CustomButton& row) {
    // Null when the stage has left the preset or has no branch, so callers must check.
    const auto splitter = stageOfRow(row);
    return splitter ? splitter->subGraph : nullptr;
}

}  // namespace

SubGraphOutputButton::SubGraphOutputButton() { setLockPosition(true); }

void SubGraphOutputButton::openMenu(appkit::Button* sender) {
    openDeviceMenu(*this, sender, AudioMenuType::subGraphOutput);
}

void SubGraphOutputButton::secondaryButtonAction(appkit::Button* sender) {
    // Compared for equality: Option held together with Shift does nothing.
    if (appkit::currentModifierFlags() == appkit::kEventModifierFlagOption) QtCustomButton::secondaryButtonAction(sender);
}

std::optional<std::string> SubGraphOutputButton::textEditCommitted(const std::string& text) {
    // Without a branch the text is dropped, yet the result is the same.
    if (const auto branch = branchOf(*this)) branch->associatedOutputName = text;
    return std::nullopt;
}

QtCustomButton::SpokenName SubGraphOutputButton::spokenRowName() const {
    return {fnd::localized("Audio Splitter Output:", "Audio Splitter Output: Accesscibility Label")};
}

QtCustomButton::SpokenName SubGraphOutputButton::spokenBypassName() const {
    return {fnd::localized("Bypass Audio Splitter Output", "Bypass Audio Splitter Output: Accesscibility Label")};
}

void SubGraphOutputButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    if (const auto branch = branchOf(*this)) {
        const std::string& uid = branch->subGraphOutputUID;
        showDeviceTitle(*this, branch->associatedOutputName, uid, [&] { return presentDeviceName(uid, DeviceSide::output); },
                        DeviceSide::output);
        // Id 0 means absent, so exactly one of glyph and mini-button shows; without a branch both
        // stay as they were.
        const bool present = deviceIDForUID(uid) != 0;
        warningImage()->setHidden(present);
        bypassButton()->setHidden(!present);
    }
    OutputButton::drawRect(painter, dirtyRect);
}
