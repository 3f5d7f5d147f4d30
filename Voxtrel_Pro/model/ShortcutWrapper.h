// The stored shortcut pair of one element: the key shortcut and MIDI trigger of its own button
// (main side) and of its bypass mini-button (secondary side). The shortcut registry turns a
// wrapper into live bindings; presets, stages and the settings own one each.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/KeyShortcut.h"
#include "model/MyMidiPacket.h"
#include "platform/foundation/PropertyList.h"

// An optional 64-bit word in 9 bytes where std::optional<std::uint64_t> takes 16: a large preset
// folder holds tens of thousands of wrappers, four of these in each. Read and written as that
// optional; it compares with one as one (an empty word equals an empty optional).
class OptionalWord {
public:
    OptionalWord() = default;
    OptionalWord(std::nullopt_t) {}
    OptionalWord(std::uint64_t value) { set(value); }
    explicit OptionalWord(const std::optional<std::uint64_t>& value) {
        if (value) set(*value);
    }
    OptionalWord& operator=(const std::optional<std::uint64_t>& value) { return *this = OptionalWord(value); }
    OptionalWord& operator=(std::nullopt_t) { return *this = OptionalWord(); }
    OptionalWord& operator=(std::uint64_t value) { return *this = OptionalWord(value); }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    std::uint64_t operator*() const {
        std::uint64_t value;
        std::memcpy(&value, bytes_, sizeof value);
        return value;
    }
    std::uint64_t value() const {
        if (!present_) throw std::bad_optional_access();
        return **this;
    }
    std::uint64_t value_or(std::uint64_t fallback) const { return present_ ? **this : fallback; }
    void reset() { *this = OptionalWord(); }
    operator std::optional<std::uint64_t>() const {
        if (!present_) return std::nullopt;
        return **this;
    }

    // An empty word's bytes are all zero, so the bytes compare as the values do.
    friend bool operator==(const OptionalWord&, const OptionalWord&) = default;
    friend bool operator==(const OptionalWord& a, const std::optional<std::uint64_t>& b) { return a == OptionalWord(b); }
    friend bool operator==(const OptionalWord& a, std::nullopt_t) { return !a.present_; }
    friend bool operator==(const OptionalWord& a, std::uint64_t b) { return a.present_ && *a == b; }

private:
    void set(std::uint64_t value) {
        std::memcpy(bytes_, &value, sizeof value);
        present_ = true;
    }
    unsigned char bytes_[8] = {};
    bool present_ = false;
};
static_assert(sizeof(OptionalWord) == 9 && alignof(OptionalWord) == 1);

// Two wrappers are equal only when they are the same object; compare the pointers.
class ShortcutWrapper final : public fnd::Codable {
public:
    static constexpr std::string_view kArchiveIdentity = "ShortcutWrapper";

    // The ids are the caller's; an absent secondary id stays empty.
    explicit ShortcutWrapper(std::string mainButtonID, std::optional<std::string> secondaryButtonID = std::nullopt)
        : mainButtonID(std::move(mainButtonID)), secondaryButtonID(std::move(secondaryButtonID).value_or("")) {}

    std::string mainButtonID;
    std::string secondaryButtonID;
    // The four words side by side, so that their 36 bytes take 40.
    OptionalWord mainButtonModifier;
    OptionalWord mainButtonKeyCode;
    OptionalWord secondaryButtonModifier;
    OptionalWord secondaryButtonKeyCode;
    std::shared_ptr<KeyShortcut> mainButtonMASShortcut;
    std::shared_ptr<MyMidiPacket> mainButtonMidiPacket;
    std::shared_ptr<KeyShortcut> secondaryButtonMASShortcut;
    std::shared_ptr<MyMidiPacket> secondaryButtonMidiPacket;

    // Rebuilds both shortcut objects from key code and modifier (none unless both are present)
    // and returns (button id, object) for each side that has one, main first.
    std::vector<std::pair<std::string, std::shared_ptr<KeyShortcut>>> shortcutObjects();

    // Takes the last archive `earlier` made when it was made of what this wrapper holds now:
    // a copy of a wrapper (the engine's copy of a stage) then archives no sooner than it changes.
    void keepArchiveOf(const ShortcutWrapper& earlier);

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // No object without both id texts; every other key falls back to its default. The shortcut
    // objects are taken as archived, never rebuilt here.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);

private:
    friend std::optional<fnd::Data> archivedWrapper(const std::shared_ptr<ShortcutWrapper>& wrapper);

    // What an archive of this wrapper is made of: its fields, the shortcut and MIDI packet
    // objects it points to (by value), and the generation of the archive class tables.
    struct ArchiveInput {
        using Shortcut = std::optional<std::pair<std::uint64_t, std::uint64_t>>;          // key code, modifiers
        using Packet = std::optional<std::pair<std::vector<std::uint8_t>, std::string>>;  // bytes, endpoint
        std::string mainButtonID, secondaryButtonID;
        std::optional<std::uint64_t> mainButtonModifier, mainButtonKeyCode, secondaryButtonModifier, secondaryButtonKeyCode;
        Shortcut mainButtonMASShortcut, secondaryButtonMASShortcut;
        Packet mainButtonMidiPacket, secondaryButtonMidiPacket;
        std::uint64_t classesGeneration = 0;
        bool operator==(const ArchiveInput&) const = default;
    };
    ArchiveInput archiveInput() const;

    // The last archive with what it was made of. A copy of a wrapper starts without one. Kept
    // apart from the wrapper: most of the tens of thousands a large preset folder holds never
    // get one. Its lock is one of a few shared ones (lock()), not a mutex in every wrapper.
    struct ArchiveMemoSlot {
        ArchiveMemoSlot() = default;
        ArchiveMemoSlot(const ArchiveMemoSlot&) {}
        ArchiveMemoSlot& operator=(const ArchiveMemoSlot&) {
            std::lock_guard guard(lock());
            memo.reset();
            return *this;
        }
        // Held only around the memo itself, never while taking another slot's.
        std::mutex& lock() const;
        std::unique_ptr<std::pair<ArchiveInput, std::optional<fnd::Data>>> memo;
    };
    ArchiveMemoSlot archiveMemo_;
};

// The wrapper's keyed archive without secure coding, byte for byte what
// fnd::KeyedArchiver::archivedData makes of it. Each stage's wrapper goes into every archive of
// its preset and every preset file written, and wrappers seldom change: the last archive is kept
// with what it was made of, and made again only when any of that changed. A missing wrapper
// gives what archiving nothing gives.
std::optional<fnd::Data> archivedWrapper(const std::shared_ptr<ShortcutWrapper>& wrapper);
