// Delivery of engine messages to registered listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "engine/IPCNotificationManager.h"

namespace {

// Overrides the four ID accessors, so its plug-in ID lives in its own field and a change never
// passes through the base class setter. The tests that change an ID after registering therefore
// use the listeners further down, which keep the base class accessors. What arrives is recorded
// before the hook runs.
class TestListener final : public IPCNotificationListener {
public:
    // Without an answer argument the listener returns an empty std::any, which a test cannot tell
    // apart from a dispatch that nobody answered. Tests that look at the result therefore pass a
    // bool.
    explicit TestListener(std::string pluginID = {}, std::any answer = {}) : pluginID_(std::move(pluginID)), answer_(std::move(answer)) {}

    std::string associatedPluginID() const override { return pluginID_; }
    void setAssociatedPluginID(std::string id) override { pluginID_ = std::move(id); }
    std::string associatedPresetID() const override { return {}; }
    void setAssociatedPresetID(std::string) override {}
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                            const std::shared_ptr<IPCNotification>& notification) override {
        ++calls;
        lastMessage = message;
        lastNotification = notification;
        // The hook runs inside the dispatch, before the answer goes back, so it can change the
        // registry mid-delivery. Calling an empty std::function would throw, hence the check.
        if (onReceive) onReceive(notification);
        return answer_;
    }

    // Atomic, but the two fields after it are not. Read those when no other thread can be
    // delivering to this listener.
    std::atomic<int> calls{0};
    std::shared_ptr<MessageDataClass> lastMessage;
    // A strong pointer here would keep a removed registration alive, and the tests that expect it
    // to expire would fail.
    std::weak_ptr<IPCNotification> lastNotification;  // weak, as a registering object keeps it
    std::function<void(const std::shared_ptr<IPCNotification>&)> onReceive;

private:
    std::string pluginID_;
    std::any answer_;
};

// Leaving out the plug-in ID gives a message with an absent ID, which is a different value from an
// empty string. The message carries its type as text, so tests that need a name with no enumerator
// build the message themselves.
std::shared_ptr<MessageDataClass> message(EngineWritesTypes type, std::optional<std::string> pluginID = std::nullopt) {
    auto m = std::make_shared<MessageDataClass>(std::string(rawValue(type)));
    m->associatedPluginID = std::move(pluginID);
    return m;
}

// Registers a new listener for the type; returns both.
std::pair<std::shared_ptr<TestListener>, std::shared_ptr<IPCNotification>> listen(_IPCNotificationManager& registry,
                                                                               EngineWritesTypes type,
                                                                               std::string pluginID = {}, std::any answer = {}) {
    auto listener = std::make_shared<TestListener>(std::move(pluginID), std::move(answer));
    auto registration = std::make_shared<IPCNotification>(listener, type);
    registry.addListener(registration);
    // A caller may drop the registration and keep just the listener: the registry holds on to what
    // was added, and some tests rely on that.
    return {listener, registration};
}

}  // namespace

TEST(IPCNotification, HasAFreshIdAndEqualsOnlyItself) {
    auto listener = std::make_shared<TestListener>();
    // Same listener and same type on purpose, so whatever tells the two apart has to come from the
    // registrations themselves.
    IPCNotification a(listener, EngineWritesTypes::engineSilence), b(listener, EngineWritesTypes::engineSilence);
    EXPECT_EQ(a.uuid().size(), 32u);
    // Finding no character outside the set means the ID is made up of lowercase hex digits, with
    // no dashes or braces.
    EXPECT_EQ(a.uuid().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.uuid(), b.uuid());
    EXPECT_EQ(a.uuid(), a.uuid());  // read again: the same id
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.listener, listener);
    // A copy is the same registration: equal, with the same id; another name is another one.
    const IPCNotification copy = a;
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(copy.uuid(), a.uuid());
    EXPECT_FALSE(IPCNotification(listener, EngineWritesTypes::pluginBypassValue) == a);
}

