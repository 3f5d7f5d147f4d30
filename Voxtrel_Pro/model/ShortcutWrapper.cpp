#include "model/ShortcutWrapper.h"

#include <array>
#include <cstdint>

#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedCoding.h"

namespace {

std::shared_ptr<KeyShortcut> makeShortcut(const std::optional<std::uint64_t>& keyCode,
                                          const std::optional<std::uint64_t>& modifier) {
    if (!keyCode || !modifier) return nullptr;
    return std::make_shared<KeyShortcut>(*keyCode, *modifier);
}

// Most shortcuts have no packet, and that archive is always the same bytes: made once.
const std::optional<fnd::Data>& noPacketArchive() {
    static const auto noPacket = fnd::KeyedArchiver::archivedData(fnd::Object(fnd::NullObject{}), true);
    return noPacket;
}

// A packet travels as an archive of its own, written with secure coding required; with no
// packet the archive's root is the null object.
fnd::Object packetData(const std::shared_ptr<MyMidiPacket>& packet) {
    auto data = packet ? fnd::KeyedArchiver::archivedData(fnd::Object(packet), true) : noPacketArchive();
    return data ? fnd::Object(fnd::Value(std::move(*data))) : fnd::Object();
}

std::shared_ptr<MyMidiPacket> packetFromData(fnd::KeyedUnarchiver& coder, std::string_view key) {
    auto data = coder.decodeData(key);
    if (!data) return nullptr;
    // Those same bytes read as no packet; a chain of thousands of stages holds two per stage.
    if (*data == noPacketArchive()) return nullptr;
    return fnd::KeyedUnarchiver::unarchivedObjectOfClass<MyMidiPacket>(*data);
}

}  // namespace

std::mutex& ShortcutWrapper::ArchiveMemoSlot::lock() const {
    // Spread by address over a small table: archives are made on a few threads at most.
    static std::array<std::mutex, 16> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(this) / alignof(ShortcutWrapper)) % locks.size()];
}

std::vector<std::pair<std::string, std::shared_ptr<KeyShortcut>>> ShortcutWrapper::shortcutObjects() {
    mainButtonMASShortcut = makeShortcut(mainButtonKeyCode, mainButtonModifier);
    secondaryButtonMASShortcut = makeShortcut(secondaryButtonKeyCode, secondaryButtonModifier);
    std::vector<std::pair<std::string, std::shared_ptr<KeyShortcut>>> pairs;
    if (mainButtonMASShortcut) pairs.emplace_back(mainButtonID, mainButtonMASShortcut);
    if (secondaryButtonMASShortcut) pairs.emplace_back(secondaryButtonID, secondaryButtonMASShortcut);
    return pairs;
}

void ShortcutWrapper::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(mainButtonID, "mainButtonID");
    coder.encodeObject(secondaryButtonID, "secondaryButtonID");
    coder.encodeObject(records::numberObject(mainButtonModifier), "mainButtonModifier");
    coder.encodeObject(records::numberObject(mainButtonKeyCode), "mainButtonKeyCode");
    coder.encodeObject(packetData(mainButtonMidiPacket), "mainButtonMidiPacket");
    coder.encodeObject(records::numberObject(secondaryButtonModifier), "secondaryButtonModifier");
    coder.encodeObject(records::numberObject(secondaryButtonKeyCode), "secondaryButtonKeyCode");
    coder.encodeObject(packetData(secondaryButtonMidiPacket), "secondaryButtonMidiPacket");
    coder.encodeObject(mainButtonMASShortcut, "mainButtonMASShortcut");
    coder.encodeObject(secondaryButtonMASShortcut, "secondaryButtonMASShortcut");
}

std::shared_ptr<fnd::Codable> ShortcutWrapper::decode(fnd::KeyedUnarchiver& coder) {
    auto mainID = coder.decodeString("mainButtonID");
    auto secondaryID = coder.decodeString("secondaryButtonID");
    if (!mainID || !secondaryID) return nullptr;
    auto wrapper = std::make_shared<ShortcutWrapper>(std::move(*mainID), std::move(*secondaryID));
    wrapper->mainButtonModifier = records::unsignedWord(coder.decodeObjectOfClasses({}, "mainButtonModifier"));
    wrapper->mainButtonKeyCode = records::unsignedWord(coder.decodeObjectOfClasses({}, "mainButtonKeyCode"));
    // An unknown class here reads as no shortcut rather than failing the wrapper, which would
    // make its owner fall back to new ids.
    wrapper->mainButtonMASShortcut = coder.decodeObjectOfClass<KeyShortcut>("mainButtonMASShortcut");
    wrapper->mainButtonMidiPacket = packetFromData(coder, "mainButtonMidiPacket");
    wrapper->secondaryButtonModifier = records::unsignedWord(coder.decodeObject("secondaryButtonModifier"));
    wrapper->secondaryButtonKeyCode = records::unsignedWord(coder.decodeObject("secondaryButtonKeyCode"));
    wrapper->secondaryButtonMidiPacket = packetFromData(coder, "secondaryButtonMidiPacket");
    wrapper->secondaryButtonMASShortcut = coder.decodeObjectOfClass<KeyShortcut>("secondaryButtonMASShortcut");
    return wrapper;
}

ShortcutWrapper::ArchiveInput ShortcutWrapper::archiveInput() const {
    const auto shortcut = [](const std::shared_ptr<KeyShortcut>& s) -> ArchiveInput::Shortcut {
        if (!s) return std::nullopt;
        return std::pair{s->keyCode, s->modifierFlags};
    };
    const auto packet = [](const std::shared_ptr<MyMidiPacket>& p) -> ArchiveInput::Packet {
        if (!p) return std::nullopt;
        return std::pair{p->packet, p->endpoint};
    };
    return {mainButtonID,
            secondaryButtonID,
            mainButtonModifier,
            mainButtonKeyCode,
            secondaryButtonModifier,
            secondaryButtonKeyCode,
            shortcut(mainButtonMASShortcut),
            shortcut(secondaryButtonMASShortcut),
            packet(mainButtonMidiPacket),
            packet(secondaryButtonMidiPacket),
            fnd::archiveWritingGeneration()};
}

void ShortcutWrapper::keepArchiveOf(const ShortcutWrapper& earlier) {
    if (&earlier == this) return;
    auto input = archiveInput();
    std::unique_ptr<std::pair<ArchiveInput, std::optional<fnd::Data>>> kept;
    {
        std::lock_guard guard(earlier.archiveMemo_.lock());
        const auto& memo = earlier.archiveMemo_.memo;
        if (!memo || !(memo->first == input)) return;
        kept = std::make_unique<std::pair<ArchiveInput, std::optional<fnd::Data>>>(*memo);
    }
    std::lock_guard guard(archiveMemo_.lock());
    archiveMemo_.memo = std::move(kept);
}

std::optional<fnd::Data> archivedWrapper(const std::shared_ptr<ShortcutWrapper>& wrapper) {
    if (!wrapper) return fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), false);
    // Taken before archiving: a change of the class tables meanwhile only makes the next call
    // archive again.
    auto input = wrapper->archiveInput();
    std::lock_guard guard(wrapper->archiveMemo_.lock());
    auto& memo = wrapper->archiveMemo_.memo;
    if (memo && memo->first == input) return memo->second;
    auto data = fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), false);
    memo = std::make_unique<std::pair<ShortcutWrapper::ArchiveInput, std::optional<fnd::Data>>>(std::move(input), data);
    return data;
}
