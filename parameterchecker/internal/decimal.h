// decimal.h - exact decimal values: a numeral string or a JSON number read
// as the decimal it writes, compared and divided without rounding. Private
// to the library; never installed.

#ifndef PARAMETERCHECKER_INTERNAL_DECIMAL_H
#define PARAMETERCHECKER_INTERNAL_DECIMAL_H

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paramcheck::internal::decimal {

// The most an exponent may be, written or in effect: past it a numeral is
// no number, so that exact arithmetic stays linear in what was sent.
constexpr std::int64_t kMaxExponent = 10000;

// A decimal value: (-1)^negative * digits * 10^exponent. `digits` has no
// leading or trailing zeros (the exponent takes them), so two equal values
// have equal fields; zero is empty digits, exponent 0, not negative.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// True iff `text` is a JSON number (RFC 8259 section 6: optional '-', an
// integer part without leading zeros, an optional fraction, an optional
// exponent), nothing before or after it, not empty.
bool isNumeral(std::string_view text);

// The value of a numeral, or none when `text` is not one or the exponent
// it writes is beyond +-kMaxExponent ("1e10001"; "1e000010000" is 1e10000).
// The digits may be of any length; they move the value's exponent by at
// most their count, so it stays within +-(kMaxExponent + digits written).
// Linear in the text.
std::optional<Decimal> parseNumeral(std::string_view text);

// A JSON number (int, uint or real; not a boolean) as a decimal: an integer
// exactly, a double at its shortest round-trip form (19.99 is 1999e-2).
// None for anything else.
std::optional<Decimal> fromNumber(const Json::Value& number);

// The order of two decimals: -1, 0 or 1. Linear in their digits.
int compare(const Decimal& a, const Decimal& b);

// Whether `value` is a whole multiple of `divisor` (> 0; zero is a multiple
// of anything). Linear in the value's digits for a divisor of up to 36
// digits (any a rule's JSON number gives); a longer one costs its length
// per digit of the value.
bool isMultiple(const Decimal& value, const Decimal& divisor);

// The decimal as a numeral, one text per value and no redundant zeros:
// "1999e-2" is "19.99", "-5", "0"; "1e+30" and "2e-21" where plain notation
// would write more than 20 zeros. The exponent written stays within
// +-kMaxExponent, so every value parseNumeral gives reads back from it.
std::string toText(const Decimal& value);

// The value as a double, rounded to nearest; none when it is beyond a
// double's range (a value that rounds to zero is 0, -0 when negative).
std::optional<double> toDouble(const Decimal& value);

}  // namespace paramcheck::internal::decimal

#endif  // PARAMETERCHECKER_INTERNAL_DECIMAL_H
