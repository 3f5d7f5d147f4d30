// Text lookup for translation. Until translations exist every key is its own English text.
#pragma once

#include <string>
#include <string_view>

namespace fnd {

std::string localized(std::string_view key, std::string_view comment = {});

}  // namespace fnd
