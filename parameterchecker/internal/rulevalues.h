// rulevalues.h - the values a key rule's constraints compare: exact number
// order across JsonCpp's three number kinds and digit strings, UTF-8 text,
// and compiled patterns. Private to the library; never installed.

#ifndef PARAMETERCHECKER_INTERNAL_RULEVALUES_H
#define PARAMETERCHECKER_INTERNAL_RULEVALUES_H

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace paramcheck::internal::rulevalues {

// The length of the UTF-8 sequence (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF) that starts at text[at], or 0 where none
// does.
std::size_t sequenceLength(std::string_view text, std::size_t at);

// The number of code points of `text`, or nothing when it is not UTF-8.
std::optional<std::uint64_t> codePoints(std::string_view text);

// The order of two numbers (JsonCpp's int, uint or real values), by value
// and exactly: -1, 0 or 1. 1 and 1.0 are equal; 2^53 + 1 is above 2^53 as
// a real.
int compareNumbers(const Json::Value& a, const Json::Value& b);

// A number of JsonCpp's kinds decoded once, for comparing it again and
// again without asking JsonCpp: a real, or an integer (int or uint) held
// wide.
struct Number {
  bool real = false;
  double value = 0;
  __int128 integer = 0;
};
Number decodeNumber(const Json::Value& number);  // an int, uint or real

// compareNumbers on numbers decoded: the same order.
int compareNumbers(const Number& a, const Number& b);

// True iff `text` is one or more of the digits 0 to 9 and nothing else: a
// digit string, which code 15 reads by its decimal value.
bool isDigits(std::string_view text);

// `digits` without its leading zeros ("0" for zero): two digit strings are
// equal in value iff these are equal in bytes.
std::string_view significantDigits(std::string_view digits);

// The order of the decimal value of `digits` (non-empty, '0' to '9' only,
// leading zeros allowed, any length) and the number `bound`: -1, 0 or 1.
int compareDigits(std::string_view digits, const Json::Value& bound);

// Whether the integer `value` (int or uint) is a multiple of `divisor` (> 0).
bool isMultiple(const Json::Value& value, std::uint64_t divisor);

// Whether the decimal value of `digits` is a multiple of `divisor` (> 0).
bool digitsMultiple(std::string_view digits, std::uint64_t divisor);

// A number as a rule set gives it, as log lines and messages show it: an
// integer in decimal, a real in its shortest exact form.
std::string numberText(const Json::Value& number);

// A whole number in [0, 2^64 - 1] as its value, or nothing (a fraction, a
// negative number, anything but a number).
std::optional<std::uint64_t> wholeCount(const Json::Value& value);

// The most instructions a pattern's RE2 program may have. Where RE2's DFA
// gives up (a pattern whose states multiply on the text), a search costs
// about one step per instruction per byte: measured at up to 6.5 ns per
// instruction per byte, 3.4 us a byte for a pattern at this limit, against
// 6.5 us for a program of 8,006. Realistic patterns are far smaller (an
// ISO 8601 date 12 to 34, a slug 11, a UUID 70, the HTML form's e-mail
// pattern 510); one with a Unicode property class such as \p{L} is over it.
constexpr int kMaxPatternProgram = 512;

// A pattern compiled for an unanchored search on UTF-8 text, or null when
// it does not compile or its program has more than kMaxPatternProgram
// instructions. Memory is bounded and nothing is logged.
std::shared_ptr<const re2::RE2> compilePattern(std::string_view pattern);

// Whether `regex` finds a match anywhere in `text`.
bool searches(const re2::RE2& regex, std::string_view text);

}  // namespace paramcheck::internal::rulevalues

#endif  // PARAMETERCHECKER_INTERNAL_RULEVALUES_H
