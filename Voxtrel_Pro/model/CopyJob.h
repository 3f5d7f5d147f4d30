// What the drop of a dragged stage must do: which stage record moves, from which chain and to
// which, and whether the stage was ever over a row of its own table. The drag code of the chain
// tables makes and fills the one pending job; the drop commits it. Also the two other pieces of
// drag state the rows and tables share. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

class PluginSettings;

class CopyJob {
public:
    std::shared_ptr<PluginSettings> settingsCopy;  // the dragged stage, or its Option-copy
    std::optional<std::string> homeSettings;       // storage id of the chain it comes from
    std::optional<std::string> destSettings;       // storage id of the chain it goes to
    std::optional<int> indexToCopy;                // set once it was over a row of its table

    // A job for the chain with that storage id: home and destination it, nothing else set.
    static std::shared_ptr<CopyJob> forChain(std::string storageID);

    // Applies the job at the drop: the stage leaves its home chain (nested chains included) for
    // the destination, searched in every preset, and the stages of both chains take the rows
    // their buttons show in the main window's tables as positions. A drop outside the main
    // window forgets the job. True when the stage moved; settingsCopy is empty afterwards.
    bool commit(bool mouseInsideMainWindow);
};

// The job of the drag under way; none at start, cleared by every press of a row and by the drop.
std::shared_ptr<CopyJob>& pendingCopyJob();
// The effects table shows the chain of a preset row hovered during a drag instead of the current
// preset's; false at start.
bool& presetPreviewShown();
