#include "buttons/UnreadableStageButton.h"

#include "buttons/StageBypass.h"
#include "buttons/StageMenus.h"
#include "model/PluginSettings.h"
#include "platform/foundation/Localized.h"

namespace {

// Why the stage could not be read, as its entry in the file shows.
std::string reasonOf(const PluginSettings& stage) {
    const bool dictionary = stage.unreadableEntry && stage.unreadableEntry->dictionary();
    return fnd::localized("This stage cannot be read from the preset file", "Unreadable stage tooltip") + " (" +
           (dictionary ? fnd::localized("it has no id", "Unreadable stage reason")
                       : fnd::localized("it is no dictionary", "Unreadable stage reason")) +
           "). " + fnd::localized("It stays in the file as it is and is not played.", "Unreadable stage tooltip");
}

}  // namespace

UnreadableStageButton::UnreadableStageButton() {
    setLockPosition(true);
    showDottedBorder = false;
}

void UnreadableStageButton::setupButton() {
    QtCustomButton::setupButton();
    bypassButton()->setHidden(true);
    const auto stage = stageOfRow(*this);
    showProblem(stage ? reasonOf(*stage) : fnd::localized("This stage cannot be read from the preset file", "Unreadable stage tooltip"));
}

void UnreadableStageButton::openMenu(appkit::Button* sender) { openStageMenu(*this, sender, {pluginMenuFlags::remove}); }

void UnreadableStageButton::primaryAction() {
    openMenu(this);
    QtCustomButton::primaryAction();
}

void UnreadableStageButton::refreshTitle() {
    const auto stage = stageOfRow(*this);
    if (!stage) return;
    const std::string name = stage->pluginName.empty() ? fnd::localized("Unnamed stage", "Unreadable stage title") : stage->pluginName;
    _title = name + " (" + fnd::localized("unreadable", "Unreadable stage title") + ")";
    showProblem(reasonOf(*stage));
    showTitle(_title);
}

QtCustomButton::SpokenName UnreadableStageButton::spokenRowName() const {
    return {fnd::localized("Unreadable Stage:", "Unreadable stage accessibility label")};
}
