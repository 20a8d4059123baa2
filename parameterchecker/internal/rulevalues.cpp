/*
 * Orders numbers exactly whether they arrive as signed, unsigned or real JSON values or as digit
 * strings, and also counts code points and runs patterns. Integers are widened to 128 bits so that
 * both 64-bit kinds meet in one type, and a real meets an integer in one helper that never rounds
 * the integer to a double. Digit strings become an integer while they are short and are compared
 * as decimal text beyond that. No function keeps state between calls.
 */
#include "parameterchecker/internal/rulevalues.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace paramcheck::internal::rulevalues {

namespace {

// A pattern's compiled program and its DFA's cache may take this much
// memory. It bounds memory, not time: once the DFA's cache is spent, RE2
// falls back to simulating the program, at a cost per byte of the text that
// grows with the program's size; kMaxPatternProgram bounds that.
constexpr int64_t kPatternMemory = 8 << 20;

using Wide = __int128;

// The operands come from 64-bit values, so their 128-bit difference cannot overflow; narrowing it
// to int instead of testing its sign could lose the high bits.
int sign(Wide difference) {
  if (difference < 0) {
    return -1;
  }
  return difference > 0 ? 1 : 0;
}

// Unsigned values need their own accessor, since those above 2^63 - 1 do not fit the signed one.
// Reals have to be sorted out before this call, or their fraction would be lost.
Wide wideOf(const Json::Value& integer) {
  if (integer.type() == Json::uintValue) {
    return static_cast<Wide>(integer.asLargestUInt());
  }
  return static_cast<Wide>(integer.asLargestInt());
}

// The order of a real and an integer, exactly: the real's floor is a whole
// number a wide integer holds whenever it is anywhere near a 64-bit one.
int compareRealWithInteger(double real, Wide integer) {
  // Both range tests must precede the cast below, because converting a double outside the target's
  // range is undefined. They also settle the order, as each integer passed in lies in [-2^63,
  // 2^64).
  if (real >= 0x1p64) {
    return 1;
  }
  if (real < -0x1p63) {
    return -1;
  }
  const double floor = std::floor(real);
  const auto whole = static_cast<Wide>(floor);
  if (whole != integer) {
    return whole < integer ? -1 : 1;
  }
  // With equal floors only a fraction can separate the two: 2.5 against 2 gives 1. For negatives
  // the floor has already decided: -2.5 has floor -3, so against -2 it gives -1.
  return real > floor ? 1 : 0;
}

// Decimal digits without their leading zeros ("0" for zero).
std::string_view significant(std::string_view digits) {
  std::size_t first = 0;
  // Stopping one short of the end keeps the last digit, so "000" becomes "0" and not an empty
  // string.
  while (first + 1 < digits.size() && digits[first] == '0') {
    ++first;
  }
  return digits.substr(first);
}

int compareDecimal(std::string_view a, std::string_view b) {
  a = significant(a);
  b = significant(b);
  // Without leading zeros the longer number is the larger, and at equal length byte order is
  // numeric order. "0099" against "100" compares 2 digits with 3 and gives -1.
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  const int order = a.compare(b);
  if (order == 0) {
    return 0;
  }
  return order < 0 ? -1 : 1;
}

// Takes no negative value: the loop would not run and the text would be empty. compareDigits
// returns before calling it for a negative bound.
std::string decimalOf(Wide value) {
  if (value == 0) {
    return "0";
  }
  std::string out;
  while (value > 0) {
    out.insert(out.begin(),
               static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

}  // namespace

std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;  // no overlong form
    } else if (lead == 0xED) {
      high = 0x9F;  // no surrogate
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;  // no overlong form
    } else if (lead == 0xF4) {
      high = 0x8F;  // nothing above U+10FFFF
    }
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, or a sequence cut off by the end of the text
  // would be read past it.
  if (text.size() - at < length) {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0U) != 0x80U) {
      return 0;
    }
  }
  return length;
}

std::optional<std::uint64_t> codePoints(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t at = 0;
  // Eight bytes at a time while they are all ASCII: one code point each.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (text.size() - at >= 8) {
    std::uint64_t word = 0;
    // memcpy allows a word to start at an unaligned address, and byte order does not matter
    // because the mask tests the same bit in each byte.
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & kHighBits) != 0) {
      break;
    }
    at += 8;
    count += 8;
  }
  while (at < text.size()) {
    // ASCII runs are the common case: no decoding.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      ++count;
      continue;
    }
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) {
      return std::nullopt;
    }
    at += length;
    ++count;
  }
  return count;
}

Number decodeNumber(const Json::Value& number) {
  Number out;
  out.real = number.type() == Json::realValue;
  if (out.real) {
    out.value = number.asDouble();
  } else {
    out.integer = wideOf(number);
  }
  return out;
}

// At most one conversion path applies: two integers subtract, two reals compare as doubles, and a
// mixed pair goes through the helper, which takes the real first. When the real is `b`, the result
// is therefore negated.
int compareNumbers(const Number& a, const Number& b) {
  if (!a.real && !b.real) {
    return sign(a.integer - b.integer);
  }
  if (a.real && b.real) {
    if (a.value == b.value) {
      return 0;
    }
    return a.value < b.value ? -1 : 1;
  }
  if (a.real) {
    return compareRealWithInteger(a.value, b.integer);
  }
  return -compareRealWithInteger(b.value, a.integer);
}

