/*
 * Checks how a name prompt reports its end through whichever presenter is installed for the scope.
 * The scripted presenter keeps sheets open until respond() is called, which ends the oldest one
 * first and hands its callback the response and the name. With nullptr installed, a prompt is
 * cancelled before beginSheetModal returns, so a caller still gets its callback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/NamePromptPresenter.h"
#include "tests/support/ScriptedNamePromptPresenter.h"

using namespace appkit;

TEST(NamePromptPresenter, ScriptedPromptsEndInOrderWhenAnswered) {
    auto scripted = std::make_shared<ScriptedNamePromptPresenter>();
    ScopedNamePromptPresenter scope(scripted);
    std::vector<std::pair<ModalResponse, std::string>> ended;
    const auto record = [&](ModalResponse response, const std::string& name) { ended.emplace_back(response, name); };
    namePromptPresenter()->beginSheetModal({"/themes", false}, nullptr, record);
    namePromptPresenter()->beginSheetModal({"/other", true}, nullptr, record);
    EXPECT_TRUE(ended.empty());  // a sheet ends only when answered
    EXPECT_TRUE(scripted->respond(kModalResponseOK, "Dusk"));
    EXPECT_TRUE(scripted->respond(kModalResponseCancel));
    EXPECT_FALSE(scripted->respond(kModalResponseOK, "none open"));
    // OK is 1 and goes to the first prompt with "Dusk"; Cancel is 0 and goes to the second with an
    // empty name. The third answer found no open sheet, so it returned false and added nothing.
    EXPECT_EQ(ended, (std::vector<std::pair<ModalResponse, std::string>>{{1, "Dusk"}, {0, ""}}));
    ASSERT_EQ(scripted->shown().size(), 2u);
    EXPECT_EQ(scripted->shown()[0].prompt, (NamePrompt{"/themes", false}));
}

TEST(NamePromptPresenter, WithoutAPresenterEveryPromptIsCancelled) {
    ScopedNamePromptPresenter none(nullptr);
    std::vector<ModalResponse> ended;
    namePromptPresenter()->beginSheetModal({"/themes", false}, nullptr,
                                           [&](ModalResponse response, const std::string&) { ended.push_back(response); });
    EXPECT_EQ(ended, std::vector<ModalResponse>{kModalResponseCancel});
}
