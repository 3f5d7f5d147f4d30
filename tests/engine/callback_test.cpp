// Pending answers: each fires at most once, and leaves the pending list when it fires.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/CallbackType.h"

namespace {

// The list is searched inside a synchronous block on callbackQueue(), so the result is ready when
// sync returns and found can be captured by reference. The match is by pointer, so another answer
// with equal contents does not count.
bool isPending(const std::shared_ptr<callbackType>& answer) {
    bool found = false;
    callbackQueue().sync([&] {
        for (const auto& p : pendingCallbacks()) found = found || p == answer;
    });
    return found;
}

// Recorded calls of one answer's function.
struct Calls {
    std::vector<std::shared_ptr<MessageDataClass>> messages;
    std::vector<std::thread::id> threads;
    // The function returned keeps a pointer to this object, so a Calls must outlive every answer
    // that can still fire into it. The vectors have no lock; read them only once the firing call
    // has returned.
    callbackType::Function function() {
        return [this](const std::shared_ptr<MessageDataClass>& m) {
            messages.push_back(m);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

}  // namespace

TEST(CallbackType, IsPendingAsSoonAsItIsMadeAndFoundByItsId) {
    Calls calls;
    auto answer = callbackType::make(std::nullopt, calls.function());
    auto other = callbackType::make(std::nullopt, calls.function());
    ASSERT_TRUE(answer->id);
    EXPECT_EQ(answer->id->size(), 32u);
    EXPECT_NE(answer->id, other->id);
    EXPECT_FALSE(answer->fired());
    EXPECT_EQ(callbackQueue().label(), "CallbackAddRemove");
    EXPECT_TRUE(isPending(answer));  // no wait: made means listed
    EXPECT_EQ(pendingCallback(answer->id), answer);
    EXPECT_EQ(pendingCallback(other->id), other);
    EXPECT_EQ(pendingCallback(std::nullopt), nullptr);
    EXPECT_EQ(pendingCallback(std::string("no such id")), nullptr);
    // Firing both takes them off the process-wide list before calls, which their functions point
    // to, goes out of scope.
    answer->callWithResult(nullptr);
    other->callWithResult(nullptr);
}

TEST(CallbackType, FiresOnceThenLeavesThePendingList) {
    Calls calls;
    auto answer = callbackType::make(std::nullopt, calls.function());
    const auto reply = std::make_shared<MessageDataClass>("Engine.Callback");
    answer->callWithResult(reply);
    // A different message object this time, so one recorded call that holds reply itself shows
    // that the first answer won.
    answer->callWithResult(std::make_shared<MessageDataClass>("Engine.Callback"));
    ASSERT_EQ(calls.messages.size(), 1u);
    EXPECT_EQ(calls.messages[0], reply);
    EXPECT_EQ(calls.threads[0], std::this_thread::get_id());  // on the firing thread
    EXPECT_TRUE(answer->fired());
    EXPECT_FALSE(isPending(answer));  // both removals ran; the second found nothing
    EXPECT_EQ(pendingCallback(answer->id), nullptr);
}

TEST(CallbackType, AReplyAndATimeoutRacingRunTheFunctionOnce) {
    // How the two threads interleave varies from run to run, hence many rounds, each with a new
    // answer and counter. This thread plays the timeout, the other one the reply.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> runs{0};
        auto answer = callbackType::make(std::nullopt, [&](const auto&) { ++runs; });
        std::thread reply([&] { answer->callWithResult(std::make_shared<MessageDataClass>("Plugin.Value.Get.Response")); });
        answer->timeoutFired();
        // After the join both contenders have returned, so the count is final and the lambda's
        // references to runs and answer are no longer in use.
        reply.join();
        ASSERT_EQ(runs, 1) << "round " << round;
        ASSERT_FALSE(isPending(answer));
    }
}

TEST(CallbackType, TimeoutFiresOnTheMainQueueWithAnEmptyMessage) {
    fnd::ScopedTestMainQueue main;
    Calls calls;
    auto answer = callbackType::make(2.0, calls.function());
    // The test clock stands at 1.9 of 2.0 seconds here; the next step takes it to 2.1, just past
    // the limit.
    main.advance(1.9);
    EXPECT_TRUE(calls.messages.empty());
    EXPECT_TRUE(isPending(answer));
    main.advance(0.2);
    ASSERT_EQ(calls.messages.size(), 1u);
    const auto& m = *calls.messages[0];
    EXPECT_EQ(m.type, "");
    EXPECT_FALSE(m.param1 || m.param2 || m.param3 || m.callbackID || m.result || m.associatedPluginID);
    EXPECT_EQ(calls.threads[0], std::this_thread::get_id());  // the thread that pumps the main queue
    EXPECT_FALSE(isPending(answer));

    answer->callWithResult(std::make_shared<MessageDataClass>("Engine.Callback"));  // too late
    EXPECT_EQ(calls.messages.size(), 1u);
}

TEST(CallbackType, AReplyBeforeTheTimeoutWins) {
    fnd::ScopedTestMainQueue main;
    Calls calls;
    auto answer = callbackType::make(2.0, calls.function());
    answer->callWithResult(std::make_shared<MessageDataClass>("Engine.Callback"));
    // Well past the 2.0 second limit: a timeout that was still armed would have its chance here,
    // and a second run would show in the count.
    main.advance(5);
    ASSERT_EQ(calls.messages.size(), 1u);
    EXPECT_EQ(calls.messages[0]->type, "Engine.Callback");
}

TEST(CallbackType, WithoutAPositiveTimeoutItWaitsForItsAnswer) {
    fnd::ScopedTestMainQueue main;
    // No timeout, zero and a negative one must behave alike: an hour of test time passes without
    // firing the answer.
    for (std::optional<double> timeout : {std::optional<double>(), std::optional(0.0), std::optional(-1.0)}) {
        Calls calls;
        auto answer = callbackType::make(timeout, calls.function());
        main.advance(3600);
        EXPECT_TRUE(calls.messages.empty());
        EXPECT_TRUE(isPending(answer));
        // This also empties the pending list before the next round destroys calls.
        answer->callWithResult(std::make_shared<MessageDataClass>("Engine.Callback"));
        EXPECT_EQ(calls.messages.size(), 1u);
    }
}
