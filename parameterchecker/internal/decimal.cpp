// decimal.cpp - exact decimal values.
//
// Exponents are added to digit counts in __int128, so that no sum of an
// int64 exponent and a string length can overflow, whatever a caller built.

#include "parameterchecker/internal/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <vector>

namespace paramcheck::internal::decimal {

namespace {

using Wide = __int128;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the parts of a numeral lie in its text.
struct Parts {
  bool negative = false;
  std::string_view integer;   // [0-9]+, no leading zero unless it is "0"
  std::string_view fraction;  // after '.', maybe empty
  bool exponentNegative = false;
  std::string_view exponent;  // after [eE][+-]?, maybe empty
};

// The grammar, in one pass over the text: at most text.size() steps.
std::optional<Parts> split(std::string_view text) {
  Parts parts;
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && text[i] == '-') {
    parts.negative = true;
    ++i;
  }
  const size_t integerBegin = i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (i < n && text[i] >= '1' && text[i] <= '9') {
    while (i < n && isDigit(text[i])) {
      ++i;
    }
  } else {
    return std::nullopt;
  }
  parts.integer = text.substr(integerBegin, i - integerBegin);
  if (i < n && text[i] == '.') {
    const size_t begin = ++i;
    while (i < n && isDigit(text[i])) {
      ++i;
    }
    if (i == begin) {
      return std::nullopt;
    }
    parts.fraction = text.substr(begin, i - begin);
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      parts.exponentNegative = text[i] == '-';
      ++i;
    }
    const size_t begin = i;
    while (i < n && isDigit(text[i])) {
      ++i;
    }
    if (i == begin) {
      return std::nullopt;
    }
    parts.exponent = text.substr(begin, i - begin);
  }
  if (i != n) {
    return std::nullopt;
  }
  return parts;
}

// The position of the leading digit: value = 0.d... * 10^magnitude.
Wide magnitude(const Decimal& value) {
  return static_cast<Wide>(value.exponent) +
         static_cast<Wide>(value.digits.size());
}

void appendWide(std::string& out, Wide number) {
  if (number < 0) {
    out.push_back('-');
    number = -number;
  }
  char buffer[48];
  size_t length = 0;
  // At most 39 digits.
  do {
    buffer[length++] = static_cast<char>('0' + static_cast<int>(number % 10));
    number /= 10;
  } while (number != 0);
  while (length != 0) {
    out.push_back(buffer[--length]);
  }
}

// digits * 10^exponent without an exponent part: "1999", -2 -> "19.99";
// "5", -3 -> "0.005"; "5", 2 -> "500". Its length is the digits' plus
// |exponent| and two.
void appendPlain(std::string& out, const std::string& digits, Wide exponent) {
  const Wide before = static_cast<Wide>(digits.size()) + exponent;
  if (exponent >= 0) {
    out += digits;
    out.append(static_cast<size_t>(exponent), '0');
  } else if (before > 0) {
    const auto split = static_cast<size_t>(before);
    out.append(digits, 0, split);
    out.push_back('.');
    out.append(digits, split, std::string::npos);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-before), '0');
    out += digits;
  }
}

// The remainder of `dividend` (its digits, then `zeros` zeros) by a
// divisor below 10^36: one multiply-add per digit, no carry beyond 128 bits
// (the remainder stays below 10^36, times ten plus nine below 10^37).
bool dividesSmall(const std::string& dividend, size_t zeros,
                  const std::string& divisor) {
  unsigned __int128 d = 0;
  // At most 36 steps.
  for (const char c : divisor) {
    d = d * 10 + static_cast<unsigned>(c - '0');
  }
  unsigned __int128 r = 0;
  // At most dividend.size() steps.
  for (const char c : dividend) {
    r = (r * 10 + static_cast<unsigned>(c - '0')) % d;
  }
  // At most `zeros` steps.
  for (size_t i = 0; i < zeros; ++i) {
    r = (r * 10) % d;
  }
  return r == 0;
}

