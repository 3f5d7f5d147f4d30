#include "shell/OneCopy.h"

#include <memory>

#include "platform/appkit/SingleInstance.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

bool handedOverToRunningCopy(std::function<void()> showMainWindow) {
    static auto* claim = new appkit::InstanceClaim;  // the one copy's listener lives as long as the process
    *claim = appkit::claimSingleInstance(kOneCopyName, [show = std::move(showMainWindow)] {
        fnd::systemLog("single instance: a later launch asked for the main window");
        fnd::DispatchQueue::main().async(show);
    });
    if (claim->handedOver) {
        fnd::systemLog(claim->error.empty() ? "single instance: handed over to the running copy"
                                            : "single instance: handed over to the running copy; " + claim->error);
        return true;
    }
    if (!claim->listener) fnd::systemLog("single instance: running alone: " + claim->error);
    return false;
}
