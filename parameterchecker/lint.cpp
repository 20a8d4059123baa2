#include "parameterchecker/lint.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parameterchecker.h"
#include "parameterchecker/internal/decimal.h"
#include "parameterchecker/internal/formats.h"
#include "parameterchecker/internal/refs.h"
#include "parameterchecker/internal/rulevalues.h"
#include "parameterchecker/internal/utf8text.h"
#include "parameterchecker/internal/words.h"
#include "parameterchecker/report.h"

namespace paramcheck {

namespace {

// What a rule set holds, at the top or in a key rule of code 7, 12 or 13;
// "definitions" only at the top.
constexpr std::array<std::string_view, 8> kRuleSetMembers = {
    "field",         "has_one",       "additionalProperties",
    "minProperties", "maxProperties", "dependentRequired",
    "at_most_one",   "definitions"};
// The members that only came with key counts, dependencies and references:
// a misspelling of one is an error, since what it means is not enforced (the
// older three have always been warnings).
constexpr std::array<std::string_view, 5> kConstraintRuleSetMembers = {
    "minProperties", "maxProperties", "dependentRequired", "at_most_one",
    "definitions"};
constexpr std::string_view kSchemaMember = "$schema";
constexpr std::string_view kDefinitions = "definitions";

// Rule sets nest at most this deep, the outermost one counted as 1; the
// checker refuses a deeper one as a broken rule.
constexpr int kMaxDepth = 32;

// RE2's budget for one pattern while linting. No larger than the checker's,
// so that a pattern the lint passes always compiles at check time.
constexpr int64_t kPatternMaxMem = int64_t{1} << 20;

constexpr long double kInt32Min = -2147483648.0L;
constexpr long double kInt32Max = 2147483647.0L;
constexpr long double kUInt32Max = 4294967295.0L;
constexpr long double kUInt64Max = 18446744073709551615.0L;

// `text` as a JSON string literal, bytes below 0x20 escaped, bytes that are
// not UTF-8 shown as U+FFFD.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : internal::utf8text::sanitized(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
      out += escape.data();
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

constexpr int kLargestCode = 15;

bool isTypeCode(Json::LargestInt code) {
  return (code >= 1 && code <= 13) || code == 15;
}

// A set of type codes, one bit each.
using Codes = std::uint32_t;
constexpr Codes codes(std::initializer_list<int> list) {
  Codes set = 0;
  for (const int code : list) {
    set |= Codes{1} << code;
  }
  return set;
}
constexpr bool holds(Codes set, int code) { return ((set >> code) & 1U) != 0; }

constexpr Codes kAnyCode =
    codes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15});
constexpr Codes kBoundCodes = codes({1, 2, 3, 10, 11, 15});
constexpr Codes kIntegerCodes = codes({1, 2, 10, 11, 15});
constexpr Codes kStringCodes = codes({4, 8, 9});
constexpr Codes kEnumCodes = codes({1, 2, 3, 4, 8, 9, 10, 11, 15});
constexpr Codes kItemCodes = codes({6, 8, 9, 10, 11, 12, 13});
constexpr Codes kUniqueCodes = codes({8, 9, 10, 11});
constexpr Codes kNestedCodes = codes({7, 12, 13});
// Codes whose single value passes without being an array.
constexpr Codes kValueOrListCodes = codes({9, 10, 11, 12});
// What a query's values can be: strings, and arrays of them.
constexpr Codes kQueryCodes = codes({4, 5, 8, 9, 15});
constexpr Codes kRealCode = codes({3});

struct KeyRuleMember {
  std::string_view name;
  Codes codes;
  const char* codesText;  // "codes 1, 2 and 3", for the message
};

constexpr std::array<KeyRuleMember, 28> kKeyRuleMembers = {{
    {"type", kAnyCode, ""},
    {"necessary", kAnyCode, ""},
    {"description", kAnyCode, ""},
    {"nullable", kAnyCode, ""},
    {"default", kAnyCode, ""},
    {"ref", kAnyCode, ""},
    {"minimum", kBoundCodes, "codes 1, 2, 3, 10, 11 and 15"},
    {"maximum", kBoundCodes, "codes 1, 2, 3, 10, 11 and 15"},
    {"exclusiveMinimum", kBoundCodes, "codes 1, 2, 3, 10, 11 and 15"},
    {"exclusiveMaximum", kBoundCodes, "codes 1, 2, 3, 10, 11 and 15"},
    {"multipleOf", kBoundCodes, "codes 1, 2, 3, 10, 11 and 15"},
    {"numeral", kRealCode, "code 3"},
    {"minLength", kStringCodes, "codes 4, 8 and 9"},
    {"maxLength", kStringCodes, "codes 4, 8 and 9"},
    {"pattern", kStringCodes, "codes 4, 8 and 9"},
    {"format", kStringCodes, "codes 4, 8 and 9"},
    {"enum", kEnumCodes, "codes 1, 2, 3, 4, 8, 9, 10, 11 and 15"},
    {"minItems", kItemCodes, "codes 6 and 8 to 13"},
    {"maxItems", kItemCodes, "codes 6 and 8 to 13"},
    {"uniqueItems", kUniqueCodes, "codes 8, 9, 10 and 11"},
    {"field", kNestedCodes, "codes 7, 12 and 13"},
    {"has_one", kNestedCodes, "codes 7, 12 and 13"},
    {"additionalProperties", kNestedCodes, "codes 7, 12 and 13"},
    {"minProperties", kNestedCodes, "codes 7, 12 and 13"},
    {"maxProperties", kNestedCodes, "codes 7, 12 and 13"},
    {"dependentRequired", kNestedCodes, "codes 7, 12 and 13"},
    {"at_most_one", kNestedCodes, "codes 7, 12 and 13"},
    // Last, so that a name as close to an older member keeps its advice.
    {"message", kAnyCode, ""},
}};

const KeyRuleMember* keyRuleMember(std::string_view name) {
  for (const KeyRuleMember& known : kKeyRuleMembers) {
    if (known.name == name) {
      return &known;
    }
  }
  return nullptr;
}

// A name as it reads in a path: bare when it is a plain identifier, else as a
// quoted string in brackets, so that a dot in a key cannot be misread.
std::string pathPart(const std::string& name) {
  const bool plain =
      !name.empty() &&
      std::all_of(name.begin(), name.end(),
                  [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
                  }) &&
      !(name[0] >= '0' && name[0] <= '9');
  return plain ? "." + name : "[" + quoted(name) + "]";
}

std::string member(const std::string& path, const std::string& name) {
  std::string part = pathPart(name);
  if (path.empty() && part[0] == '.') {
    part.erase(0, 1);
  }
  return path + part;
}

std::string element(const std::string& path, Json::ArrayIndex index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // JsonCpp keeps a comment read beside a value and would write it back.
  writer["commentStyle"] = "None";
  return Json::writeString(writer, value);
}

// What a value is, for "(got ...)": short enough for one line.
std::string describe(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::stringValue: {
      const std::string text = value.asString();
      constexpr std::size_t kShown = 32;
      const std::string_view shownText =
          internal::utf8text::prefix(text, kShown);
      std::string shown = quoted(std::string(shownText));
      if (shownText.size() < text.size()) {
        shown.insert(shown.size() - 1, "...");
      }
      return "the string " + shown;
    }
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
    default:
      return compact(value);
  }
}

std::string got(const Json::Value& value) {
  return " (got " + describe(value) + ")";
}

// Edit distance, letter case ignored, to spot a misspelt member name.
std::size_t distance(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t replace =
          diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, replace});
      diagonal = above;
    }
  }
  return row[b.size()];
}

constexpr std::size_t kMaxTypos = 2;

// The known name closest to `name`, within kMaxTypos edits; the first of
// equally close ones.
template <typename Names, typename NameOf>
std::string_view closest(const std::string& name, const Names& known,
                         NameOf nameOf) {
  // A name far longer than every known one is no typo, and the distance
  // would only cost time.
  constexpr std::size_t kLongest = 24;
  if (name.size() > kLongest) {
    return {};
  }
  std::string_view best;
  std::size_t bestDistance = kMaxTypos + 1;
  for (const auto& candidate : known) {
    const std::size_t d = distance(name, nameOf(candidate));
    if (d < bestDistance) {
      best = nameOf(candidate);
      bestDistance = d;
    }
  }
  return best;
}

