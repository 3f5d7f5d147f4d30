// The application's entry: the application object, the neighbours between the subsystems, the
// delegate's first phase, then the event loop, on whose first turn the second and third phases
// run. The process ends through the quit sequence, the will-terminate handler, or here.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/ApplicationNeighbours.h"
#include "model/MainWindowPort.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Process.h"
#include "platform/xpc/ServiceLauncher.h"
#include "shell/OneCopy.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemManager.h"
#include "delegate/AppDelegate.h"

namespace {

// A later launch asked for the main window: raised when it shows, else opened under the status
// item, or where a click would open it when the tray does not tell where the item is.
void showMainWindowForLaterLaunch() {
    auto* window = mainWindowPort();
    if (window != nullptr && window->isVisible()) return window->makeKeyAndOrderFront();
    if (statusItem()->windowFrame()) return statusItemManager().showMainWindowUnderStatusItem();
    appDelegate().openMainWindowWithoutTray();
}

// A start reads a whole presets folder and makes its model and rows in a process that has
// touched none of that memory yet: tens of megabytes, each 4 KiB page faulted in on its first
// touch. For the launch the main heap grows once by a large step that the system may back with
// huge pages (one fault for 2 MiB, where it gives them on request) and keeps what is freed at
// its top; blocks of up to 32 MiB come from it too. So the file's bytes, the parsed list and
// the traces, freed along the way, are used again rather than handed back and faulted in again.
class LaunchHeap {
public:
    void grow() {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
        mallopt(M_TOP_PAD, static_cast<int>(kStep));
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kStep));
        // A block larger than what the heap holds free makes it grow by the step now.
        const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
        void* probe = std::malloc(std::size_t{1} << 20);
        const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
        if (probe != nullptr && before != kNoBreak && end != kNoBreak && hugePagesOnRequest()) {
            start_ = (before + kHugePage - 1) & ~(kHugePage - 1);
            if (end > start_ && madvise(reinterpret_cast<void*>(start_), end - start_, MADV_HUGEPAGE) == 0) length_ = end - start_;
        }
        std::free(probe);
    }

    // Once launched, the heap grows and shrinks by the allocator's usual steps again, and what
    // the launch left of it is not gathered into huge pages later: the end of the launch gives
    // the memory it no longer uses back (giveFreedMemoryBackSoon). Blocks of up to 32 MiB still
    // come from the heap, as they do once the allocator's own sliding threshold has risen.
    void growAsUsual() {
        mallopt(M_TOP_PAD, kUsualStep);
        mallopt(M_TRIM_THRESHOLD, kUsualStep);
        if (length_ != 0) madvise(reinterpret_cast<void*>(start_), length_, MADV_NOHUGEPAGE);
        length_ = 0;
    }

private:
    // Whether the system backs memory with huge pages where asked to (and only there): where it
    // always does, or never, asking changes nothing.
    static bool hugePagesOnRequest() {
        std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string line;
        return std::getline(mode, line) && line.find("[madvise]") != std::string::npos;
    }

    static constexpr std::size_t kStep = std::size_t{256} << 20;
    static constexpr std::size_t kLargestHeapBlock = std::size_t{32} << 20;
    static constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    static constexpr std::uintptr_t kNoBreak = ~std::uintptr_t{0};  // what sbrk gives when it fails
    static constexpr int kUsualStep = 128 * 1024;                    // the allocator's own default for both
    std::uintptr_t start_ = 0;
    std::size_t length_ = 0;
};

LaunchHeap gLaunchHeap;

}  // namespace

int main(int argc, char** argv) {
    gLaunchHeap.grow();
    // The first digest sets the crypto library up (its configuration, its providers), which the
    // first phase's identifiers wait for: it is done on another thread while Qt starts.
    std::jthread digests([] { fnd::md5Digest(nullptr, 0); });
    QApplication application(argc, argv);
    // A menu-bar application: closing its last window (the About window, the theme editor)
    // does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // One copy per user: a later launch hands over (or finds the running copy not answering)
    // before it touches anything.
    if (const auto status = oneCopyExitStatus(showMainWindowForLaterLaunch)) return *status;
    // The font database (the font configuration and its caches) is read on another thread
    // during the first phase; the main window's first text waits for it and finds the same fonts.
    std::thread fonts([] { QFontDatabase::families(); });
    connectApplication();
    AppDelegate& delegate = appDelegate();
    delegate.observeApplicationNotifications();
    if (delegate.init()) {
        // The engine connects at the end of the launch, once the driver is ready. Its process is
        // started now and loads while the launch goes on: the first message finds it waiting.
        xpc::launchServiceAhead(kEngineServiceName);
        fnd::DispatchQueue::main().async([] {
            appDelegate().applicationDidFinishLaunching();
            gLaunchHeap.growAsUsual();
        });
    }
    QApplication::exec();
    fonts.join();
    fnd::exitProcess(0);
    return 0;
}
