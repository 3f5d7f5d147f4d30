/*
 * Runs alerts through alertPresenter() with a presenter installed for the length of a scope. The
 * scripted presenter hands out queued answers in order and records the alerts it was given; with a
 * null one installed, the first button is the answer.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/AlertPresenter.h"
#include "tests/support/ScriptedAlertPresenter.h"

using namespace appkit;

TEST(AlertPresenter, ScriptedPresenterRecordsAndAnswersInOrder) {
    auto scripted = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter scope(scripted);
    // One answer for two alerts: confirm uses it up, so refuse falls back to the first button.
    scripted->answer(kAlertSecondButtonReturn);
    const Alert confirm{"Delete?", "It cannot be undone.", AlertStyle::Critical, {"Cancel", "Delete"}, "AppIcon"};
    const Alert refuse{"No.", std::nullopt, AlertStyle::Critical, {"Cancel"}, "AppIcon"};
    EXPECT_EQ(alertPresenter()->runModal(confirm), kAlertSecondButtonReturn);
    EXPECT_EQ(alertPresenter()->runModal(refuse), kAlertFirstButtonReturn);  // nothing scripted left
    EXPECT_EQ(scripted->shown(), (std::vector<Alert>{confirm, refuse}));
}

TEST(AlertPresenter, WithoutAPresenterTheFirstButtonAnswers) {
    // The scope ends with the presenter uninstalled again, whatever was there before.
    ScopedAlertPresenter none(nullptr);
    EXPECT_EQ(alertPresenter()->runModal({"Logged only", std::nullopt, AlertStyle::Warning, {"A", "B"}, ""}),
              kAlertFirstButtonReturn);
}
