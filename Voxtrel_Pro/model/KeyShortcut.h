// A global key shortcut: a virtual key code and modifier-flag bits, as the shortcut monitor
// takes them. Presets and stages carry it inside their shortcut wrappers.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

class KeyShortcut final : public fnd::Codable {
public:
    // Archived as "Voxtrel_Pro.KeyShortcut" once the class-name map is installed.
    static constexpr std::string_view kArchiveIdentity = "KeyShortcut";

    KeyShortcut(std::uint64_t keyCode, std::uint64_t modifierFlags) : keyCode(keyCode), modifierFlags(modifierFlags) {}

    std::uint64_t keyCode;
    std::uint64_t modifierFlags;

    // The shortcut monitor tells key shortcuts apart by value.
    friend bool operator==(const KeyShortcut& a, const KeyShortcut& b) {
        return a.keyCode == b.keyCode && a.modifierFlags == b.modifierFlags;
    }

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    // Keys "keyCode" and "modifierFlags", each a number object.
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // No object unless both keys hold unsigned numbers.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);
};