TEST(IPCNotificationRegistry, MatchesByNameAndPluginID) {
    using T = EngineWritesTypes;
    // One case: a registration built from listenerID and listenType, a message built from
    // messageType and messageID, and the expected verdict. The message type is text so that a row
    // can hold names in the wrong case or names that match no enumerator.
    struct Row {
        const char* what;
        std::string listenerID;
        T listenType;
        std::string messageType;
        // Optional, so that the table can tell an absent ID from an empty one and show that both
        // match a listener whose ID is empty.
        std::optional<std::string> messageID;
        bool matches;
    };
    const std::vector<Row> rows = {
        {"absent id matches the empty id", "", T::pluginBypassValue, "Plugin.Bypass.Value", std::nullopt, true},
        {"empty id matches the empty id", "", T::pluginBypassValue, "Plugin.Bypass.Value", "", true},
        {"the stage's own id", "stage-a", T::pluginBypassValue, "Plugin.Bypass.Value", "stage-a", true},
        {"another stage's id", "stage-a", T::pluginBypassValue, "Plugin.Bypass.Value", "stage-b", false},
        {"a stage listener, no id", "stage-a", T::pluginBypassValue, "Plugin.Bypass.Value", std::nullopt, false},
        {"an empty-id listener, a stage's id", "", T::pluginBypassValue, "Plugin.Bypass.Value", "stage-a", false},
        {"another name", "", T::pluginBypassValue, "Plugin.Gain.Value", std::nullopt, false},
        {"name in other letter case", "", T::pluginBypassValue, "plugin.bypass.value", std::nullopt, false},
        {"name outside the vocabulary", "", T::callback, "GUI.Callback", std::nullopt, false},
    };
    // Calls the matching rule directly, with no registry involved. The row's description is
    // printed on failure, since the line number is the same for all rows.
    for (const auto& row : rows) {
        IPCNotification registration(std::make_shared<TestListener>(row.listenerID), row.listenType);
        MessageDataClass m(row.messageType);
        m.associatedPluginID = row.messageID;
        EXPECT_EQ(listenerMatches(registration, m), row.matches) << row.what;
    }
    // A registration without a listener stands for the empty id.
    IPCNotification orphan(nullptr, T::engineSilence);
    EXPECT_TRUE(listenerMatches(orphan, *message(T::engineSilence)));
}

TEST(IPCNotificationRegistry, SingleMatchIsCalledAndItsAnswerReturned) {
    _IPCNotificationManager registry;
    // The three listeners isolate the two conditions: the second shares the message's name but not
    // its ID, the third shares the ID but not the name. The first answers true and the others
    // false, so an answer from the wrong one would show as well.
    auto [stageA, registrationA] = listen(registry, EngineWritesTypes::pluginBypassValue, "stage-a", true);
    auto [stageB, registrationB] = listen(registry, EngineWritesTypes::pluginBypassValue, "stage-b", false);
    auto [other, otherRegistration] = listen(registry, EngineWritesTypes::pluginGainValue, "stage-a", false);

    const auto m = message(EngineWritesTypes::pluginBypassValue, "stage-a");
    const std::any answer = registry.dispatchMessage(m);
    // Has to stop the test on failure, because any_cast to bool throws when the result is empty or
    // holds another type.
    ASSERT_EQ(answer.type(), typeid(bool));
    EXPECT_TRUE(std::any_cast<bool>(answer));
    EXPECT_EQ(stageA->calls, 1);
    EXPECT_EQ(stageA->lastMessage, m);
    EXPECT_EQ(stageA->lastNotification.lock(), registrationA);
    EXPECT_EQ(stageB->calls, 0);
    EXPECT_EQ(other->calls, 0);

    // A registration without a listener matches, but nobody answers.
    registry.addListener(std::make_shared<IPCNotification>(nullptr, EngineWritesTypes::engineClipping));
    EXPECT_FALSE(registry.dispatchMessage(message(EngineWritesTypes::engineClipping)).has_value());
}