// The same by schoolbook long division, for a divisor of any length: the
// remainder is kept as digits, most significant first, and each digit of
// the dividend shifts it once and subtracts the divisor at most nine times.
// Cost: (dividend.size() + zeros) * divisor.size() digit steps.
bool dividesLong(const std::string& dividend, size_t zeros,
                 const std::string& divisor) {
  const size_t width = divisor.size() + 1;
  std::vector<int> d(width, 0);
  // At most divisor.size() steps.
  for (size_t i = 0; i < divisor.size(); ++i) {
    d[i + 1] = divisor[i] - '0';
  }
  std::vector<int> r(width, 0);
  const auto atLeastDivisor = [&] {
    // At most `width` steps.
    for (size_t i = 0; i < width; ++i) {
      if (r[i] != d[i]) {
        return r[i] > d[i];
      }
    }
    return true;
  };
  const auto feed = [&](int digit) {
    // r < divisor, so r * 10 + digit fits `width` digits. Each shift and
    // subtraction is `width` steps; at most nine subtractions.
    std::rotate(r.begin(), r.begin() + 1, r.end());
    r[width - 1] = digit;
    while (atLeastDivisor()) {
      int borrow = 0;
      for (size_t i = width; i-- > 0;) {
        int x = r[i] - d[i] - borrow;
        borrow = x < 0 ? 1 : 0;
        r[i] = x + borrow * 10;
      }
    }
  };
  // At most dividend.size() + zeros feeds.
  for (const char c : dividend) {
    feed(c - '0');
  }
  for (size_t i = 0; i < zeros; ++i) {
    feed(0);
  }
  return std::all_of(r.begin(), r.end(), [](int x) { return x == 0; });
}

}  // namespace

bool isNumeral(std::string_view text) { return split(text).has_value(); }

// Refused beyond the grammar: only an exponent written beyond
// +-kMaxExponent. What the digits add to it is bounded by their count (a
// fraction digit lowers the exponent by one, a trailing zero raises it by
// one), so the value's exponent is within +-(kMaxExponent + the digits
// written), and everything done with it later is linear in the text.
std::optional<Decimal> parseNumeral(std::string_view text) {
  const std::optional<Parts> parts = split(text);
  if (!parts) {
    return std::nullopt;
  }
  // Saturates just past the bound, so that any length of exponent digits
  // (leading zeros included) is read without overflow: at most
  // parts->exponent.size() steps.
  std::int64_t written = 0;
  for (const char c : parts->exponent) {
    written =
        std::min<std::int64_t>(written * 10 + (c - '0'), kMaxExponent + 1);
  }
  if (written > kMaxExponent) {
    return std::nullopt;
  }
  if (parts->exponentNegative) {
    written = -written;
  }
  Decimal value;
  value.digits.reserve(parts->integer.size() + parts->fraction.size());
  // Each loop at most integer.size() + fraction.size() steps.
  for (const std::string_view part : {parts->integer, parts->fraction}) {
    for (const char c : part) {
      if (c != '0' || !value.digits.empty()) {
        value.digits.push_back(c);
      }
    }
  }
  const size_t significant = value.digits.find_last_not_of('0');
  if (significant == std::string::npos) {
    return Decimal{};
  }
  const size_t trailing = value.digits.size() - significant - 1;
  value.digits.resize(significant + 1);
  value.negative = parts->negative;
  value.exponent = written - static_cast<std::int64_t>(parts->fraction.size()) +
                   static_cast<std::int64_t>(trailing);
  return value;
}

std::optional<Decimal> fromNumber(const Json::Value& number) {
  // 24 bytes hold any int64, uint64 or shortest double
  // ("-2.2250738585072014e-308").
  char buffer[32];
  std::to_chars_result written{};
  switch (number.type()) {
    case Json::intValue:
      written = std::to_chars(buffer, buffer + sizeof buffer, number.asInt64());
      break;
    case Json::uintValue:
      written =
          std::to_chars(buffer, buffer + sizeof buffer, number.asUInt64());
      break;
    case Json::realValue: {
      const double real = number.asDouble();
      if (!std::isfinite(real)) {
        return std::nullopt;
      }
      // Without a precision, the shortest text that reads back as `real`.
      written = std::to_chars(buffer, buffer + sizeof buffer, real);
      break;
    }
    default:
      return std::nullopt;
  }
  if (written.ec != std::errc()) {
    return std::nullopt;
  }
  return parseNumeral(
      std::string_view(buffer, static_cast<size_t>(written.ptr - buffer)));
}

