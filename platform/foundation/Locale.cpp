/*
 * Builds the user's language list by trying sources in order and stopping at the first that yields
 * something. The application's own stored list is returned just as it is written, while
 * environment values first pass through languageTagForLocaleName. An empty result from one source,
 * not only a missing one, hands over to the next.
 */
#include "platform/foundation/Locale.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace fnd {

namespace {

constexpr const char* kAppleLanguagesKey = "AppleLanguages";

std::optional<std::vector<std::string>> applicationLanguages() {
    const auto identifier = Bundle::main().infoString("CFBundleIdentifier");
    if (!identifier) return std::nullopt;
    const auto stored = DomainDefaults(*identifier).value(kAppleLanguagesKey);
    if (!stored || stored->array() == nullptr) return std::nullopt;
    std::vector<std::string> languages;
    for (const auto& entry : *stored->array()) {
        if (const auto* text = entry.string(); text && !text->empty()) languages.push_back(*text);
    }
    if (languages.empty()) return std::nullopt;
    return languages;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string languageTagForLocaleName(const std::string& name) {
    // Without an encoding or modifier find_first_of gives npos, and substr then keeps the whole
    // name.
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") return "";
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    return tag;
}

std::vector<std::string> preferredLanguages() {
    if (auto own = applicationLanguages()) return *own;
    std::vector<std::string> languages;
    const std::string list = environment("LANGUAGE");
    // For "de_DE:en" the first pass takes 0 to 5 and gives "de-DE", the second starts at 6, takes
    // "en" and sets start to 9, past the size of 8, which ends the loop.
    for (std::size_t start = 0; start <= list.size() && !list.empty();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (auto tag = languageTagForLocaleName(list.substr(start, end - start)); !tag.empty()) {
            languages.push_back(std::move(tag));
        }
        start = end + 1;
    }
    if (!languages.empty()) return languages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = environment(name);
        if (value.empty()) continue;
        if (auto tag = languageTagForLocaleName(value); !tag.empty()) languages.push_back(std::move(tag));
        // The first variable that is set decides, even when it gives no tag: LC_ALL=C with
        // LANG=de_DE leaves the list empty.
        break;
    }
    return languages;
}

}  // namespace fnd
