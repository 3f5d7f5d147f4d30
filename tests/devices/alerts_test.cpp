/*
 * Exercises modal alerts, the fatal alert that ends the process, and the check for a directory.
 * Ordinary alerts run in the test process against a scripted presenter that supplies answers and
 * records what was shown. Fatal alerts run in death-test children, where the presenter, the action
 * and the quit sequence each write a line to standard error. The expected patterns therefore check
 * the order of these steps as well as the exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "devices/Alerts.h"
#include "devices/DevicesNeighbours.h"
#include "tests/support/ScriptedAlertPresenter.h"

using appkit::Alert;
using appkit::AlertStyle;

namespace {

// Shows alerts on standard error, so that a death test can see what the ended process showed.
class PrintingPresenter final : public appkit::AlertPresenter {
public:
    // Answers at once with the first button, so a child process never waits for a user. Missing
    // informative text is printed as "(none)" to tell it apart from empty text.
    appkit::ModalResponse runModal(const Alert& alert) override {
        std::string buttons;
        for (const auto& b : alert.buttons) buttons += "[" + b + "]";
        std::fprintf(stderr, "alert %s / %s %s style=%d icon=%s\n", alert.messageText.c_str(),
                     alert.informativeText.value_or("(none)").c_str(), buttons.c_str(), static_cast<int>(alert.style),
                     alert.iconName.c_str());
        return appkit::kAlertFirstButtonReturn;
    }
};

// Meant for a death-test child: it replaces the presenter and the quit sequence without restoring
// them, because the process is expected to end.
void runFatalAlert(bool quit, bool sequenceReturns) {
    appkit::setAlertPresenter(std::make_shared<PrintingPresenter>());
    devicesNeighbours().quitApplication = [sequenceReturns](const std::string& reason) {
        std::fprintf(stderr, "quit sequence: %s\n", reason.c_str());
        // Status 0 marks an end brought about by the sequence. If the sequence returns instead,
        // fatalAlert has to end the process itself, with a different status.
        if (!sequenceReturns) std::exit(0);
    };
    fatalAlert("Driver intallation failed", "Voxtrel cannot run without the driver and must terminate.", quit,
               [] { std::fprintf(stderr, "action ran\n"); });
}

}  // namespace

TEST(ShowAlert, ShowsACriticalAlertWithItsButtonsInOrder) {
    auto presenter = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter scope(presenter);
    // Only one answer is scripted. The first alert takes it and returns 1001; the second has none
    // left and returns 1000, the first button.
    presenter->answer(appkit::kAlertSecondButtonReturn);

    EXPECT_EQ(showAlert("Delete Preset?", "This cannot be undone.", true, "Cancel", "Delete"), 1001);
    // With the third argument false the alert has a single button, so the text "ignored" must not
    // show up in the recorded buttons.
    EXPECT_EQ(showAlert("You can't change presets during an active recording session!", std::nullopt, false, "Cancel",
                        "ignored"),
              1000);
    const auto shown = presenter->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (Alert{"Delete Preset?", "This cannot be undone.", AlertStyle::Critical, {"Cancel", "Delete"},
                               "AppIcon"}));
    EXPECT_EQ(shown[1], (Alert{"You can't change presets during an active recording session!", std::nullopt,
                               AlertStyle::Critical, {"Cancel"}, "AppIcon"}));
}

// An exit status keeps only its low eight bits, so -1 is seen as 255. The closing $ in each
// pattern proves that nothing more was printed, which in the first case means that no quit
// sequence ran.
TEST(FatalAlert, EndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the quit flag: "OK", the action, and status -1; the quit sequence is not run.
    EXPECT_EXIT(runFatalAlert(false, false), testing::ExitedWithCode(255),
                "alert Driver intallation failed / Voxtrel cannot run without the driver and must terminate. "
                "\\[OK\\] style=2 icon=AppIcon\naction ran\n$");
    // With it: "Quit", the action, then the quit sequence, which ends the process itself...
    EXPECT_EXIT(runFatalAlert(true, false), testing::ExitedWithCode(0),
                "\\[Quit\\] style=2 icon=AppIcon\naction ran\nquit sequence: Modal Termination\n$");
    // ...or returns after handing over to a relaunch, and the alert ends it with -1.
    EXPECT_EXIT(runFatalAlert(true, true), testing::ExitedWithCode(255), "quit sequence: Modal Termination\n$");
}

TEST(FatalAlert, WithoutAQuitSequenceStillEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The quit flag still selects the "Quit" button, but with no sequence to call the alert must
    // end the process itself with 255.
    EXPECT_EXIT(
        {
            appkit::setAlertPresenter(std::make_shared<PrintingPresenter>());
            devicesNeighbours().quitApplication = nullptr;
            fatalAlert("No Output Devices Available", std::nullopt, true);
        },
        testing::ExitedWithCode(255), "alert No Output Devices Available / \\(none\\) \\[Quit\\]");
}

TEST(Alerts, DirectoryExistsOnlyForDirectories) {
    // The process id keeps test runs that overlap from sharing a folder.
    const auto folder = std::filesystem::temp_directory_path() / ("vx-alerts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file exists before the
    // checks below.
    std::ofstream(folder / "file") << "x";
    EXPECT_TRUE(directoryExists(folder.string()));
    EXPECT_FALSE(directoryExists((folder / "file").string()));
    EXPECT_FALSE(directoryExists((folder / "missing").string()));
    EXPECT_FALSE(directoryExists(""));
    std::filesystem::remove_all(folder);
}