// A JSON number as a long double, which holds every int64, uint64 and double
// exactly; nullopt for anything else, and for infinities.
std::optional<long double> number(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return static_cast<long double>(value.asLargestInt());
    case Json::uintValue:
      return static_cast<long double>(value.asLargestUInt());
    case Json::realValue:
      if (!std::isfinite(value.asDouble())) {
        return std::nullopt;
      }
      return static_cast<long double>(value.asDouble());
    default:
      return std::nullopt;
  }
}

bool isWhole(long double x) { return std::floor(x) == x; }

// A whole long double in decimal ("-0" as "0").
std::string wholeText(long double whole) {
  std::array<char, 5000> buffer{};  // LDBL_MAX has 4933 digits
  std::snprintf(buffer.data(), buffer.size(), "%.0Lf", whole + 0.0L);
  return buffer.data();
}

// A string of the digits 0 to 9 only, and at least one: code 15's text.
bool isDigitString(const Json::Value& value) {
  return value.isString() && internal::rulevalues::isDigits(value.asString());
}

// The digits of a digit string without their leading zeros ("0" for zero).
std::string significantDigits(const std::string& digits) {
  return std::string(internal::rulevalues::significantDigits(digits));
}

// The values of a code's number, or of each element's: [low, high].
struct Domain {
  long double low;
  long double high;
  const char* text;
};

Domain numberDomain(int code) {
  switch (code) {
    case 1:
    case 10:
      return {kInt32Min, kInt32Max, "-2147483648 to 2147483647"};
    case 2:
    case 11:
      return {0, kUInt32Max, "0 to 4294967295"};
    case 15:
      // The int, or a digit string of any length.
      return {kInt32Min, HUGE_VALL, "-2147483648 and up"};
    default:
      return {-HUGE_VALL, HUGE_VALL, "any number"};
  }
}

// What an enum member must be under a code, for the message.
const char* enumKind(int code) {
  switch (code) {
    case 1:
    case 10:
      return "an integer from -2147483648 to 2147483647";
    case 2:
    case 11:
      return "an integer from 0 to 4294967295";
    case 3:
      return "a number";
    case 15:
      return "an integer of at least -2147483648 or a string of the digits "
             "0 to 9";
    default:
      return "a string";
  }
}

// The code to use in a query instead of `code`, and why.
const char* queryAdvice(int code) {
  switch (code) {
    case 1:
    case 2:
      return "use 15 (an integer or a digit string)";
    case 3:
      return "add \"numeral\": true, which passes a number's text too";
    case 6:
      return "use 9 (a string, or the strings of a repeated key)";
    case 10:
    case 11:
      return "use 15 for one integer, or 9 for a repeated key";
    default:  // 7, 12, 13
      return "a query holds no objects; use 4 (a string)";
  }
}

// The portable pattern syntax: what ECMA-262 in Unicode mode (JSON Schema
// validators' engine) and RE2 (the checker's) read alike. Returns the first
// construct outside it, with what to write instead, or "" when the whole
// pattern is inside it. `anchored` says whether every top-level alternative
// starts with ^ and ends with $.
class PatternSyntax {
 public:
  explicit PatternSyntax(std::string_view pattern) : p_(pattern) {}

  std::string check(bool* anchored) {
    alternation(0);
    if (error_.empty() && at_ < p_.size()) {
      error_ = "unbalanced \")\"";
    }
    *anchored = anchored_;
    return error_;
  }

 private:
  static constexpr int kMaxGroups = 1000;
  static constexpr unsigned kMaxCount = 1000;

  bool fail(std::string message) {
    if (error_.empty()) {
      error_ = std::move(message);
    }
    return false;
  }
  bool end() const { return at_ >= p_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < p_.size() ? p_[at_ + ahead] : '\0';
  }

  void alternation(int depth) {
    if (depth > kMaxGroups) {
      fail("groups nested too deep");
      return;
    }
    for (;;) {
      const std::size_t start = at_;
      bool lastIsEnd = false;
      if (!sequence(depth, &lastIsEnd)) {
        return;
      }
      if (depth == 0) {
        const bool startsAtBegin = start < p_.size() && p_[start] == '^';
        anchored_ = anchored_ && startsAtBegin && lastIsEnd;
      }
      if (peek() != '|') {
        return;
      }
      ++at_;
    }
  }

  bool sequence(int depth, bool* lastIsEnd) {
    while (!end() && peek() != '|' && peek() != ')') {
      bool quantifiable = false;
      *lastIsEnd = peek() == '$';
      if (!term(depth, &quantifiable)) {
        return false;
      }
      if (!quantifier(quantifiable)) {
        return false;
      }
    }
    if (peek() == ')' && depth == 0) {
      return fail("unbalanced \")\"");
    }
    return true;
  }

  bool term(int depth, bool* quantifiable) {
    const char c = peek();
    switch (c) {
      case '^':
      case '$':
        ++at_;
        return true;
      case '(':
        return group(depth, quantifiable);
      case '[':
        *quantifiable = true;
        return bracketClass();
      case '\\': {
        bool assertion = false;
        if (!escape(false, &assertion)) {
          return false;
        }
        *quantifiable = !assertion;
        return true;
      }
      case '.':
        return fail(
            "\".\" skips other line ends in each engine; write a bracket "
            "class such as [^\\n\\r] instead");
      case '*':
      case '+':
      case '?':
        return fail(std::string("nothing to repeat before \"") + c + "\"");
      case '{':
      case '}':
      case ']':
        return fail(std::string("a bare \"") + c + "\"; write \"\\" + c +
                    "\" for the character");
      default:
        *quantifiable = true;
        return character(nullptr);
    }
  }

  bool group(int depth, bool* quantifiable) {
    ++at_;  // (
    if (peek() == '?') {
      if (peek(1) == ':') {
        at_ += 2;
      } else if (peek(1) == '=' || peek(1) == '!' ||
                 (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!'))) {
        return fail(
            "lookaround is not read by RE2; match the text itself instead, "
            "with ^, $ and alternatives");
      } else if (peek(1) == '<' || peek(1) == 'P') {
        return fail("a named group; write (?: ) or ( ) instead");
      } else {
        return fail("\"(?" + std::string(1, peek(1)) +
                    "\" is outside the portable pattern syntax; write (?: ) "
                    "for a group");
      }
    }
    alternation(depth + 1);
    if (!error_.empty()) {
      return false;
    }
    if (peek() != ')') {
      return fail("unbalanced \"(\"");
    }
    ++at_;
    *quantifiable = true;
    return true;
  }

  bool quantifier(bool quantifiable) {
    const char c = peek();
    if (c != '*' && c != '+' && c != '?' && c != '{') {
      return true;
    }
    if (!quantifiable) {
      return fail(std::string("nothing to repeat before \"") + c + "\"");
    }
    if (c == '{') {
      if (!counts()) {
        return false;
      }
    } else {
      ++at_;
    }
    if (peek() == '?') {
      ++at_;  // lazy
    }
    const char next = peek();
    if (next == '*' || next == '+' || next == '?' || next == '{') {
      return fail(std::string("a quantifier after a quantifier (\"") + next +
                  "\"); put the first in a group (?: )");
    }
    return true;
  }

  bool number(unsigned* value) {
    if (peek() < '0' || peek() > '9') {
      return false;
    }
    unsigned n = 0;
    while (peek() >= '0' && peek() <= '9') {
      n = std::min(n * 10 + static_cast<unsigned>(peek() - '0'), kMaxCount + 1);
      ++at_;
    }
    *value = n;
    return true;
  }

  bool counts() {
    ++at_;  // {
    unsigned low = 0;
    unsigned high = 0;
    if (!number(&low)) {
      return fail(
          "\"{\" starts no count {n}, {n,} or {n,m}; write \"\\{\" for the "
          "character");
    }
    high = low;
    if (peek() == ',') {
      ++at_;
      if (peek() != '}' && !number(&high)) {
        return fail("a count {n,m} with no number after the comma");
      }
      if (peek() == '}' && p_[at_ - 1] == ',') {
        high = low;  // {n,}: no upper count
      }
    }
    if (peek() != '}') {
      return fail("an unterminated count; write {n}, {n,} or {n,m}");
    }
    ++at_;
    if (low > kMaxCount || high > kMaxCount) {
      return fail("a count above 1000, which RE2 does not read");
    }
    if (high < low) {
      return fail("a count {n,m} with m below n");
    }
    return true;
  }

  // One UTF-8 character (the pattern is known to be valid UTF-8); its code
  // point into `codePoint` when asked.
  bool character(char32_t* codePoint) {
    const std::size_t length = std::max<std::size_t>(
        1, internal::utf8text::sequenceLength(p_.substr(at_)));
    if (codePoint != nullptr) {
      const auto lead = static_cast<unsigned char>(p_[at_]);
      char32_t cp = length == 1   ? lead
                    : length == 2 ? lead & 0x1FU
                    : length == 3 ? lead & 0x0FU
                                  : lead & 0x07U;
      for (std::size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(p_[at_ + i]) & 0x3FU);
      }
      *codePoint = cp;
    }
    at_ += length;
    return true;
  }

