// The user's languages, as the platform's locale reports them.
#pragma once

#include <string>
#include <vector>

namespace fnd {

// The user's preferred languages, most preferred first, as language tags ("de-DE", "en"): the
// "AppleLanguages" list of the main bundle's domain (DomainDefaults) when it holds texts, as an
// application's own language choice overrides the system's; else the environment's languages
// (LANGUAGE, then the first of LC_ALL, LC_MESSAGES and LANG). Empty when none is set or the
// locale is "C" or "POSIX".
std::vector<std::string> preferredLanguages();

// A POSIX locale name as a language tag: "de_DE.UTF-8@euro" gives "de-DE"; "C", "POSIX" and ""
// give "".
std::string languageTagForLocaleName(const std::string& name);

}  // namespace fnd
