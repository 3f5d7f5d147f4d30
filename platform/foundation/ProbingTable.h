// An open-addressed set of numbered entries whose keys live elsewhere: the table keeps each
// entry's hash and number, and the caller says whether a number stands for the key it seeks.
// The writers use it to share one object among equal scalars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fnd {

class ProbingTable {
public:
    // The number of an entry with this hash for which same(number) holds; else `fresh`, which
    // the table then holds under this hash.
    template <class Same>
    std::uint64_t findOrAdd(std::uint64_t hash, Same&& same, std::uint64_t fresh) {
        // Grown at half full, so that probes stay short and a free slot always ends them.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.numberPlusOne == 0) {
                slot = Slot{hash, fresh + 1};
                ++count_;
                return fresh;
            }
            if (slot.hash == hash && same(slot.numberPlusOne - 1)) return slot.numberPlusOne - 1;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t numberPlusOne = 0;  // 0: a free slot
    };

    void grow() {
        // Most tables stay small: the archive of one stage holds a handful of scalars.
        std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2);
        const std::size_t mask = grown.size() - 1;
        for (const auto& slot : slots_) {
            if (slot.numberPlusOne == 0) continue;
            std::size_t i = slot.hash & mask;
            while (grown[i].numberPlusOne != 0) i = (i + 1) & mask;
            grown[i] = slot;
        }
        slots_ = std::move(grown);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace fnd
