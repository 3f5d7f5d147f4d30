// Real numbers as text in the one form files and messages carry: '.' as the decimal separator
// and the shortest digits that read back to the same double. Neither direction looks at the
// process locale, so a library or plug-in that changes it can never change a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// "0.5", "12", "-0", "1e+21"; "inf", "-inf" and "nan" for the values without digits.
std::string formatDouble(double d);

// With a fixed count of decimals, as printf's "%.1f" writes in the C locale: "-6.0", "inf".
std::string formatFixed(double d, int decimals);

// Reads the number at the start of text the way strtod does in the C locale: an optional sign,
// then decimal digits with an optional fraction and exponent, a hexadecimal number after "0x",
// or "inf", "infinity" or "nan" in any case. Beyond the largest double it gives an infinity, below
// the smallest a zero. used becomes the count of characters read; nothing when no number starts
// text (no blanks are skipped).
std::optional<double> parseDoublePrefix(std::string_view text, std::size_t& used);

// A number typed by the user, read whole: an optional sign, then decimal digits with an optional
// point and fraction and an optional exponent ("3", "-6", ".5", "1e3"), or "inf", "infinity" or
// "nan" in any case. Blanks, a hexadecimal number or anything after the number give nothing.
std::optional<double> parseNumber(std::string_view text);

}  // namespace fnd
