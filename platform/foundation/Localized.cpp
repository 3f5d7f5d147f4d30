/*
 * Hands the key back as an owned copy, ignoring the comment.
 */
#include "platform/foundation/Localized.h"

namespace fnd {

std::string localized(std::string_view key, std::string_view /*comment*/) { return std::string(key); }

}  // namespace fnd
