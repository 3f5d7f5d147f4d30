// The component registry's calls over a list of components: matching, enumeration that may
// end early, descriptions, names and handles.
#include <gtest/gtest.h>

#include "platform/audiotoolbox/AudioComponent.h"
#include "tests/platform/audiotoolbox/AudiotoolboxTestSupport.h"

using namespace atb;
using atbtest::entry;
using atbtest::ScopedRegistry;

namespace {

// The names of the components that match, in registry order, as FindNext gives them.
std::vector<std::string> found(const AudioComponentDescription& search) {
    std::vector<std::string> names;
    // Each component found is handed back as the place to go on from, with the same search, until
    // a null handle says there are no more.
    for (auto c = AudioComponentFindNext(nullptr, search); c; c = AudioComponentFindNext(c, search)) {
        names.push_back(AudioComponentCopyName(c).value_or("-"));
    }
    return names;
}

}  // namespace

TEST(ComponentRegistry, ZeroFieldsMatchAnythingAndFlagsAreNotCompared) {
    // No single field tells these four apart: three share a type, two a subtype and two a maker. A
    // search by subtype 'sdly' must therefore give the first and the last, and adding maker 'appl'
    // leaves only the first.
    const ScopedRegistry registry({entry("aufx", "sdly", "appl", "delay", 1), entry("aumx", "mcmx", "appl", "mixer"),
                                   entry("aufx", "eqlz", "SIAU", "eq"), entry("aufx", "sdly", "SIAU", "other delay")});
    struct Case {
        AudioComponentDescription search;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{}, {"delay", "mixer", "eq", "other delay"}},
        {{fourCC("aufx"), 0, 0, 0, 0}, {"delay", "eq", "other delay"}},
        {{0, fourCC("sdly"), 0, 0, 0}, {"delay", "other delay"}},
        {{0, 0, fourCC("appl"), 0, 0}, {"delay", "mixer"}},
        {{fourCC("aufx"), fourCC("sdly"), fourCC("appl"), 7, 0xFFFFFFFF}, {"delay"}},  // flags and mask ignored
        {{fourCC("aufx"), fourCC("mcmx"), 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        // With no enumeration limit set, walking the list and counting it must agree, also when
        // nothing matches.
        EXPECT_EQ(found(c.search), c.names);
        EXPECT_EQ(AudioComponentCount(c.search), c.names.size());
    }
}

TEST(ComponentRegistry, EnumerationMayEndBeforeTheCount) {
    const ScopedRegistry registry({entry("aufx", "a   ", "SIAU", "1"), entry("aufx", "b   ", "SIAU", "2"),
                                   entry("aufx", "c   ", "SIAU", "3"), entry("aufx", "d   ", "SIAU", "4"),
                                   entry("aufx", "e   ", "SIAU", "5")});
    // The limit cuts the walk short but not the count, so a caller cannot take the count as the
    // number of components it will be given.
    setComponentEnumerationLimit(3);
    EXPECT_EQ(AudioComponentCount({}), 5u);
    EXPECT_EQ(found({}), (std::vector<std::string>{"1", "2", "3"}));
    // The one match is in fifth place. The limit applies to the places looked at and not to the
    // matches given, so a walk that ends after three never reaches it.
    EXPECT_EQ(found({0, fourCC("e   "), 0, 0, 0}), std::vector<std::string>{});
    // Without a value there is no limit, and the same list is complete again.
    setComponentEnumerationLimit(std::nullopt);
    EXPECT_EQ(found({}).size(), 5u);
}

TEST(ComponentRegistry, GivesDescriptionsWithFlagsAndNamesWhereThereAreAny) {
    // The first component has no name at all and the second has an empty one; the two cases must
    // stay apart when names are copied.
    const ScopedRegistry registry({entry("aumu", "tone", "SIAU", std::nullopt, 0x10), entry("aumi", "arpg", "SIAU", "")});
    const auto first = AudioComponentFindNext(nullptr, {});
    AudioComponentDescription d;
    ASSERT_EQ(AudioComponentGetDescription(first, d), kAudio_NoError);
    EXPECT_EQ(d.componentType, fourCC("aumu"));
    EXPECT_EQ(d.componentSubType, fourCC("tone"));
    EXPECT_EQ(d.componentManufacturer, fourCC("SIAU"));
    EXPECT_EQ(d.componentFlags, 0x10u);
    EXPECT_EQ(AudioComponentCopyName(first), std::nullopt);
    EXPECT_EQ(AudioComponentCopyName(AudioComponentFindNext(first, {})), "");  // an empty name is still a name

    // A null handle, which is what a search without a match gives, is answered with an error or
    // with no name.
    EXPECT_EQ(AudioComponentGetDescription(nullptr, d), kAudio_ParamError);
    EXPECT_EQ(AudioComponentCopyName(nullptr), std::nullopt);
}

TEST(ComponentRegistry, AnEnumerationGoesOnInTheListItBeganIn) {
    const ScopedRegistry registry({entry("aufx", "a   ", "SIAU", "old 1"), entry("aufx", "b   ", "SIAU", "old 2")});
    // This handle is held while the list is replaced. Its entry and the one after it must stay
    // readable, so replacing the catalogue may not destroy a list that a handle still points into.
    // A search started from null sees only the new list.
    const auto first = AudioComponentFindNext(nullptr, {});
    setComponentCatalogue({entry("aufx", "c   ", "SIAU", "new")});
    EXPECT_EQ(AudioComponentCopyName(first), "old 1");
    EXPECT_EQ(AudioComponentCopyName(AudioComponentFindNext(first, {})), "old 2");
    EXPECT_EQ(found({}), std::vector<std::string>{"new"});
}