  static bool isSyntaxCharacter(char c) {
    return std::string_view("^$\\.*+?()[]{}|/").find(c) !=
           std::string_view::npos;
  }
  static bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  }
  static int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  }

  bool property() {
    // \p{Name} or \P{Name}, Name a General_Category both engines know.
    static constexpr std::array<std::string_view, 34> kCategories = {
        "L",  "Lu", "Ll", "Lt", "Lm", "Lo", "M",  "Mn", "Mc", "Me", "N", "Nd",
        "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S", "Sm",
        "Sc", "Sk", "So", "Z",  "Zs", "Zl", "Zp", "Cc", "Cf", "Co"};
    if (peek() != '{') {
      return fail("\"\\p\" and \"\\P\" take a name in braces, such as \\p{L}");
    }
    const std::size_t close = p_.find('}', at_);
    if (close == std::string_view::npos) {
      return fail("an unterminated \"\\p{\"");
    }
    const std::string_view name = p_.substr(at_ + 1, close - at_ - 1);
    if (std::find(kCategories.begin(), kCategories.end(), name) ==
        kCategories.end()) {
      return fail("\"\\p{" + std::string(name) +
                  "}\" is not a General_Category both engines read; write "
                  "one such as \\p{L}, \\p{Lu} or \\p{Nd}");
    }
    at_ = close + 1;
    return true;
  }

  // An escape at a backslash. In a class `inClass`; `assertion` set for \b
  // and \B; `single` (when asked) set to the one character it stands for,
  // or left unset for a class escape.
  bool escape(bool inClass, bool* assertion,
              std::optional<char32_t>* single = nullptr) {
    ++at_;  // backslash
    if (end()) {
      return fail("a backslash at the end");
    }
    const char c = peek();
    ++at_;
    const auto literal = [&](char32_t cp) {
      if (single != nullptr) {
        *single = cp;
      }
      return true;
    };
    switch (c) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
        return true;
      case 'b':
      case 'B':
        if (inClass) {
          return fail("\"\\b\" in a class; write \\x08 for a backspace");
        }
        *assertion = true;
        return true;
      case 't':
        return literal('\t');
      case 'n':
        return literal('\n');
      case 'r':
        return literal('\r');
      case 'f':
        return literal('\f');
      case 'v':
        return literal('\v');
      case 'x':
        if (!isHex(peek()) || !isHex(peek(1))) {
          return fail("\"\\x\" takes exactly two hex digits, as \\x41");
        }
        at_ += 2;
        return literal(static_cast<char32_t>(hexValue(p_[at_ - 2]) * 16 +
                                             hexValue(p_[at_ - 1])));
      case 'p':
      case 'P':
        return property();
      case 's':
        return fail(
            "\"\\s\" means other spaces in each engine; write "
            "[ \\t\\n\\r\\f\\v] instead");
      case 'S':
        return fail(
            "\"\\S\" means other spaces in each engine; write "
            "[^ \\t\\n\\r\\f\\v] instead");
      case 'u':
        return fail(
            "\"\\u\" is not read by RE2; write the character itself, or "
            "\\xHH below 0x100");
      case 'k':
        return fail(
            "a backreference is not read by RE2; write out the "
            "alternatives instead");
      case '0':
        return fail("\"\\0\" is not read alike; write \\x00 instead");
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      return fail(
          "a backreference is not read by RE2; write out the alternatives "
          "instead");
    }
    if (isSyntaxCharacter(c) || (inClass && c == '-')) {
      return literal(static_cast<unsigned char>(c));
    }
    --at_;
    std::string shown(1, c);
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = std::max<std::size_t>(
          1, internal::utf8text::sequenceLength(p_.substr(at_)));
      shown = std::string(p_.substr(at_, length));
    }
    return fail("\"\\" + shown +
                "\" is outside the portable pattern syntax; escape only "
                "syntax characters, or write the character itself");
  }

  // One member of a bracket class: its character, or nullopt for a class
  // escape such as \d.
  bool classAtom(std::optional<char32_t>* single) {
    const char c = peek();
    if (c == '\\') {
      bool assertion = false;
      return escape(true, &assertion, single);
    }
    if (c == '[') {
      return fail("a \"[\" in a class; write \"\\[\" for the character");
    }
    char32_t cp = 0;
    character(&cp);
    *single = cp;
    return true;
  }

  bool bracketClass() {
    ++at_;  // [
    if (peek() == '^') {
      ++at_;
    }
    if (peek() == ']') {
      return fail(
          "an empty class, or \"]\" first in a class, is read otherwise by "
          "each engine; write \"\\]\" for the character");
    }
    while (!end() && peek() != ']') {
      std::optional<char32_t> low;
      if (!classAtom(&low)) {
        return false;
      }
      if (peek() == '-' && peek(1) != ']' && at_ + 1 < p_.size()) {
        ++at_;  // -
        std::optional<char32_t> high;
        if (!classAtom(&high)) {
          return false;
        }
        if (!low || !high) {
          return fail(
              "a range from or to a class escape such as \\d; list the "
              "characters instead");
        }
        if (*high < *low) {
          return fail("a range out of order in a class");
        }
      }
    }
    if (end()) {
      return fail("an unterminated \"[\"");
    }
    ++at_;  // ]
    return true;
  }

  std::string_view p_;
  std::size_t at_ = 0;
  std::string error_;
  bool anchored_ = true;
};

// The constraints of one key rule that lint found well formed, for the
// checks across members.
struct Constraints {
  std::optional<long double> minimum, maximum, exclusiveMinimum,
      exclusiveMaximum, multipleOf;
  std::optional<long double> minLength, maxLength, minItems, maxItems;
  std::unique_ptr<RE2> pattern;
  // Code 3's multipleOf, as the exact decimal the checker divides by.
  std::optional<internal::decimal::Decimal> realMultipleOf;
};

class Linter {
 public:
  explicit Linter(LintOptions options) : options_(options) {}

