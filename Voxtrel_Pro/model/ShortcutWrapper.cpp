#include "model/ShortcutWrapper.h"

#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedCoding.h"

namespace {

std::shared_ptr<KeyShortcut> makeShortcut(const std::optional<std::uint64_t>& keyCode,
                                          const std::optional<std::uint64_t>& modifier) {
    if (!keyCode || !modifier) return nullptr;
    return std::make_shared<KeyShortcut>(*keyCode, *modifier);
}

// A packet travels as an archive of its own, written with secure coding required; with no
// packet the archive's root is the null object.
// Most shortcuts have no packet, and that archive is always the same bytes: made once.
fnd::Object packetData(const std::shared_ptr<MyMidiPacket>& packet) {
    static const auto noPacket = fnd::KeyedArchiver::archivedData(fnd::Object(fnd::NullObject{}), true);
    auto data = packet ? fnd::KeyedArchiver::archivedData(fnd::Object(packet), true) : noPacket;
    return data ? fnd::Object(fnd::Value(std::move(*data))) : fnd::Object();
}

std::shared_ptr<MyMidiPacket> packetFromData(fnd::KeyedUnarchiver& coder, std::string_view key) {
    auto data = coder.decodeData(key);
    return data ? fnd::KeyedUnarchiver::unarchivedObjectOfClass<MyMidiPacket>(*data) : nullptr;
}

}  // namespace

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

std::optional<fnd::Data> archivedWrapper(const std::shared_ptr<ShortcutWrapper>& wrapper) {
    using Memo = ShortcutWrapper::ArchiveMemo;
    if (!wrapper) return fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), false);
    const auto shortcutOf = [](const std::shared_ptr<KeyShortcut>& shortcut) -> Memo::Shortcut {
        if (!shortcut) return std::nullopt;
        return std::pair{shortcut->keyCode, shortcut->modifierFlags};
    };
    const auto packetOf = [](const std::shared_ptr<MyMidiPacket>& packet) -> Memo::Packet {
        if (!packet) return std::nullopt;
        return std::pair{packet->packet, packet->endpoint};
    };
    const auto sameShortcut = [](const Memo::Shortcut& kept, const std::shared_ptr<KeyShortcut>& now) {
        return kept ? now && now->keyCode == kept->first && now->modifierFlags == kept->second : !now;
    };
    const auto samePacket = [](const Memo::Packet& kept, const std::shared_ptr<MyMidiPacket>& now) {
        return kept ? now && now->packet == kept->first && now->endpoint == kept->second : !now;
    };

    const ShortcutWrapper& w = *wrapper;
    // Read before archiving: a change of the class tables meanwhile only makes the next call
    // archive again.
    const std::uint64_t generation = fnd::archiveWritingGeneration();
    std::lock_guard guard(wrapper->archiveMemo_.lock);
    auto& memo = wrapper->archiveMemo_.memo;
    if (memo && memo->classesGeneration == generation && memo->mainButtonID == w.mainButtonID &&
        memo->secondaryButtonID == w.secondaryButtonID && memo->mainButtonModifier == w.mainButtonModifier &&
        memo->mainButtonKeyCode == w.mainButtonKeyCode && memo->secondaryButtonModifier == w.secondaryButtonModifier &&
        memo->secondaryButtonKeyCode == w.secondaryButtonKeyCode &&
        sameShortcut(memo->mainButtonMASShortcut, w.mainButtonMASShortcut) &&
        sameShortcut(memo->secondaryButtonMASShortcut, w.secondaryButtonMASShortcut) &&
        samePacket(memo->mainButtonMidiPacket, w.mainButtonMidiPacket) &&
        samePacket(memo->secondaryButtonMidiPacket, w.secondaryButtonMidiPacket)) {
        return memo->data;
    }
    memo = Memo{w.mainButtonID,
                w.secondaryButtonID,
                w.mainButtonModifier,
                w.mainButtonKeyCode,
                w.secondaryButtonModifier,
                w.secondaryButtonKeyCode,
                shortcutOf(w.mainButtonMASShortcut),
                shortcutOf(w.secondaryButtonMASShortcut),
                packetOf(w.mainButtonMidiPacket),
                packetOf(w.secondaryButtonMidiPacket),
                generation,
                fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), false)};
    return memo->data;
}