// Both listeners hold a real answer, so the empty result comes from there being two matches and
// not from listeners with nothing to say.
TEST(IPCNotificationRegistry, SeveralMatchesAreAllCalledAndNoneAnswers) {
    _IPCNotificationManager registry;
    auto [first, r1] = listen(registry, EngineWritesTypes::engineSampleRateChange, "", true);
    auto [second, r2] = listen(registry, EngineWritesTypes::engineSampleRateChange, "", true);
    EXPECT_FALSE(registry.dispatchMessage(message(EngineWritesTypes::engineSampleRateChange)).has_value());
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
}

TEST(IPCNotificationRegistry, ARegistrationAddedTwiceIsCalledTwiceAndRemovedAtOnce) {
    _IPCNotificationManager registry;
    auto [listener, registration] = listen(registry, EngineWritesTypes::pluginMixValue, "mix", true);
    // The same pointer goes in a second time and makes a second entry. The next dispatch thus
    // finds two matches for one listener: it is called twice and, as with two different listeners,
    // no answer comes back.
    registry.addListener(registration);
    auto [bystander, kept] = listen(registry, EngineWritesTypes::pluginMixValue, "other");

    EXPECT_FALSE(registry.dispatchMessage(message(EngineWritesTypes::pluginMixValue, "mix")).has_value());
    EXPECT_EQ(listener->calls, 2);

    std::weak_ptr<IPCNotification> weak = registration;
    // One removal has to take out both entries. Once the local pointer is reset as well, a
    // leftover entry would keep the registration alive and the weak pointer would not expire.
    registry.removeListener(registration);
    registration.reset();
    EXPECT_TRUE(weak.expired());  // what the listener kept now reads as none
    EXPECT_EQ(registry.IPCListeners(), std::vector<std::shared_ptr<IPCNotification>>{kept});
    registry.dispatchMessage(message(EngineWritesTypes::pluginMixValue, "mix"));
    EXPECT_EQ(listener->calls, 2);
}

TEST(IPCNotificationRegistry, RemovingNothingOrAStrangerChangesNothing) {
    _IPCNotificationManager registry;
    auto [a, ra] = listen(registry, EngineWritesTypes::engineSilence);
    auto [b, rb] = listen(registry, EngineWritesTypes::engineClipping);
    const auto before = registry.IPCListeners();
    registry.removeListener(nullptr);
    // Same listener and type as the first registration, but a new object with its own ID. Removal
    // goes by the registration's identity, so this one matches nothing in the list.
    registry.removeListener(std::make_shared<IPCNotification>(a, EngineWritesTypes::engineSilence));
    EXPECT_EQ(registry.IPCListeners(), before);
}

TEST(IPCNotificationRegistry, NameOutsideTheVocabularyReachesNobody) {
    _IPCNotificationManager registry;
    std::vector<std::shared_ptr<TestListener>> listeners;
    // Registers one listener for each index of the raw value table. The cast relies on the
    // enumerators being numbered from 0 without gaps, in step with that table. Each listener
    // answers true, so a single wrong match would already give the result a value.
    for (std::size_t i = 0; i < kEngineWritesTypesRawValues.size(); ++i) {
        listeners.push_back(listen(registry, static_cast<EngineWritesTypes>(i), "", true).first);
    }
    for (const char* name : {"Engine.Unknown", "engine.ping", "GUI.Callback", ""}) {
        EXPECT_FALSE(registry.dispatchMessage(std::make_shared<MessageDataClass>(name)).has_value()) << name;
    }
    for (const auto& l : listeners) EXPECT_EQ(l->calls, 0);
}