int compareNumbers(const Json::Value& a, const Json::Value& b) {
  const bool realA = a.type() == Json::realValue;
  const bool realB = b.type() == Json::realValue;
  if (!realA && !realB) {
    return sign(wideOf(a) - wideOf(b));
  }
  if (realA && realB) {
    const double x = a.asDouble();
    const double y = b.asDouble();
    if (x == y) {
      return 0;
    }
    return x < y ? -1 : 1;
  }
  if (realA) {
    return compareRealWithInteger(a.asDouble(), wideOf(b));
  }
  return -compareRealWithInteger(b.asDouble(), wideOf(a));
}

bool isDigits(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Unlike significant(), this gives "0" for empty input too. For zero the view points to a literal,
// otherwise into the caller's `digits`, which must outlive it.
std::string_view significantDigits(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0")
                                         : digits.substr(first);
}

int compareDigits(std::string_view digits, const Json::Value& bound) {
  const std::string_view value = significant(digits);
  // Eighteen nines are below 2^63 - 1, so the accumulation cannot overflow. The zeros are stripped
  // first, so a long but heavily padded string still takes this path.
  if (value.size() <= 18) {
    // Fits a 64-bit integer: compared as one, without any text.
    std::int64_t number = 0;
    for (const char digit : value) {
      number = number * 10 + (digit - '0');
    }
    if (bound.type() != Json::realValue) {
      return sign(static_cast<Wide>(number) - wideOf(bound));
    }
    return -compareRealWithInteger(bound.asDouble(), number);
  }
  if (bound.type() != Json::realValue) {
    const Wide value = wideOf(bound);
    // A digit string has no sign and so is at least 0, above any negative bound.
    if (value < 0) {
      return 1;
    }
    return compareDecimal(digits, decimalOf(value));
  }
  const double real = bound.asDouble();
  if (real < 0) {
    return 1;
  }
  // Every double from 2^53 up is whole; below, its floor fits 64 bits.
  const double floor = std::floor(real);
  // The largest finite double has 309 digits before the point, so the buffer holds its full
  // decimal form.
  char text[400];
  const int length = std::snprintf(text, sizeof text, "%.0f", floor);
  const int order = compareDecimal(
      digits, std::string_view(
                  text, length > 0 ? static_cast<std::size_t>(length) : 0));
  if (order != 0) {
    return order;
  }
  return real > floor ? -1 : 0;
}

bool isMultiple(const Json::Value& value, std::uint64_t divisor) {
  Wide number = wideOf(value);
  // Negating in 128 bits is defined even for -2^63, whose positive counterpart does not fit a
  // signed 64-bit integer.
  if (number < 0) {
    number = -number;
  }
  return number % static_cast<Wide>(divisor) == 0;
}

bool digitsMultiple(std::string_view digits, std::uint64_t divisor) {
  Wide rest = 0;
  for (const char digit : digits) {
    // Reducing at each digit keeps `rest` below the divisor, so any length of string fits. "123"
    // by 7 leaves 1, then 12 % 7 = 5, then 53 % 7 = 4: not a multiple.
    rest = (rest * 10 + (digit - '0')) % static_cast<Wide>(divisor);
  }
  return rest == 0;
}

std::string numberText(const Json::Value& number) {
  switch (number.type()) {
    case Json::intValue:
      return std::to_string(number.asLargestInt());
    case Json::uintValue:
      return std::to_string(number.asLargestUInt());
    case Json::realValue: {
      char text[64];
      const auto end =
          std::to_chars(text, text + sizeof text, number.asDouble());
      // to_chars writes no terminating null, so the end pointer supplies the length.
      return std::string(text, end.ptr);
    }
    default:
      return number.asString();
  }
}

std::optional<std::uint64_t> wholeCount(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      if (value.asLargestInt() < 0) {
        return std::nullopt;
      }
      return static_cast<std::uint64_t>(value.asLargestInt());
    case Json::uintValue:
      return value.asLargestUInt();
    case Json::realValue: {
      const double real = value.asDouble();
      // 3.0 passes as 3, while 2.5 and -1.0 give nothing. 2^64 is refused here because the cast
      // below would be undefined for it.
      if (real < 0 || real >= 0x1p64 || std::floor(real) != real) {
        return std::nullopt;
      }
      return static_cast<std::uint64_t>(real);
    }
    default:
      return std::nullopt;
  }
}

std::shared_ptr<const re2::RE2> compilePattern(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPatternMemory);
  options.set_encoding(RE2::Options::EncodingUTF8);
  // A search needs no submatch; the lint measures the same program.
  options.set_never_capture(true);
  auto regex = std::make_shared<const re2::RE2>(
      re2::StringPiece(pattern.data(), pattern.size()), options);
  // ok() is tested first, since a pattern that failed to compile has no program to measure. Both
  // failures give the same null.
  if (!regex->ok() || regex->ProgramSize() > kMaxPatternProgram) {
    return nullptr;
  }
  return regex;
}

bool searches(const re2::RE2& regex, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), regex);
}

}  // namespace paramcheck::internal::rulevalues
