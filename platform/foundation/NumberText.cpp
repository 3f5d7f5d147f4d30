/*
 * Converts doubles to and from text with to_chars and from_chars, which ignore the locale.
 * parseDoublePrefix does the reading: it takes the sign and the words for infinity and NaN itself,
 * leaves digits to from_chars, and asks overflows what an out-of-range result should become.
 * parseNumber adds the stricter rules for a whole text on top of it.
 */
#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace fnd {

namespace {

// Only text is folded to lower case, so word must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) return false;
    }
    return true;
}

bool isDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Whether digits from_chars found out of range lie above the largest double (rather than below
// the smallest): the place of the first significant digit plus the exponent decides.
bool overflows(std::string_view digits, bool hex) {
    std::size_t i = 0;
    // Counts digits before the point from the first significant one, or goes below zero for zeros
    // right after the point: "123" gives 3, "0.001" gives -2.
    long long place = 0;
    bool significant = false;
    for (; i < digits.size() && isDigit(digits[i], hex); ++i) {
        significant = significant || digits[i] != '0';
        if (significant) ++place;
    }
    if (!significant && i < digits.size() && digits[i] == '.') {
        for (++i; i < digits.size() && digits[i] == '0'; ++i) --place;
        significant = i < digits.size() && isDigit(digits[i], hex);
    }
    if (!significant) return false;  // a zero stays zero whatever its exponent
    const auto marker = digits.find_first_of(hex ? "pP" : "eE");
    // With no exponent, only a long run of digits before the point can be too large.
    if (marker == std::string_view::npos) return place > 0;
    std::string_view exponent = digits.substr(marker + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
    (void)end;
    // An exponent too long even for a long long outweighs the place, so its sign alone decides.
    if (error == std::errc::result_out_of_range) return !negative;
    // A hexadecimal digit is worth four binary places, the unit of its exponent. "1e400" gives 1 +
    // 400, above zero, so it overflows; "0.001e-400" gives -2 - 400, so it becomes zero.
    return place * (hex ? 4 : 1) + (negative ? -value : value) > 0;
}

}  // namespace

std::string formatDouble(double d) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double d, int decimals) {
    char buffer[400];  // the largest double has 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, decimals);
    // Too many decimals for the buffer fall back to the shortest form, which may carry an
    // exponent.
    if (result.ec != std::errc()) return formatDouble(d);
    return std::string(buffer, result.ptr);
}

std::optional<double> parseDoublePrefix(std::string_view text, std::size_t& used) {
    std::size_t signLength = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        signLength = 1;
    }
    const std::string_view rest = text.substr(signLength);
    // Sets used on success only, so a failed parse leaves the caller's value as it was. Negating
    // also keeps the sign of "-0".
    const auto signed_ = [&](double v, std::size_t length) {
        used = signLength + length;
        return negative ? -v : v;
    };
    // The longer word must be tried first, or "infinity" would match "inf" and report 3 characters
    // instead of 8.
    if (startsWithNoCase(rest, "infinity")) return signed_(std::numeric_limits<double>::infinity(), 8);
    if (startsWithNoCase(rest, "inf")) return signed_(std::numeric_limits<double>::infinity(), 3);
    if (startsWithNoCase(rest, "nan")) return signed_(std::numeric_limits<double>::quiet_NaN(), 3);

    // from_chars takes neither a '+' nor the "0x" of a hexadecimal number.
    const bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
                     (isDigit(rest[2], true) || (rest[2] == '.' && rest.size() > 3 && isDigit(rest[3], true)));
    const std::string_view digits = rest.substr(hex ? 2 : 0);
    // from_chars would accept a minus of its own, so without this check "+-5" would read as -5.
    if (digits.empty() || !(isDigit(digits[0], hex) || digits[0] == '.')) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::invalid_argument) return std::nullopt;
    // from_chars sets end past the whole number even when it is out of range, so used still covers
    // every digit.
    const std::size_t length = static_cast<std::size_t>(end - digits.data());
    if (error == std::errc::result_out_of_range)
        value = overflows(digits.substr(0, length), hex) ? std::numeric_limits<double>::infinity() : 0.0;
    return signed_(value, (hex ? 2 : 0) + length);
}

std::optional<double> parseNumber(std::string_view text) {
    const std::size_t signLength = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const std::string_view rest = text.substr(signLength);
    if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) return std::nullopt;
    std::size_t used = 0;
    const auto value = parseDoublePrefix(text, used);
    // Text left over means failure: "1e" reads as 1 with one character used of two, and is
    // refused.
    if (!value || used != text.size()) return std::nullopt;
    return value;
}

}  // namespace fnd