// Listeners run outside the registry's lock, so they may change the registry while called.
TEST(IPCNotificationRegistry, AListenerMayRemoveItselfAndRegisterOthersWhileCalled) {
    _IPCNotificationManager registry;
    auto [leaving, leavingRegistration] = listen(registry, EngineWritesTypes::pluginRecorderStopResponse);
    auto [staying, stayingRegistration] = listen(registry, EngineWritesTypes::pluginRecorderStopResponse);
    std::weak_ptr<IPCNotification> own = leavingRegistration;
    // Drops the test's own strong pointer, which leaves the registry as the owner. The weak copy
    // can then show at the end that removal released the registration.
    leavingRegistration.reset();
    std::shared_ptr<TestListener> added;
    // Removes the registration being delivered, then adds a new listener of the same type. The
    // check on added keeps it to one new listener however often the hook runs.
    leaving->onReceive = [&](const std::shared_ptr<IPCNotification>& notification) {
        registry.removeListener(notification);
        if (!added) added = listen(registry, EngineWritesTypes::pluginRecorderStopResponse).first;
    };

    registry.dispatchMessage(message(EngineWritesTypes::pluginRecorderStopResponse));
    EXPECT_EQ(leaving->calls, 1);
    EXPECT_EQ(staying->calls, 1);  // matched before the change, so still called
    ASSERT_TRUE(added);
    // The recipients were settled before the hook ran, so the newcomer misses the message that led
    // to its registration and gets the next one.
    EXPECT_EQ(added->calls, 0);

    registry.dispatchMessage(message(EngineWritesTypes::pluginRecorderStopResponse));
    EXPECT_EQ(leaving->calls, 1);
    EXPECT_EQ(staying->calls, 2);
    EXPECT_EQ(added->calls, 1);
    EXPECT_TRUE(own.expired());
}

TEST(IPCNotificationRegistry, DispatchWhileAnotherThreadAddsAndRemoves) {
    _IPCNotificationManager registry;
    auto [steady, steadyRegistration] = listen(registry, EngineWritesTypes::pluginSignalLevel, "stage");
    std::atomic<bool> done{false};
    // Registers and removes a listener with the same type and ID as the steady one, so a dispatch
    // may find one match or more while the list changes under it.
    std::thread churn([&] {
        while (!done) {
            auto [l, r] = listen(registry, EngineWritesTypes::pluginSignalLevel, "stage");
            registry.removeListener(r);
        }
    });
    constexpr int kDispatches = 2000;
    for (int i = 0; i < kDispatches; ++i) registry.dispatchMessage(message(EngineWritesTypes::pluginSignalLevel, "stage"));
    // Must come before the join, since the thread loops until it sees the flag. The thread
    // finishes its current round first, and each round removes what it added, so just the steady
    // registration is left.
    done = true;
    churn.join();
    // However many other listeners matched, the steady one gets exactly one call per dispatch:
    // 2000 in total, with none lost or doubled.
    EXPECT_EQ(steady->calls, kDispatches);
    EXPECT_EQ(registry.IPCListeners().size(), 1u);
}

namespace {

// A listener that keeps its ids where the registry is told of their changes, and notes the
// order in which listeners were called.
class OrderedListener final : public IPCNotificationListener {
public:
    // Hands the ID to the base class and overrides no accessor, so setAssociatedPluginID reaches
    // the base version, which lets the registries know.
    OrderedListener(std::string pluginID, std::vector<int>& calls, int name)
        : IPCNotificationListener(std::move(pluginID), ""), calls_(calls), name_(name) {}
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>&, const std::shared_ptr<IPCNotification>&) override {
        // Appends to a shared vector without a lock, so listeners of this type must be called from
        // one thread at a time.
        calls_.push_back(name_);
        return {};
    }

private:
    // The log belongs to the test and is shared by its listeners, which is what makes their
    // relative order visible. It must outlive the last message delivered.
    std::vector<int>& calls_;
    const int name_;
};

}  // namespace

