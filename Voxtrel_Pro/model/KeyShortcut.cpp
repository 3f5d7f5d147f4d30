/*
 * Archives a key shortcut as two number objects and reads it back under the same two keys.
 */
#include "model/KeyShortcut.h"

#include "model/RecordCoding.h"

void KeyShortcut::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(records::numberObject(keyCode), "keyCode");
    coder.encodeObject(records::numberObject(modifierFlags), "modifierFlags");
}

std::shared_ptr<fnd::Codable> KeyShortcut::decode(fnd::KeyedUnarchiver& coder) {
    auto keyCode = records::unsignedWord(coder.decodeObjectOfClasses({}, "keyCode"));
    auto modifierFlags = records::unsignedWord(coder.decodeObjectOfClasses({}, "modifierFlags"));
    // Zero is a value like another here; only a key without an unsigned number gives no object.
    if (!keyCode || !modifierFlags) return nullptr;
    return std::make_shared<KeyShortcut>(*keyCode, *modifierFlags);
}