int compare(const Decimal& a, const Decimal& b) {
  const bool aZero = a.digits.empty();
  const bool bZero = b.digits.empty();
  if (aZero || bZero) {
    if (aZero && bZero) {
      return 0;
    }
    if (aZero) {
      return b.negative ? 1 : -1;
    }
    return a.negative ? -1 : 1;
  }
  if (a.negative != b.negative) {
    return a.negative ? -1 : 1;
  }
  const int sign = a.negative ? -1 : 1;
  const Wide ma = magnitude(a);
  const Wide mb = magnitude(b);
  if (ma != mb) {
    return ma < mb ? -sign : sign;
  }
  // Same leading position: the digits in order, then the longer is larger,
  // as its remaining digits end in a non-zero one. At most the shorter
  // digit count of steps.
  const int order = a.digits.compare(b.digits);
  if (order == 0) {
    return 0;
  }
  return order < 0 ? -sign : sign;
}

// value = A * 10^ea, divisor = B * 10^eb, A and B without trailing zeros.
// When ea < eb, a multiple A = k * B * 10^(eb - ea) would end in a zero, so
// none is. Otherwise the question is whether B divides A * 10^(ea - eb);
// with B = 2^x * 5^y * C (C prime to ten), once ea - eb >= max(x, y) it is
// whether C divides A, whatever more zeros follow. x and y are below
// 4 * B's digits, so no more zeros than that are fed.
bool isMultiple(const Decimal& value, const Decimal& divisor) {
  if (value.digits.empty()) {
    return true;  // 0 = 0 * divisor
  }
  if (divisor.digits.empty() || value.exponent < divisor.exponent) {
    return false;
  }
  const Wide shift = static_cast<Wide>(value.exponent) - divisor.exponent;
  const Wide enough = static_cast<Wide>(divisor.digits.size()) * 4;
  const auto zeros = static_cast<size_t>(std::min(shift, enough));
  if (divisor.digits.size() <= 36) {
    return dividesSmall(value.digits, zeros, divisor.digits);
  }
  return dividesLong(value.digits, zeros, divisor.digits);
}

// Plain notation while it writes at most 20 zeros the digits lack (up to
// 1e20 and down to 1e-20), else one digit before the point and an exponent:
// "1.5e+30", "2e-21". An exponent beyond +-kMaxExponent is written as
// kMaxExponent with the rest moved into the digits, so that every value
// parseNumeral gives reads back through it.
std::string toText(const Decimal& value) {
  if (value.digits.empty()) {
    return "0";
  }
  std::string out;
  if (value.negative) {
    out.push_back('-');
  }
  const Wide exponent = value.exponent;
  const Wide leading = magnitude(value) - 1;  // value = d.ddd * 10^leading
  if (exponent <= 20 && leading >= -20) {
    appendPlain(out, value.digits, exponent);
    return out;
  }
  const Wide written = std::clamp<Wide>(leading, -kMaxExponent, kMaxExponent);
  appendPlain(out, value.digits, exponent - written);
  out += written < 0 ? "e-" : "e+";
  appendWide(out, written < 0 ? -written : written);
  return out;
}

std::optional<double> toDouble(const Decimal& value) {
  if (value.digits.empty()) {
    return 0.0;
  }
  const Wide leading = magnitude(value) - 1;
  // A double spans 4.9e-324 to 1.8e308: past these the answer is known
  // without reading the digits.
  if (leading > 310) {
    return std::nullopt;
  }
  if (leading < -330) {
    return value.negative ? -0.0 : 0.0;
  }
  std::string text;
  text.reserve(value.digits.size() + 8);
  if (value.negative) {
    text.push_back('-');
  }
  text += value.digits;
  text.push_back('e');
  appendWide(text, value.exponent);
  double result = 0;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), result);
  if (read.ec == std::errc::result_out_of_range) {
    // Reported alike for overflow and underflow; the leading digit's place
    // tells them apart.
    if (leading > 0) {
      return std::nullopt;
    }
    return value.negative ? -0.0 : 0.0;
  }
  if (read.ec != std::errc()) {
    return std::nullopt;
  }
  return result;
}

}  // namespace paramcheck::internal::decimal