// A listener whose plug-in id changes after it registered hears the new id's messages only, in
// its place in the list among the others.
TEST(IPCNotificationRegistry, AChangedPluginIDIsMatchedInListOrder) {
    using T = EngineWritesTypes;
    _IPCNotificationManager registry;
    std::vector<int> calls;
    std::vector<std::shared_ptr<OrderedListener>> listeners;
    std::vector<std::shared_ptr<IPCNotification>> registrations;
    for (const auto& [name, id] : std::vector<std::pair<int, std::string>>{{0, ""}, {1, "stage-a"}, {2, "stage-b"}}) {
        listeners.push_back(std::make_shared<OrderedListener>(id, calls, name));
        // Two types per listener, so an ID change has two registrations to move, and the tests can
        // check either type afterwards.
        for (const T type : {T::pluginBypassValue, T::pluginLoadResult}) {
            registrations.push_back(std::make_shared<IPCNotification>(listeners.back(), type));
            registry.addListener(registrations.back());
        }
    }
    // Clears the log first and returns a copy, so each result holds the calls of one message, in
    // order.
    auto send = [&](T type, std::optional<std::string> id) {
        calls.clear();
        registry.dispatchMessage(message(type, std::move(id)));
        return calls;
    };

    // After these two changes the IDs are "stage-b", "stage-a" and "stage-a" for listeners 0, 1
    // and 2. No listener has an empty ID any more, so the message without an ID reaches nobody.
    listeners[0]->setAssociatedPluginID("stage-b");
    listeners[2]->setAssociatedPluginID("stage-a");
    EXPECT_EQ(send(T::pluginBypassValue, "stage-b"), std::vector<int>{0});
    EXPECT_EQ(send(T::pluginLoadResult, "stage-a"), (std::vector<int>{1, 2}));
    EXPECT_EQ(send(T::pluginLoadResult, std::nullopt), std::vector<int>{});

    // Back and forth: the place in the list stays the one it was added at.
    listeners[1]->setAssociatedPluginID("stage-c");
    // Listener 1 leaves "stage-a" and returns while listener 2 stays there. If returning put it at
    // the end, the calls would come as 2, 1; the expected 1, 2 shows it went back to its original
    // place.
    listeners[1]->setAssociatedPluginID("stage-a");
    EXPECT_EQ(send(T::pluginBypassValue, "stage-a"), (std::vector<int>{1, 2}));
    EXPECT_EQ(registry.IPCListeners(), registrations);

    // Removed, it is filed nowhere: a later change of id reaches no registry.
    for (const auto& registration : registrations) registry.removeListener(registration);
    EXPECT_TRUE(registry.IPCListeners().empty());
    // This ID change comes after the removals. If it filed the listener again, the next message
    // would reach it.
    listeners[1]->setAssociatedPluginID("stage-b");
    EXPECT_EQ(send(T::pluginBypassValue, "stage-b"), std::vector<int>{});
}

// A listener outliving its registry changes its id safely, and one registered in two
// registries is refiled in both.
TEST(IPCNotificationRegistry, AListenerInTwoRegistriesOrNoneFollowsItsID) {
    std::vector<int> calls;
    auto listener = std::make_shared<OrderedListener>("old", calls, 7);
    _IPCNotificationManager kept;
    kept.addListener(std::make_shared<IPCNotification>(listener, EngineWritesTypes::pluginGainValue));
    {
        _IPCNotificationManager gone;
        gone.addListener(std::make_shared<IPCNotification>(listener, EngineWritesTypes::pluginGainValue));
        // One change has to reach both registries. The one in this block is checked here, the
        // outer one after the block ends.
        listener->setAssociatedPluginID("new");
        calls.clear();
        gone.dispatchMessage(message(EngineWritesTypes::pluginGainValue, "new"));
        EXPECT_EQ(calls, std::vector<int>{7});
    }
    // The inner registry has been destroyed by now while the listener lives on, so the change must
    // reach the remaining registry without touching the one that is gone.
    listener->setAssociatedPluginID("newer");
    calls.clear();
    kept.dispatchMessage(message(EngineWritesTypes::pluginGainValue, "new"));
    kept.dispatchMessage(message(EngineWritesTypes::pluginGainValue, "newer"));
    // A single 7 covers both messages: the previous ID "new" no longer reaches the listener, and
    // "newer" reaches it once.
    EXPECT_EQ(calls, std::vector<int>{7});
}

