// The ALSA sequencer backend where a sequencer exists; machines without sound devices have none
// (no /dev/snd/seq), and the test says so and skips.
#include <gtest/gtest.h>

#include <string>

#include "platform/coremidi/AlsaSequencerBackend.h"

using namespace coremidi;

TEST(AlsaSequencer, OpensNamesItsClientAndMakesPortsItNeverListsAsEndpoints) {
    std::string why;
    auto backend = AlsaSequencerBackend::open(&why);
    if (!backend) GTEST_SKIP() << why;

    const auto client = backend->createClient("Voxtrel smoke test", [](const MIDINotification&) {});
    ASSERT_TRUE(client);
    const auto input = backend->createInputPort(*client, "smoke in", [](const MIDIPacketList&, void*) {});
    const auto output = backend->createOutputPort(*client, "smoke out");
    ASSERT_TRUE(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(backend->displayName(*input), "smoke in");

    for (const auto endpoint : backend->sources()) EXPECT_NE(static_cast<int>(endpoint / 256), backend->clientID());
    for (const auto endpoint : backend->destinations()) EXPECT_NE(static_cast<int>(endpoint / 256), backend->clientID());
    backend->disposePort(*input);
    backend->disposePort(*output);
    EXPECT_FALSE(backend->displayName(*input));
}