  std::vector<RuleSetFinding> run(const Json::Value& ruleSet) {
    if (!ruleSet.isObject()) {
      error(ruleSet, "",
            "not an object; a rule set is {\"field\": {...}, \"has_one\": "
            "[...]}" +
                got(ruleSet));
      return std::move(findings_);
    }
    // Each member once, against the table of eight.
    for (auto it = ruleSet.begin(); it != ruleSet.end(); ++it) {
      const std::string name = it.name();
      // "$schema" points an editor at the rule-set format's own schema.
      if (name != kSchemaMember &&
          std::find(kRuleSetMembers.begin(), kRuleSetMembers.end(), name) ==
              kRuleSetMembers.end()) {
        const std::string_view suggestion = closest(
            name, kRuleSetMembers, [](std::string_view n) { return n; });
        if (std::find(kConstraintRuleSetMembers.begin(),
                      kConstraintRuleSetMembers.end(),
                      suggestion) != kConstraintRuleSetMembers.end()) {
          error(*it, member("", name),
                "did you mean " + std::string(suggestion) +
                    "? it is not enforced");
        } else {
          ignored(*it, member("", name),
                  "not a member the checker reads in a rule set", suggestion,
                  "");
        }
      }
    }
    const Json::Value* definitions = ruleSet.find(
        kDefinitions.data(), kDefinitions.data() + kDefinitions.size());
    if (definitions != nullptr && definitions->isObject()) {
      definitions_ = definitions;
      probe_[std::string(kDefinitions)] = *definitions;
    }
    lintDefinitions(ruleSet);
    lintRuleSetMembers(ruleSet, "", 1, nullptr);
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const RuleSetFinding& a, const RuleSetFinding& b) {
                       return a.offset < b.offset;
                     });
    return std::move(findings_);
  }

 private:
  void error(const Json::Value& at, std::string path, std::string message) {
    add(RuleSetFinding::Severity::Error, at, std::move(path),
        std::move(message));
  }
  void warning(const Json::Value& at, std::string path, std::string message) {
    add(RuleSetFinding::Severity::Warning, at, std::move(path),
        std::move(message));
  }
  void add(RuleSetFinding::Severity severity, const Json::Value& at,
           std::string path, std::string message) {
    if (severity == RuleSetFinding::Severity::Error) {
      ++errors_;
    }
    if (muted_) {
      return;  // said already where the member is written
    }
    // JsonCpp's reader records where each value starts and ends; a value
    // built in C++ has both at 0, and no parsed value is empty.
    const std::ptrdiff_t offset =
        at.getOffsetLimit() > at.getOffsetStart() ? at.getOffsetStart() : -1;
    findings_.push_back(
        {severity, std::move(path), std::move(message), offset});
  }

  void ignored(const Json::Value& at, std::string where,
               const std::string& reads, std::string_view suggestion,
               const std::string& consequence) {
    std::string what = "ignored: " + reads;
    if (!suggestion.empty()) {
      what += " (did you mean \"" + std::string(suggestion) + "\"?" +
              consequence + ")";
    }
    warning(at, std::move(where), what);
  }

  // Mutes the findings of what is being linted again, in a merged rule, for
  // as long as it lives: they were given where the member is written.
  class Mute {
   public:
    Mute(Linter& linter, bool mute) : linter_(linter), was_(linter.muted_) {
      linter_.muted_ = was_ || mute;
    }
    ~Mute() { linter_.muted_ = was_; }
    Mute(const Mute&) = delete;
    Mute& operator=(const Mute&) = delete;

   private:
    Linter& linter_;
    bool was_;
  };

  // Whether `name` came into a merged rule from a definition, not from the
  // rule as written (`own`; null when the rule is judged as written).
  static bool inherited(const Json::Value* own, const char* name) {
    return own != nullptr && !own->isMember(name);
  }

  // The members of a rule set: the outermost one at `depth` 1, or a key rule
  // that holds a nested one. `own` as in inherited().
  void lintRuleSetMembers(const Json::Value& holder, const std::string& path,
                          int depth, const Json::Value* own) {
    std::set<std::string> names;
    bool fieldsKnown = false;
    {
      const Mute mute(*this, inherited(own, "field"));
      fieldsKnown =
          lintFields(holder, path, depth, &names, !inherited(own, "field"));
    }
    // The keys the rule set knows: under "field", or named in a group.
    std::set<std::string> known = names;
    {
      const Mute mute(*this, inherited(own, "has_one"));
      lintGroups(holder, path, fieldsKnown, names, &known);
    }
    bool closed = false;
    if (holder.isMember("additionalProperties")) {
      const Mute mute(*this, inherited(own, "additionalProperties"));
      const Json::Value& additional = holder["additionalProperties"];
      if (!additional.isBool()) {
        error(additional, member(path, "additionalProperties"),
              "not true or false" + got(additional));
      }
      closed = additional.isBool() && !additional.asBool();
    }
    {
      const Mute mute(*this, inherited(own, "minProperties") &&
                                 inherited(own, "maxProperties"));
      lintKeyCounts(holder, path);
    }
    // A name the rule set does not know is refused under
    // "additionalProperties": false; otherwise it is only unusual.
    const KnownKeys keys{fieldsKnown, closed, known};
    {
      const Mute mute(*this, inherited(own, "dependentRequired"));
      lintDependencies(holder, path, keys);
    }
    {
      const Mute mute(*this, inherited(own, "at_most_one"));
      lintExclusiveGroups(holder, path, keys);
    }
  }

  void checkName(const Json::Value& at, const std::string& path,
                 const std::string& name) {
    if (!internal::utf8text::isValid(name)) {
      error(at, path,
            "the name is not valid UTF-8, which the checker and a JSON "
            "Schema validator read differently (each bad byte is shown as "
            "U+FFFD)");
    }
  }

  // Returns whether "field" is an object, so its key names can be trusted.
  // Its key rules are linted when `rules` (a "field" a merged rule took from
  // a definition was linted there, and the names are all that is needed).
  bool lintFields(const Json::Value& holder, const std::string& path, int depth,
                  std::set<std::string>* names, bool rules) {
    if (!holder.isMember("field")) {
      return true;
    }
    const Json::Value& fields = holder["field"];
    const std::string fieldPath = member(path, "field");
    if (!fields.isObject()) {
      error(fields, fieldPath, "not an object of key rules" + got(fields));
      return false;
    }
    // Each key rule once: linear in the rule set (n log n for the names).
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string key = it.name();
      names->insert(key);
      if (!rules) {
        continue;
      }
      const std::string keyPath = member(fieldPath, key);
      checkName(*it, keyPath, key);
      lintKeyRule(*it, keyPath, depth, false);
    }
    return true;
  }

  // The top rule set's "definitions": each a key rule, linted once, whether
  // or not a key refers to it, and at depth 1 (where it is used, the keys
  // of its nested rule sets are judged afresh, up to the nesting limit).
  void lintDefinitions(const Json::Value& ruleSet) {
    if (!ruleSet.isMember(std::string(kDefinitions))) {
      return;
    }
    const Json::Value& definitions = ruleSet[std::string(kDefinitions)];
    const std::string path(kDefinitions);
    if (!definitions.isObject()) {
      error(definitions, path,
            "not an object of key rules, by name" + got(definitions));
      return;
    }
    // Each definition once; a ref chain costs at most kMaxChain lookups.
    for (auto it = definitions.begin(); it != definitions.end(); ++it) {
      const std::string where = member(path, it.name());
      checkName(*it, where, it.name());
      if (!it->isObject()) {
        error(*it, where,
              "not an object; a definition is a key rule, such as "
              "{\"type\": 3, \"minimum\": 0}" +
                  got(*it));
        continue;
      }
      lintKeyRule(*it, where, 1, true);
    }
  }

  // A key rule, or a definition (`definition`: its "type" may come from the
  // key rules that refer to it).
  void lintKeyRule(const Json::Value& rule, const std::string& path, int depth,
                   bool definition) {
    if (!rule.isObject()) {
      error(rule, path,
            "not an object; a key rule is {\"type\": CODE, \"necessary\": "
            "true or false}" +
                got(rule));
      return;
    }
    if (!rule.isMember("ref")) {
      lintRule(rule, nullptr, path, depth, definition);
      return;
    }
    Json::Value merged;
    if (resolveRef(rule, path, merged)) {
      // A finding about the merged rule points at the rule as written, and
      // one about a member from a definition at the "ref" that brought it.
      merged.setOffsetStart(rule.getOffsetStart());
      merged.setOffsetLimit(rule.getOffsetLimit());
      const Json::Value& ref = rule["ref"];
      // Each member of the merged rule once.
      for (auto it = merged.begin(); it != merged.end(); ++it) {
        if (!rule.isMember(it.name())) {
          it->setOffsetStart(ref.getOffsetStart());
          it->setOffsetLimit(ref.getOffsetLimit());
        }
      }
      lintRule(merged, &rule, path, depth, definition);
    } else {
      // The reference is broken (said above): the members as written, with
      // no "type" required, since it may be the definition's.
      lintRule(rule, nullptr, path, depth, true);
    }
  }

  // "ref" of a key rule or definition: true when its chain resolves, the
  // merged rule in `merged`. A fault is given at the first rule of the chain
  // that holds it: a name that is no definition, or a chain that comes back
  // to this rule (a cycle through nested rule sets is a tree, and never
  // seen here: only "ref" links are followed).
  bool resolveRef(const Json::Value& rule, const std::string& path,
                  Json::Value& merged) {
    const Json::Value& ref = rule["ref"];
    const std::string where = member(path, "ref");
    if (!ref.isString()) {
      error(ref, where, "not the name of a definition" + got(ref));
      return false;
    }
    const Json::Value* target = definition(ref.asString());
    if (target == nullptr) {
      std::string message = "refers to no definition";
      if (definitions_ == nullptr) {
        message += "; the rule set has no \"definitions\"";
      } else if (suggestionsLeft_ > 0) {
        // Each suggestion compares the name with every definition's: only
        // the first few are made, so that the lint stays linear.
        --suggestionsLeft_;
        const std::vector<std::string> names = definitions_->getMemberNames();
        const std::string_view suggestion =
            closest(ref.asString(), names,
                    [](const std::string& n) -> std::string_view { return n; });
        if (!suggestion.empty()) {
          message += " (did you mean \"" +
                     internal::utf8text::sanitized(suggestion) + "\"?)";
        }
      }
      error(ref, where, message);
      return false;
    }
    if (!target->isObject()) {
      error(ref, where, "refers to a definition that is not a key rule");
      return false;
    }
    if (internal::refs::resolve(rule, definitions_, merged) ==
        internal::refs::Status::Merged) {
      return true;
    }
    // The chain breaks past its first link. At most kMaxChain + 1 links,
    // each compared with those before: constant per rule.
    std::vector<const Json::Value*> chain{&rule};
    for (const Json::Value* at = target; at != nullptr;) {
      if (at == &rule) {
        error(ref, where,
              "a cycle: the refs come back to this rule without a nested "
              "rule set between; the checker refuses it as a broken rule");
        return false;
      }
      if (std::find(chain.begin(), chain.end(), at) != chain.end()) {
        return false;  // a cycle further on, given at its own definitions
      }
      if (static_cast<int>(chain.size()) > internal::refs::kMaxChain) {
        error(ref, where,
              "a chain of more than " +
                  std::to_string(internal::refs::kMaxChain) +
                  " refs; the checker refuses it as a broken rule");
        return false;
      }
      chain.push_back(at);
      const Json::Value& next = (*at)["ref"];
      at = next.isString() ? definition(next.asString()) : nullptr;
      if (at != nullptr && !at->isObject()) {
        at = nullptr;  // given at the definition that refers to it
      }
    }
    return false;
  }

  // The definition named, or null.
  const Json::Value* definition(const std::string& name) const {
    if (definitions_ == nullptr) {
      return nullptr;
    }
    return definitions_->find(name.data(), name.data() + name.size());
  }

  // One key rule: `rule` is judged; when it was merged from a "ref", `own`
  // is the rule as written, and what came from a definition is linted only
  // where it meets the rule's own members (the rest was said at the
  // definition).
  void lintRule(const Json::Value& rule, const Json::Value* own,
                const std::string& path, int depth, bool typeOptional) {
    const std::size_t errorsBefore = errors_;
    // A merged rule that adds nothing to judge but annotations says nothing
    // its definition did not.
    bool adds = own == nullptr;
    if (own != nullptr) {
      for (auto it = own->begin(); it != own->end(); ++it) {
        const std::string name = it.name();
        adds = adds ||
               (name != "ref" && name != "necessary" && name != "description" &&
                name != "nullable" && name != "default" && name != "message");
      }
    }
    const bool typeInherited = inherited(own, "type");
    std::optional<int> code;
    if (!rule.isMember("type")) {
      if (!typeOptional) {
        error(rule, member(path, "type"),
              "missing; the key is refused whenever it is present");
      }
    } else {
      const Mute mute(*this, typeInherited);
      code = lintTypeCode(rule["type"], member(path, "type"),
                          rule["numeral"] == Json::Value(true));
    }
    Constraints constraints;
    bool nested = false;
    // Each member once, against the table.
    for (auto it = rule.begin(); it != rule.end(); ++it) {
      const std::string name = it.name();
      const std::string where = member(path, name);
      const bool memberInherited = inherited(own, name.c_str());
      // Whether the member applies is new where the code is the rule's own.
      const Mute mute(*this, memberInherited && typeInherited);
      if (name == kDefinitions) {
        const Mute muteValue(*this, memberInherited);
        ignored(*it, where, "only the top rule set's \"definitions\" are read",
                "", "");
        continue;
      }
      const KeyRuleMember* known = keyRuleMember(name);
      if (known == nullptr) {
        const Mute muteValue(*this, memberInherited);
        unknownMember(rule, *it, where, name);
        continue;
      }
      if (code && !holds(known->codes, *code)) {
        error(*it, where,
              "does not apply to code " + std::to_string(*code) +
                  "; it applies to " + known->codesText);
        continue;
      }
      nested = nested || known->codes == kNestedCodes;
      const Mute muteValue(*this, memberInherited);
      lintConstraint(name, *it, where, code, constraints);
    }
    {
      const Mute mute(*this, !adds);
      if (constraints.pattern && !rule.isMember("maxLength")) {
        warning(rule["pattern"], member(path, "pattern"),
                "without \"maxLength\" on the key: matching costs time in "
                "proportion to the value's length, which then only the size "
                "of the request bounds");
      }
      if (code) {
        lintRanges(rule, path, *code, constraints);
        lintEnumMembers(rule, path, *code, constraints, inherited(own, "enum"));
      }
    }
    if (rule.isMember("necessary") && !rule["necessary"].isBool()) {
      const Mute mute(*this, inherited(own, "necessary"));
      const Json::Value& necessary = rule["necessary"];
      error(necessary, member(path, "necessary"),
            "not true or false" + got(necessary));
    }
    if (nested) {
      if (depth + 1 > kMaxDepth) {
        error(rule, path,
              "a rule set nested deeper than " + std::to_string(kMaxDepth) +
                  "; the checker refuses it as a broken rule");
      } else {
        lintRuleSetMembers(rule, path, depth + 1, own);
      }
    }
    if (rule.isMember("default")) {
      const Mute mute(*this, inherited(own, "default") &&
                                 inherited(own, "necessary") && !adds);
      lintDefault(rule, path, code.has_value() && errors_ == errorsBefore);
    }
  }

  // "default": judged by the checker itself against its own key rule, so
  // that the lint and the check never differ; only once the rule is sound
  // (`sound`), since a broken rule refuses every value.
  void lintDefault(const Json::Value& rule, const std::string& path,
                   bool sound) {
    const Json::Value& value = rule["default"];
    const std::string where = member(path, "default");
    if (rule["necessary"] == Json::Value(true)) {
      warning(value, where,
              "never used: the key is necessary, so a request without it "
              "is refused before a default could fill it");
    }
    if (!sound) {
      return;
    }
    // The probe holds the definitions once; each default adds its own key
    // rule (a copy of that rule, nested rule sets included).
    probe_["field"]["k"] = rule;
    Json::Value params(Json::objectValue);
    params["k"] = value;
    CheckReport report;
    bool passes = true;
    try {
      passes = ParameterChecker::check(std::move(params), probe_, report,
                                       CheckOptions(false, false));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return;  // a rule the checker cannot read, found above
    }
    if (passes || report.serverFault() || report.failures.empty()) {
      return;
    }
    error(value, where,
          std::string("refused by its own key rule (") +
              report.failures.front().codeName() +
              "): a request given the default would fail the check");
  }

  void unknownMember(const Json::Value& rule, const Json::Value& value,
                     const std::string& where, const std::string& name) {
    const std::string_view suggestion = closest(
        name, kKeyRuleMembers, [](const KeyRuleMember& m) { return m.name; });
    if (suggestion.empty() || suggestion == "type" ||
        suggestion == "necessary" || suggestion == "message") {
      // The checker has always ignored these members quietly, and a
      // service may start on the warning, as it always could; a misspelt
      // "message" leaves the library's words, which are true all the same.
      ignored(value, where, "not a member the checker reads in a key rule",
              suggestion,
              suggestion == "necessary" && !rule.isMember("necessary")
                  ? " as written, the key is optional"
              : suggestion == "message" && !rule.isMember("message")
                  ? " as written, a client reads the library's words"
                  : "");
    } else {
      // A constraint that looks enforced and is not.
      error(value, where,
            "did you mean " + std::string(suggestion) + "? it is not enforced");
    }
  }

  // The checker reads the code with asInt(), which throws on a string and
  // truncates a real. A whole real such as 3.0 reads as the code it spells
  // (and a JSON Schema cannot tell it from 3), so it is only a warning.
  // Returns the code when it is one.
  // `numeral`: the rule has "numeral": true, so code 3 passes a query's
  // number text.
  std::optional<int> lintTypeCode(const Json::Value& type,
                                  const std::string& path, bool numeral) {
    std::optional<int> code;
    switch (type.type()) {
      case Json::intValue:
        if (!isTypeCode(type.asLargestInt())) {
          error(type, path, "not one of 1 to 13 and 15" + got(type));
        } else {
          code = static_cast<int>(type.asLargestInt());
        }
        break;
      case Json::uintValue:
        if (type.asLargestUInt() > kLargestCode ||
            !isTypeCode(static_cast<Json::LargestInt>(type.asLargestUInt()))) {
          error(type, path, "not one of 1 to 13 and 15" + got(type));
        } else {
          code = static_cast<int>(type.asLargestUInt());
        }
        break;
      case Json::realValue: {
        const double value = type.asDouble();
        if (!std::isfinite(value) || std::floor(value) != value) {
          error(type, path, "not an integer" + got(type));
        } else if (value < 1 || value > kLargestCode ||
                   !isTypeCode(static_cast<Json::LargestInt>(value))) {
          error(type, path, "not one of 1 to 13 and 15" + got(type));
        } else {
          code = static_cast<int>(value);
          warning(type, path,
                  "a real; the checker reads it as " + std::to_string(*code) +
                      " (write " + std::to_string(*code) + ")");
        }
        break;
      }
      default:
        error(type, path, "not an integer" + got(type));
        break;
    }
    if (code && options_.query && !holds(kQueryCodes, *code) &&
        !(*code == 3 && numeral)) {
      warning(type, path,
              "code " + std::to_string(*code) +
                  " never passes in a query, whose values are strings; " +
                  queryAdvice(*code));
    }
    return code;
  }

  // A member the table knows, applying to `code` (or to a code not known).
  void lintConstraint(const std::string& name, const Json::Value& value,
                      const std::string& where, std::optional<int> code,
                      Constraints& constraints) {
    if (name == "minimum" || name == "maximum" || name == "exclusiveMinimum" ||
        name == "exclusiveMaximum") {
      const std::optional<long double> bound = number(value);
      if (!bound) {
        error(value, where, "not a finite number" + got(value));
      } else {
        if (code && holds(kIntegerCodes, *code) && !isWhole(*bound)) {
          // The values are whole: the bound means the integer next to it
          // on the side it lets through, strict or not.
          const bool lower = name == "minimum" || name == "exclusiveMinimum";
          warning(
              value, where,
              "a fraction, while code " + std::to_string(*code) +
                  " holds only integers: it means \"" +
                  (lower ? "minimum" : "maximum") + "\": " +
                  wholeText(lower ? std::ceil(*bound) : std::floor(*bound)) +
                  got(value));
        }
        (name == "minimum"            ? constraints.minimum
         : name == "maximum"          ? constraints.maximum
         : name == "exclusiveMinimum" ? constraints.exclusiveMinimum
                                      : constraints.exclusiveMaximum) = bound;
      }
    } else if (name == "multipleOf" && code == 3) {
      // Exact decimal arithmetic: any positive number divides.
      const std::optional<long double> divisor = number(value);
      if (!divisor || *divisor <= 0) {
        error(value, where, "not a positive number" + got(value));
      } else {
        constraints.realMultipleOf = internal::decimal::fromNumber(value);
      }
    } else if (name == "multipleOf") {
      const std::optional<long double> divisor = number(value);
      if (!divisor || !isWhole(*divisor) || *divisor < 1 ||
          *divisor > kUInt64Max) {
        error(value, where,
              "not a positive integer up to 18446744073709551615" + got(value));
      } else {
        constraints.multipleOf = divisor;
      }
    } else if (name == "minLength" || name == "maxLength" ||
               name == "minItems" || name == "maxItems") {
      const std::optional<long double> count = number(value);
      if (!count || !isWhole(*count) || *count < 0 || *count > kUInt32Max) {
        error(value, where, "not an integer from 0 to 4294967295" + got(value));
      } else {
        (name == "minLength"   ? constraints.minLength
         : name == "maxLength" ? constraints.maxLength
         : name == "minItems"  ? constraints.minItems
                               : constraints.maxItems) = count;
      }
    } else if (name == "pattern") {
      constraints.pattern = lintPattern(value, where);
    } else if (name == "enum") {
      if (!value.isArray()) {
        error(value, where, "not an array of values" + got(value));
      } else if (value.empty()) {
        error(value, where, "empty; no value can pass");
      }
    } else if (name == "uniqueItems" || name == "numeral" ||
               name == "nullable") {
      if (!value.isBool()) {
        error(value, where, "not true or false" + got(value));
      }
    } else if (name == "format") {
      lintFormat(value, where);
    } else if (name == "description") {
      if (!value.isString()) {
        error(value, where, "not a string" + got(value));
      } else if (!internal::utf8text::isValid(value.asString())) {
        error(value, where, "not valid UTF-8");
      }
    } else if (name == "message") {
      lintMessage(value, where);
    }
    // "type", "necessary" and "default" are read by lintRule, "ref" by
    // resolveRef, the rule-set members by lintRuleSetMembers.
  }

  // The rule's own words for a client: a UTF-8 string whose placeholders a
  // record fills. A name no record has is filled with nothing, which is
  // only a warning: the client still reads the rest. Scans the text once,
  // as the renderer does (a "{" with no "}" after it is text), with a set
  // lookup per placeholder: n log n in the text at worst.
  void lintMessage(const Json::Value& value, const std::string& where) {
    if (!value.isString()) {
      error(value, where,
            "not a string; the library's words are shown" + got(value));
      return;
    }
    const std::string owned = value.asString();
    const std::string_view text = owned;
    if (!internal::utf8text::isValid(text)) {
      error(value, where, "not valid UTF-8");
      return;
    }
    std::set<std::string_view> named;  // each unknown name warned of once
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t open = text.find('{', at);
      const std::size_t close = open == std::string_view::npos
                                    ? std::string_view::npos
                                    : text.find('}', open);
      if (close == std::string_view::npos) {
        break;
      }
      const std::string_view name = text.substr(open + 1, close - open - 1);
      at = close + 1;
      if (internal::words::isPlaceholder(name) || !named.insert(name).second) {
        continue;
      }
      constexpr std::size_t kShownName = 32;
      const std::string_view shown =
          internal::utf8text::prefix(name, kShownName);
      warning(value, where,
              "{" + std::string(shown) +
                  (shown.size() < name.size() ? "...}" : "}") +
                  " is no placeholder, so the message leaves it out: a "
                  "placeholder is {key} or a name of the record's params, "
                  "such as {minimum}");
    }
  }

  void lintFormat(const Json::Value& value, const std::string& where) {
    if (!value.isString()) {
      error(value, where, "not the name of a format" + got(value));
      return;
    }
    const std::string name = value.asString();
    if (internal::formats::formatNamed(name)) {
      return;
    }
    std::string message = "not one of";
    const char* separator = " ";
    for (const internal::formats::Format format :
         internal::formats::kAllFormats) {
      message += separator;
      message += internal::formats::formatName(format);
      separator = ", ";
    }
    message += got(value);
    const std::string_view suggestion = closest(
        name, internal::formats::kAllFormats, [](internal::formats::Format f) {
          return std::string_view(internal::formats::formatName(f));
        });
    if (!suggestion.empty()) {
      message += "; did you mean \"" + std::string(suggestion) + "\"?";
    }
    error(value, where, message);
  }

  std::unique_ptr<RE2> lintPattern(const Json::Value& value,
                                   const std::string& where) {
    if (!value.isString()) {
      error(value, where, "not a string" + got(value));
      return nullptr;
    }
    const std::string pattern = value.asString();
    if (!internal::utf8text::isValid(pattern)) {
      error(value, where, "not valid UTF-8");
      return nullptr;
    }
    bool anchored = false;
    const std::string outside = PatternSyntax(pattern).check(&anchored);
    if (!outside.empty()) {
      error(value, where, outside);
      return nullptr;
    }
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kPatternMaxMem);
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_never_capture(true);
    auto compiled = std::make_unique<RE2>(pattern, options);
    if (!compiled->ok()) {
      error(value, where,
            "refused by RE2: " +
                internal::utf8text::sanitized(compiled->error()));
      return nullptr;
    }
    // Past the limit a search may cost that many steps per byte of a value;
    // the checker refuses such a pattern as a broken rule.
    if (compiled->ProgramSize() > internal::rulevalues::kMaxPatternProgram) {
      error(value, where,
            "compiles to " + std::to_string(compiled->ProgramSize()) +
                " instructions, more than " +
                std::to_string(internal::rulevalues::kMaxPatternProgram) +
                ": matching could cost as much for each byte of a value; "
                "the checker refuses it as a broken rule");
      return nullptr;
    }
    if (!anchored) {
      warning(value, where,
              "not anchored: it passes any string that holds a match; "
              "write ^...$ to match the whole string");
    }
    return compiled;
  }

  // Ranges no value can meet, across members, once each member is sound.
  void lintRanges(const Json::Value& rule, const std::string& path, int code,
                  const Constraints& c) {
    // The stronger of each pair of bounds; strict wins a tie.
    struct Bound {
      const char* name = nullptr;
      long double value = 0;
      bool strict = false;
    };
    Bound low;
    Bound high;
    if (c.minimum) {
      low = {"minimum", *c.minimum, false};
    }
    if (c.exclusiveMinimum &&
        (low.name == nullptr || *c.exclusiveMinimum >= low.value)) {
      low = {"exclusiveMinimum", *c.exclusiveMinimum, true};
    }
    if (c.maximum) {
      high = {"maximum", *c.maximum, false};
    }
    if (c.exclusiveMaximum &&
        (high.name == nullptr || *c.exclusiveMaximum <= high.value)) {
      high = {"exclusiveMaximum", *c.exclusiveMaximum, true};
    }
    const bool integers = holds(kIntegerCodes, code);
    // The values pass from `least` (or above it, when `fromAbove`) to
    // `greatest` (or below it, when `fromBelow`). The values of an integer
    // code are whole, so its bounds become the whole numbers that mean the
    // same: compared, never stepped by one, since near 1e20 a long double
    // holds no neighbour of a bound.
    long double least = low.name == nullptr ? -HUGE_VALL : low.value;
    long double greatest = high.name == nullptr ? HUGE_VALL : high.value;
    const bool fromAbove = low.strict;
    const bool fromBelow = high.strict;
    if (integers) {
      least = fromAbove ? std::floor(least) : std::ceil(least);
      greatest = fromBelow ? std::ceil(greatest) : std::floor(greatest);
    }
    bool empty = false;
    if (!integers || !(fromAbove && fromBelow)) {
      empty =
          fromAbove || fromBelow ? !(least < greatest) : !(least <= greatest);
    } else {
      // Some integer strictly between: two apart at least (the difference
      // rounds to 2 or more exactly when it is).
      empty = !(greatest - least >= 2);
    }
    if (low.name != nullptr && high.name != nullptr && empty) {
      error(rule[low.name], member(path, low.name),
            std::string("no value can pass between \"") + low.name +
                "\" and \"" + high.name + "\"");
    } else if (low.name != nullptr || high.name != nullptr) {
      const Domain domain = numberDomain(code);
      const bool aboveDomain =
          fromAbove ? least >= domain.high : least > domain.high;
      const bool belowDomain =
          fromBelow ? greatest <= domain.low : greatest < domain.low;
      const char* outside = low.name != nullptr && aboveDomain    ? low.name
                            : high.name != nullptr && belowDomain ? high.name
                                                                  : nullptr;
      if (outside != nullptr) {
        error(rule[outside], member(path, outside),
              "outside what code " + std::to_string(code) + " can hold (" +
                  domain.text + "); no value can pass");
      }
    }
    if (c.minLength && c.maxLength && *c.minLength > *c.maxLength) {
      error(rule["minLength"], member(path, "minLength"),
            "greater than \"maxLength\"; no string can pass");
    }
    if (c.minItems && c.maxItems && *c.minItems > *c.maxItems) {
      error(rule["minItems"], member(path, "minItems"),
            "greater than \"maxItems\"; no array can pass");
    }
    if (c.minItems && *c.minItems >= 2 && holds(kValueOrListCodes, code)) {
      warning(rule["minItems"], member(path, "minItems"),
              "counts only an array: a single value passes, while an array "
              "of fewer elements is refused");
    }
  }

  // The first bound or multipleOf a digit-string member fails, by its exact
  // decimal value as the checker compares it, or nullptr.
  static const char* failedDigitConstraint(const std::string& digits,
                                           const Json::Value& rule,
                                           const Constraints& c) {
    using internal::rulevalues::compareDigits;
    if (c.minimum && compareDigits(digits, rule["minimum"]) < 0) {
      return "minimum";
    }
    if (c.exclusiveMinimum &&
        compareDigits(digits, rule["exclusiveMinimum"]) <= 0) {
      return "exclusiveMinimum";
    }
    if (c.maximum && compareDigits(digits, rule["maximum"]) > 0) {
      return "maximum";
    }
    if (c.exclusiveMaximum &&
        compareDigits(digits, rule["exclusiveMaximum"]) >= 0) {
      return "exclusiveMaximum";
    }
    if (c.multipleOf &&
        !internal::rulevalues::digitsMultiple(
            digits, static_cast<std::uint64_t>(*c.multipleOf))) {
      return "multipleOf";
    }
    return nullptr;
  }

  // The first constraint an enum member fails, or nullptr.
  static const char* failedConstraint(const Json::Value& value,
                                      const Constraints& c) {
    if (const std::optional<long double> x = number(value)) {
      if (c.minimum && *x < *c.minimum) {
        return "minimum";
      }
      if (c.exclusiveMinimum && *x <= *c.exclusiveMinimum) {
        return "exclusiveMinimum";
      }
      if (c.maximum && *x > *c.maximum) {
        return "maximum";
      }
      if (c.exclusiveMaximum && *x >= *c.exclusiveMaximum) {
        return "exclusiveMaximum";
      }
      if (c.multipleOf && std::fmod(*x, *c.multipleOf) != 0) {
        return "multipleOf";
      }
      if (c.realMultipleOf) {
        const std::optional<internal::decimal::Decimal> exact =
            internal::decimal::fromNumber(value);
        if (exact &&
            !internal::decimal::isMultiple(*exact, *c.realMultipleOf)) {
          return "multipleOf";
        }
      }
      return nullptr;
    }
    const std::string text = value.asString();
    const auto length =
        static_cast<long double>(internal::utf8text::codePoints(text));
    if (c.minLength && length < *c.minLength) {
      return "minLength";
    }
    if (c.maxLength && length > *c.maxLength) {
      return "maxLength";
    }
    if (c.pattern && !RE2::PartialMatch(text, *c.pattern)) {
      return "pattern";
    }
    return nullptr;
  }

  // `inheritedEnum`: the enum came from a definition, where its members are
  // written; a finding names the member by its index under this rule's
  // "enum", which the rule itself does not write.
  void lintEnumMembers(const Json::Value& rule, const std::string& path,
                       int code, const Constraints& c, bool inheritedEnum) {
    const Json::Value& members = rule["enum"];
    if (!rule.isMember("enum") || !members.isArray() ||
        !holds(kEnumCodes, code)) {
      return;
    }
    const std::string enumPath = member(path, "enum");
    const bool strings = holds(kStringCodes, code);
    const Domain domain = numberDomain(code);
    std::set<long double> numbers;
    std::set<std::string> texts;
    // Code 15: the decimal values of the non-negative number members and of
    // the digit-string members, which the checker compares by value alike,
    // so that "0042", "42" and 42 are one member given three times.
    std::set<std::string> wholeValues;
    // Each member once: n log n in the members.
    for (Json::ArrayIndex i = 0; i < members.size(); ++i) {
      const Json::Value& value = members[i];
      const std::string where = inheritedEnum ? enumPath : element(enumPath, i);
      bool rightKind = false;
      bool fresh = false;
      const char* failed = nullptr;
      if (strings) {
        if (value.isString() &&
            !internal::utf8text::isValid(value.asString())) {
          error(value, where, "not valid UTF-8");
          continue;
        }
        rightKind = value.isString();
        fresh = rightKind && texts.insert(value.asString()).second;
        failed = fresh ? failedConstraint(value, c) : nullptr;
      } else if (const std::optional<long double> x = number(value)) {
        rightKind =
            (code == 3 || isWhole(*x)) && *x >= domain.low && *x <= domain.high;
        fresh = rightKind && numbers.insert(*x).second;
        if (fresh && code == 15 && *x >= 0) {
          // An integer's own digits where JsonCpp holds it exactly.
          fresh =
              wholeValues
                  .insert(value.isUInt64() ? std::to_string(value.asUInt64())
                                           : wholeText(*x))
                  .second;
        }
        failed = fresh ? failedConstraint(value, c) : nullptr;
      } else if (code == 15 && isDigitString(value)) {
        rightKind = true;
        fresh = wholeValues.insert(significantDigits(value.asString())).second;
        failed =
            fresh ? failedDigitConstraint(value.asString(), rule, c) : nullptr;
      }
      if (!rightKind) {
        error(value, where,
              "code " + std::to_string(code) + " takes only " + enumKind(code) +
                  got(value));
      } else if (!fresh) {
        error(value, where,
              "equal to an earlier member; each member must differ");
      } else if (failed != nullptr) {
        warning(value, where,
                std::string("never passes: it fails \"") + failed + "\"");
      }
    }
  }

  // Each group of the groups of names under `member_` ("has_one",
  // "at_most_one"), given to `each` with its path, once the list and the
  // group are arrays: linear in the groups.
  template <class Each>
  void forEachGroup(const Json::Value& holder, const std::string& path,
                    const char* member_, const Each& each) {
    if (!holder.isMember(member_)) {
      return;
    }
    const Json::Value& groups = holder[member_];
    const std::string groupsPath = member(path, member_);
    if (!groups.isArray()) {
      error(groups, groupsPath, "not an array of groups" + got(groups));
      return;
    }
    for (Json::ArrayIndex i = 0; i < groups.size(); ++i) {
      const Json::Value& group = groups[i];
      const std::string groupPath = element(groupsPath, i);
      if (!group.isArray()) {
        error(group, groupPath, "not an array of names" + got(group));
        continue;
      }
      each(group, groupPath);
    }
  }

  // `known` gains the names of the groups.
  void lintGroups(const Json::Value& holder, const std::string& path,
                  bool fieldsKnown, const std::set<std::string>& names,
                  std::set<std::string>* known) {
    // Each name of each group once: n log n in the names.
    forEachGroup(
        holder, path, "has_one",
        [&](const Json::Value& group, const std::string& groupPath) {
          if (group.empty()) {
            error(group, groupPath,
                  "empty; a group with no names always fails");
            return;
          }
          for (Json::ArrayIndex j = 0; j < group.size(); ++j) {
            const Json::Value& name = group[j];
            if (!name.isString()) {
              error(name, element(groupPath, j), "not a string" + got(name));
              continue;
            }
            checkName(name, element(groupPath, j), name.asString());
            known->insert(name.asString());
            if (fieldsKnown && names.count(name.asString()) == 0) {
              warning(name, element(groupPath, j),
                      "no \"field\" rule mentions " + quoted(name.asString()));
            }
          }
        });
  }

  // What a rule set knows of its keys, for the names its dependencies and
  // exclusive groups give.
  struct KnownKeys {
    bool trusted;  // "field" is an object, so `names` is complete
    bool closed;   // "additionalProperties": false
    const std::set<std::string>& names;  // under "field" or in a has_one group
  };

  // "minProperties" and "maxProperties": counts of the object's keys.
  void lintKeyCounts(const Json::Value& holder, const std::string& path) {
    std::optional<long double> counts[2];
    const char* const names[2] = {"minProperties", "maxProperties"};
    for (int i = 0; i < 2; ++i) {
      if (!holder.isMember(names[i])) {
        continue;
      }
      const Json::Value& value = holder[names[i]];
      const std::optional<long double> count = number(value);
      if (!count || !isWhole(*count) || *count < 0 || *count > kUInt64Max) {
        error(value, member(path, names[i]),
              "not an integer from 0 to 18446744073709551615" + got(value));
      } else {
        counts[i] = count;
      }
    }
    if (counts[0] && counts[1] && *counts[0] > *counts[1]) {
      error(holder["minProperties"], member(path, "minProperties"),
            "greater than \"maxProperties\"; no object can pass");
    }
  }

  // Names of keys, as "dependentRequired" and "at_most_one" give them: each
  // a string, and one the rule set knows when it refuses the others.
  void lintNames(const Json::Value& names, const std::string& path,
                 const KnownKeys& keys) {
    // Each name once: n log k for k known keys.
    for (Json::ArrayIndex j = 0; j < names.size(); ++j) {
      lintName(names[j], names[j], element(path, j), keys);
    }
  }

  // `at`: where the name is written (a member name has no position of its
  // own; its value's is used).
  void lintName(const Json::Value& name, const Json::Value& at,
                const std::string& where, const KnownKeys& keys) {
    if (!name.isString()) {
      error(at, where, "not a string" + got(name));
      return;
    }
    checkName(at, where, name.asString());
    if (!keys.trusted || keys.names.count(name.asString()) != 0) {
      return;
    }
    if (keys.closed) {
      error(at, where,
            "names a key the rule set does not know, which "
            "\"additionalProperties\": false refuses whenever it is present");
    } else {
      warning(at, where,
              "neither \"field\" nor \"has_one\" mentions " +
                  quoted(name.asString()));
    }
  }

  // "dependentRequired": {"currency": ["price"]}.
  void lintDependencies(const Json::Value& holder, const std::string& path,
                        const KnownKeys& keys) {
    if (!holder.isMember("dependentRequired")) {
      return;
    }
    const Json::Value& dependencies = holder["dependentRequired"];
    const std::string where = member(path, "dependentRequired");
    if (!dependencies.isObject()) {
      error(dependencies, where,
            "not an object of arrays of names, such as {\"currency\": "
            "[\"price\"]}" +
                got(dependencies));
      return;
    }
    // Each member, then each name it needs: linear in the names.
    for (auto it = dependencies.begin(); it != dependencies.end(); ++it) {
      const std::string memberPath = member(where, it.name());
      lintName(Json::Value(it.name()), *it, memberPath, keys);
      if (!it->isArray()) {
        error(*it, memberPath, "not an array of names" + got(*it));
        continue;
      }
      lintNames(*it, memberPath, keys);
    }
  }

  // "at_most_one": groups of names as "has_one" writes them.
  void lintExclusiveGroups(const Json::Value& holder, const std::string& path,
                           const KnownKeys& keys) {
    // Each group, then each of its names: linear in the names.
    forEachGroup(holder, path, "at_most_one",
                 [&](const Json::Value& group, const std::string& groupPath) {
                   if (group.size() < 2) {
                     warning(group, groupPath,
                             "fewer than two names; the group can never fail");
                   }
                   lintNames(group, groupPath, keys);
                 });
  }

  LintOptions options_;
  std::vector<RuleSetFinding> findings_;
  // The top rule set's "definitions" when it is an object, else null.
  const Json::Value* definitions_ = nullptr;
  // The rule set a default is checked against: the definitions, and the
  // default's key rule as "k".
  Json::Value probe_{Json::objectValue};
  // Findings are dropped while set (see Mute); errors are counted still.
  bool muted_ = false;
  std::size_t errors_ = 0;
  // How many unknown refs may still get a did-you-mean.
  int suggestionsLeft_ = 16;
};

}  // namespace

std::vector<RuleSetFinding> lintRuleSet(const Json::Value& ruleSet) {
  return Linter(LintOptions{}).run(ruleSet);
}

std::vector<RuleSetFinding> lintRuleSet(const Json::Value& ruleSet,
                                        LintOptions options) {
  return Linter(options).run(ruleSet);
}

}  // namespace paramcheck