namespace {

// A listener that keeps its ids where the registry is told of their changes, and counts its calls
// from any thread.
class CountingListener final : public IPCNotificationListener {
public:
    explicit CountingListener(std::string pluginID) : IPCNotificationListener(std::move(pluginID), "") {}
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>&, const std::shared_ptr<IPCNotification>&) override {
        ++calls;
        return {};
    }
    // Atomic because the sending thread raises it while the test's main thread owns the listener.
    std::atomic<int> calls{0};
};

}  // namespace

// One listener's id changes on one thread while its registrations come and go on another and
// messages arrive on a third: afterwards it is filed once, under its last id, in its place.
TEST(IPCNotificationRegistry, AnIDChangeRacingRegistrationsLeavesOneFiling) {
    using T = EngineWritesTypes;
    _IPCNotificationManager registry;
    auto listener = std::make_shared<CountingListener>("a");
    // Held by the test for its whole length, so that the same registration can be taken out and
    // added again later.
    auto steady = std::make_shared<IPCNotification>(listener, T::pluginGainValue);
    registry.addListener(steady);
    std::atomic<bool> done{false};
    // Adds and removes two short-lived registrations of the same listener, one of the steady
    // registration's type and one of another, so ID changes keep meeting registrations that are
    // half way in or out.
    std::thread churn([&] {
        while (!done) {
            auto gain = std::make_shared<IPCNotification>(listener, T::pluginGainValue);
            auto bypass = std::make_shared<IPCNotification>(listener, T::pluginBypassValue);
            registry.addListener(gain);
            registry.addListener(bypass);
            registry.removeListener(gain);
            registry.removeListener(bypass);
        }
    });
    std::thread sender([&] {
        while (!done) registry.dispatchMessage(message(T::pluginGainValue, "b"));
    });
    // Even rounds set "b" and odd rounds "a", so the sender's messages for "b" find the listener
    // in some moments and miss it in others. The last round, 1999, leaves it at "a".
    for (int i = 0; i < 2000; ++i) listener->setAssociatedPluginID(i % 2 == 0 ? "b" : "a");
    // The steady one leaves and comes back while the others still come and go.
    for (int i = 0; i < 200; ++i) {
        registry.removeListener(steady);
        registry.addListener(steady);
    }
    // Both threads wait on this flag, so it is set before either join. After the joins nothing
    // else touches the registry or the listener, and the exact checks that follow are stable.
    done = true;
    churn.join();
    sender.join();

    listener->setAssociatedPluginID("last");
    EXPECT_EQ(registry.IPCListeners(), std::vector<std::shared_ptr<IPCNotification>>{steady});
    // The sender raised the count by an amount that depends on timing, so counting starts again
    // from zero.
    listener->calls = 0;
    // Asks for both earlier IDs as well as the current one. A filing left behind under "a" or "b",
    // or a second one under "last", would push the count above 1.
    for (const char* id : {"a", "b", "last"}) registry.dispatchMessage(message(T::pluginGainValue, std::string(id)));
    EXPECT_EQ(listener->calls, 1);
    registry.removeListener(steady);
    EXPECT_TRUE(registry.IPCListeners().empty());
    // With its last registration removed, the listener must not be filed again by an ID change, so
    // the count stays at 1.
    listener->setAssociatedPluginID("after");
    registry.dispatchMessage(message(T::pluginGainValue, std::string("after")));
    EXPECT_EQ(listener->calls, 1);
}
