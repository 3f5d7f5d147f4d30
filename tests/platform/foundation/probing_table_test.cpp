// The writers' table of numbered entries: equal keys share one number, colliding hashes of
// different keys keep their own, and growing keeps every entry found.
#include "platform/foundation/ProbingTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Keys {
    fnd::ProbingTable table;
    std::vector<std::string> byNumber;

    // A crude hash, so that many keys share one.
    std::uint64_t number(const std::string& key, std::uint64_t hash) {
        const auto same = [&](std::uint64_t n) { return byNumber[n] == key; };
        const std::uint64_t n = table.findOrAdd(hash, same, byNumber.size());
        if (n == byNumber.size()) byNumber.push_back(key);
        return n;
    }
};

TEST(ProbingTable, EqualKeysShareANumberAndCollisionsKeepTheirOwn) {
    Keys keys;
    // Enough keys to grow the table several times; every fourth shares hash 7.
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t hash = i % 4 == 0 ? 7 : static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
        EXPECT_EQ(keys.number("key " + std::to_string(i), hash), static_cast<std::uint64_t>(i));
    }
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t hash = i % 4 == 0 ? 7 : static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
        EXPECT_EQ(keys.number("key " + std::to_string(i), hash), static_cast<std::uint64_t>(i));
    }
    EXPECT_EQ(keys.byNumber.size(), 1000u);
    // A key under another hash is another entry, even with equal text.
    EXPECT_EQ(keys.number("key 1", 1), 1000u);
}

}  // namespace
