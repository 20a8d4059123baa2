#include "parameterchecker/ruleset.h"

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parameterchecker/internal/prepared.h"
#include "parameterchecker/internal/refs.h"

namespace paramcheck {

namespace {

// JsonCpp's reader throws beyond 1000 levels, and the lint and the checker
// recurse into values: a text is refused well before either matters, and far
// above what 32 nested rule sets need.
constexpr std::size_t kMaxDepth = 256;

// Names given twice reported in one text; more only repeat the point.
constexpr std::size_t kReportedDuplicates = 32;

bool hasError(const std::vector<RuleSetFinding>& findings) {
  return std::any_of(
      findings.begin(), findings.end(), [](const RuleSetFinding& finding) {
        return finding.severity == RuleSetFinding::Severity::Error;
      });
}

void report(std::vector<RuleSetFinding>&& found,
            std::vector<RuleSetFinding>* findings) {
  if (findings != nullptr) {
    findings->insert(findings->end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
  }
}

RuleSet::Position positionIn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t lines =
      static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lastBreak = before.rfind('\n');
  const std::size_t lineStart =
      lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
  return {lines + 1, offset - lineStart + 1};
}

// `text` as a JSON string literal, bytes below 0x20 escaped: how the lint
// shows a name in a path.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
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

// A member of the path, as the lint writes it: bare when a plain
// identifier, else quoted in brackets.
void appendMember(std::string& path, std::string_view name) {
  const bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-';
                     });
  if (!plain) {
    path += "[" + quoted(name) + "]";
    return;
  }
  if (!path.empty()) {
    path += '.';
  }
  path += name;
}

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlongs, no
// surrogates, nothing above U+10FFFF) at the start of `rest`, or 0.
std::size_t utf8Sequence(std::string_view rest) {
  const auto at = [&](std::size_t i) {
    return static_cast<unsigned char>(rest[i]);
  };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (rest.size() < length || at(1) < low || at(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The C locale, for numbers read the same whatever locale the service set.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// Reads a text as strict JSON (RFC 8259) into the value JsonCpp's
// CharReader would build (numbers of the same kinds), offsets included, in
// one pass. What that reader would take
// silently (comments, a name given twice, bytes that are not UTF-8) or throw
// on (deep nesting) is a finding here, at its offset.
class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

  // True iff the text is strict JSON, read into `out`; otherwise the
  // findings say where not.
  bool read(Json::Value& out) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
      fail(0, "a byte-order mark; a JSON text starts without one");
      return false;
    }
    skipSpace();
    if (pos_ == text_.size()) {
      fail(pos_, "empty; a rule set is a JSON object");
      return false;
    }
    if (value(out)) {
      skipSpace();
      if (pos_ < text_.size()) {
        fail(pos_, startsComment() ? "a comment; JSON has none"
                                   : "text after the end of the rule set");
      }
    }
    return findings_.empty();
  }

  std::vector<RuleSetFinding>& findings() { return findings_; }

 private:
  struct Name {
    std::string_view name;  // decoded
    std::size_t offset;
    std::size_t line;
    std::size_t column;
  };

  // An open array or object, and where the walk is in it.
  struct Level {
    bool object = false;
    Json::ArrayIndex index = 0;  // arrays: the element being read
    std::vector<Name> names;     // objects: the members so far
    bool inMember = false;       // objects: reading names.back()'s value
  };

  bool startsComment() const {
    return pos_ + 1 < text_.size() && text_[pos_] == '/' &&
           (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*');
  }

  void skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        lineStart_ = pos_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++pos_;
    }
  }

  // The path of the value being read, as the lint writes paths; a deep one
  // is cut short after its first levels, the finding's position being the
  // better guide there.
  std::string path() const {
    constexpr std::size_t kShownLevels = 16;
    std::string out;
    for (std::size_t i = 0; i < depth_; ++i) {
      if (i == kShownLevels) {
        out += "...";
        break;
      }
      const Level& level = levels_[i];
      if (!level.object) {
        out += "[" + std::to_string(level.index) + "]";
      } else if (level.inMember) {
        appendMember(out, level.names.back().name);
      }
    }
    return out;
  }

  void fail(std::size_t offset, const std::string& what) {
    findings_.push_back({RuleSetFinding::Severity::Error, path(),
                         "not valid JSON: " + what,
                         static_cast<std::ptrdiff_t>(offset)});
  }

  // What stands at pos_ where something else was expected.
  std::string found() const {
    if (pos_ >= text_.size()) {
      return "the end of the text";
    }
    if (startsComment()) {
      return "a comment (JSON has none)";
    }
    const auto byte = static_cast<unsigned char>(text_[pos_]);
    if (byte < 0x20 || byte >= 0x7F) {
      std::array<char, 16> shown{};
      std::snprintf(shown.data(), shown.size(), "the byte 0x%02X", byte);
      return shown.data();
    }
    return std::string("'") + text_[pos_] + "'";
  }

  void expected(const std::string& what) {
    fail(pos_, "expected " + what + ", found " + found());
  }

  bool literal(std::string_view word, Json::Value&& meant, Json::Value& out) {
    if (text_.substr(pos_, word.size()) != word) {
      expected("a value");
      return false;
    }
    out = std::move(meant);
    pos_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      ++pos_;
    }
    return pos_ > start;
  }

  bool number(Json::Value& out) {
    const std::size_t start = pos_;
    bool integral = true;
    if (text_[pos_] == '-') {
      ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        fail(start, "a number with a leading zero");
        return false;
      }
    } else if (!digits()) {
      fail(start, "a number without digits");
      return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (!digits()) {
        fail(start, "a number without digits after its '.'");
        return false;
      }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      if (!digits()) {
        fail(start, "a number without digits in its exponent");
        return false;
      }
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    if (integral && integer(token, out)) {
      return true;
    }
    // As JsonCpp reads a real: the C library's conversion in the C locale;
    // what it cannot hold (1e400) is refused rather than made infinite.
    const std::string terminated(token);
    char* end = nullptr;
    const double real = strtod_l(terminated.c_str(), &end, cLocale());
    if (std::isinf(real)) {
      fail(start, "a number beyond the range of a double");
      return false;
    }
    out = real;
    return true;
  }

  // An integer as JsonCpp's CharReader holds it: signed when negative or
  // when it fits in 63 bits, else unsigned; false when 64 bits cannot hold
  // it (then it is a real).
  static bool integer(std::string_view token, Json::Value& out) {
    const bool negative = token[0] == '-';
    if (negative) {
      token.remove_prefix(1);
    }
    constexpr Json::LargestUInt kMax = Json::Value::maxLargestUInt;
    Json::LargestUInt magnitude = 0;
    for (const char c : token) {
      const auto digit = static_cast<Json::LargestUInt>(c - '0');
      if (magnitude > (kMax - digit) / 10) {
        return false;
      }
      magnitude = magnitude * 10 + digit;
    }
    const auto largest =
        static_cast<Json::LargestUInt>(Json::Value::maxLargestInt);
    if (negative) {
      if (magnitude > largest + 1) {
        return false;
      }
      out =
          magnitude == 0
              ? Json::Value(Json::LargestInt{0})
              : Json::Value(-static_cast<Json::LargestInt>(magnitude - 1) - 1);
    } else if (magnitude <= largest) {
      out = Json::Value(static_cast<Json::LargestInt>(magnitude));
    } else {
      out = Json::Value(magnitude);
    }
    return true;
  }

  // Four hex digits at pos_ + 2 (after "\u"), or -1.
  int escapedUnit() const {
    if (pos_ + 6 > text_.size()) {
      return -1;
    }
    int unit = 0;
    for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
      const int digit = hexDigit(text_[i]);
      if (digit < 0) {
        return -1;
      }
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // A string at pos_ (on its '"'). With `decoded`, its value is kept there
  // when it holds an escape; `plain` says whether it did not.
  bool string(std::string* decoded, bool* plain) {
    const std::size_t start = pos_;
    ++pos_;
    std::size_t runStart = pos_;
    *plain = true;
    for (;;) {
      if (pos_ >= text_.size()) {
        fail(start, "a string without its closing '\"'");
        return false;
      }
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte == '"') {
        if (decoded != nullptr && !*plain) {
          decoded->append(text_.data() + runStart, pos_ - runStart);
        }
        ++pos_;
        return true;
      }
      if (byte < 0x20) {
        fail(pos_, "a control byte in a string; write it as an escape");
        return false;
      }
      if (byte >= 0x80) {
        const std::size_t length = utf8Sequence(text_.substr(pos_));
        if (length == 0) {
          fail(pos_, "not UTF-8");
          return false;
        }
        pos_ += length;
        continue;
      }
      if (byte != '\\') {
        ++pos_;
        continue;
      }
      if (decoded != nullptr) {
        decoded->append(text_.data() + runStart, pos_ - runStart);
      }
      *plain = false;
      if (!escape(decoded)) {
        return false;
      }
      runStart = pos_;
    }
  }

  // An escape at pos_ (on its '\').
  bool escape(std::string* decoded) {
    const char kind = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view meant = "\"\\/\b\f\n\r\t";
    const std::size_t which = simple.find(kind);
    if (kind != '\0' && which != std::string_view::npos) {
      if (decoded != nullptr) {
        *decoded += meant[which];
      }
      pos_ += 2;
      return true;
    }
    if (kind != 'u') {
      fail(pos_, "an escape JSON does not have");
      return false;
    }
    const int unit = escapedUnit();
    if (unit < 0) {
      fail(pos_, "a \\u escape without four hex digits");
      return false;
    }
    unsigned code = static_cast<unsigned>(unit);
    std::size_t length = 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pos_ += 6;
      const int low = pos_ + 1 < text_.size() && text_[pos_] == '\\' &&
                              text_[pos_ + 1] == 'u'
                          ? escapedUnit()
                          : -1;
      pos_ -= 6;
      if (low < 0xDC00 || low > 0xDFFF) {
        fail(pos_, "a \\u escape of half a surrogate pair; not UTF-8");
        return false;
      }
      code = 0x10000 + ((code - 0xD800) << 10) +
             (static_cast<unsigned>(low) - 0xDC00);
      length = 12;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      fail(pos_, "a \\u escape of half a surrogate pair; not UTF-8");
      return false;
    }
    if (decoded != nullptr) {
      appendUtf8(*decoded, code);
    }
    pos_ += length;
    return true;
  }

  Level& open(bool object) {
    if (depth_ == levels_.size()) {
      levels_.emplace_back();
    }
    Level& level = levels_[depth_++];
    level.object = object;
    level.index = 0;
    level.names.clear();
    level.inMember = false;
    return level;
  }

  void close() {
    --depth_;
    ++pos_;
  }

  // Notes a member's name; a name the object already had (`twice`, as the
  // value's own map found it) is an error at the second one. Only the first
  // few are looked up and reported, so that reading stays linear.
  void addName(Level& level, std::string_view name, std::size_t offset,
               bool twice) {
    level.names.push_back({name, offset, line_, offset - lineStart_ + 1});
    level.inMember = true;
    if (!twice || ++duplicates_ > kReportedDuplicates) {
      return;
    }
    const auto first =
        std::find_if(level.names.begin(), level.names.end(),
                     [&](const Name& earlier) { return earlier.name == name; });
    findings_.push_back({RuleSetFinding::Severity::Error, path(),
                         "given twice; the first is at line " +
                             std::to_string(first->line) + ", column " +
                             std::to_string(first->column) +
                             ", and only one of them would be read",
                         static_cast<std::ptrdiff_t>(offset)});
  }

  bool object(Json::Value& out) {
    if (depth_ == kMaxDepth) {
      fail(pos_, "nested deeper than " + std::to_string(kMaxDepth) +
                     " arrays and objects");
      return false;
    }
    const std::size_t levelIndex = depth_;
    open(true);
    out = Json::Value(Json::objectValue);
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      close();
      return true;
    }
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        expected("a member name in double quotes");
        return false;
      }
      const std::size_t nameAt = pos_;
      std::string decoded;
      bool plain = true;
      if (!string(&decoded, &plain)) {
        return false;
      }
      std::string_view name = text_.substr(nameAt + 1, pos_ - nameAt - 2);
      if (!plain) {
        names_.push_back(std::move(decoded));
        name = names_.back();
      }
      const Json::ArrayIndex members = out.size();
      Json::Value& member = *out.demand(name.data(), name.data() + name.size());
      addName(levels_[levelIndex], name, nameAt, out.size() == members);
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') {
        expected("':' after the member name");
        return false;
      }
      ++pos_;
      skipSpace();
      if (!value(member)) {
        return false;
      }
      levels_[levelIndex].inMember = false;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        close();
        return true;
      }
      if (pos_ >= text_.size() || text_[pos_] != ',') {
        expected("',' or '}'");
        return false;
      }
      ++pos_;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        fail(pos_, "a ',' before '}'; JSON has no trailing commas");
        return false;
      }
    }
  }

  bool array(Json::Value& out) {
    if (depth_ == kMaxDepth) {
      fail(pos_, "nested deeper than " + std::to_string(kMaxDepth) +
                     " arrays and objects");
      return false;
    }
    const std::size_t levelIndex = depth_;
    open(false);
    out = Json::Value(Json::arrayValue);
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      close();
      return true;
    }
    for (;;) {
      if (!value(out.append(Json::Value()))) {
        return false;
      }
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        close();
        return true;
      }
      if (pos_ >= text_.size() || text_[pos_] != ',') {
        expected("',' or ']'");
        return false;
      }
      ++pos_;
      ++levels_[levelIndex].index;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        fail(pos_, "a ',' before ']'; JSON has no trailing commas");
        return false;
      }
    }
  }

  // A value into `out`, with its offsets as JsonCpp's reader sets them: from
  // its first byte to just past its last.
  bool value(Json::Value& out) {
    const std::size_t start = pos_;
    if (!anyValue(out)) {
      return false;
    }
    out.setOffsetStart(static_cast<std::ptrdiff_t>(start));
    out.setOffsetLimit(static_cast<std::ptrdiff_t>(pos_));
    return true;
  }

  bool anyValue(Json::Value& out) {
    if (pos_ >= text_.size()) {
      expected("a value");
      return false;
    }
    switch (text_[pos_]) {
      case '{':
        return object(out);
      case '[':
        return array(out);
      case '"': {
        const std::size_t start = pos_;
        scratch_.clear();
        bool plain = true;
        if (!string(&scratch_, &plain)) {
          return false;
        }
        out = plain ? Json::Value(text_.data() + start + 1,
                                  text_.data() + pos_ - 1)
                    : Json::Value(scratch_.data(),
                                  scratch_.data() + scratch_.size());
        return true;
      }
      case 't':
        return literal("true", Json::Value(true), out);
      case 'f':
        return literal("false", Json::Value(false), out);
      case 'n':
        return literal("null", Json::Value(), out);
      default:
        if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9')) {
          return number(out);
        }
        expected("a value");
        return false;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
  std::size_t depth_ = 0;
  std::size_t duplicates_ = 0;
  std::vector<Level> levels_;
  std::deque<std::string> names_;  // names that held an escape, decoded
  std::string scratch_;            // a string value that held an escape
  std::vector<RuleSetFinding> findings_;
};

// Sets the absent keys' defaults, in a rule set and those nested in it.
class DefaultFiller {
 public:
  explicit DefaultFiller(const Json::Value& rules) {
    constexpr std::string_view kDefinitions = "definitions";
    definitions_ = rules.find(kDefinitions.data(),
                              kDefinitions.data() + kDefinitions.size());
  }

  // `object` under the rule set `ruleSet`, the outermost one at `depth` 1.
  void fill(Json::Value& object, const Json::Value& ruleSet, int depth) {
    const Json::Value& fields = ruleSet["field"];
    if (!fields.isObject()) {
      return;
    }
    // Each key rule once per object: the lookups cost log n each.
    for (auto it = fields.begin(), end = fields.end(); it != end; ++it) {
      const Json::Value* rule = merged(*it);
      if (rule == nullptr) {
        continue;
      }
      const char* nameEnd = nullptr;
      const char* name = it.memberName(&nameEnd);
      if (std::as_const(object).find(name, nameEnd) == nullptr) {
        const Json::Value& value = (*rule)["default"];
        if (rule->isMember("default")) {
          *object.demand(name, nameEnd) = value;
        }
        continue;
      }
      if (depth < kMaxRuleSetDepth && (*rule)["field"].isObject()) {
        nested(*object.demand(name, nameEnd), *rule, depth + 1);
      }
    }
  }

 private:
  // Rule sets nest at most this deep, as the checker reads them.
  static constexpr int kMaxRuleSetDepth = 32;

  // A present value under a key rule that holds a nested rule set.
  void nested(Json::Value& value, const Json::Value& rule, int depth) {
    const Json::Value& type = rule["type"];
    const int code = type.isInt() ? type.asInt() : 0;
    if ((code == 7 || code == 12) && value.isObject()) {
      fill(value, rule, depth);
    } else if ((code == 12 || code == 13) && value.isArray()) {
      // Each element once.
      for (Json::Value& element : value) {
        if (element.isObject()) {
          fill(element, rule, depth);
        }
      }
    }
  }

  // The key rule to read: itself, or merged through its "ref" once per
  // call (a rule met again, in each element of an array, is not merged
  // again); null when it cannot be read.
  const Json::Value* merged(const Json::Value& keyRule) {
    if (!keyRule.isObject()) {
      return nullptr;
    }
    if (!internal::refs::refers(keyRule)) {
      return &keyRule;
    }
    const auto found = merged_.find(&keyRule);
    if (found != merged_.end()) {
      return found->second.isObject() ? &found->second : nullptr;
    }
    Json::Value& rule = merged_[&keyRule];
    if (internal::refs::resolve(keyRule, definitions_, rule) !=
        internal::refs::Status::Merged) {
      rule = Json::Value();
      return nullptr;
    }
    return &rule;
  }

  const Json::Value* definitions_ = nullptr;
  // Keyed by the rule as written; std::map keeps each merged rule in place
  // while nested ones are added.
  std::map<const Json::Value*, Json::Value> merged_;
};

}  // namespace

RuleSet::RuleSet()
    : prepared_(
          internal::prepareRuleSet(Json::Value(Json::objectValue), true)) {}

RuleSet::RuleSet(std::shared_ptr<const Prepared> prepared)
    : prepared_(std::move(prepared)) {}

bool RuleSet::ok() const { return prepared_->ok; }

const Json::Value& RuleSet::json() const { return prepared_->json; }

void RuleSet::withDefaults(Json::Value& params) const {
  if (!ok() || !params.isObject()) {
    return;
  }
  DefaultFiller(json()).fill(params, json(), 1);
}

RuleSet::Position RuleSet::position(std::string_view text,
                                    std::ptrdiff_t offset) {
  if (offset < 0) {
    return {0, 0};
  }
  return positionIn(text, static_cast<std::size_t>(offset));
}

RuleSet RuleSet::fromJson(const Json::Value& rules,
                          std::vector<RuleSetFinding>* findings) {
  std::vector<RuleSetFinding> found = lintRuleSet(rules);
  const bool ok = !hasError(found);
  report(std::move(found), findings);
  return RuleSet(internal::prepareRuleSet(rules, ok));
}

RuleSet RuleSet::parse(std::string_view text,
                       std::vector<RuleSetFinding>* findings) {
  StrictReader reader(text);
  Json::Value rules;
  if (!reader.read(rules)) {
    report(std::move(reader.findings()), findings);
    return RuleSet(internal::prepareRuleSet(Json::Value(), false));
  }
  std::vector<RuleSetFinding> found = lintRuleSet(rules);
  const bool ok = !hasError(found);
  report(std::move(found), findings);
  return RuleSet(internal::prepareRuleSet(std::move(rules), ok));
}

RuleSet RuleSet::load(const std::string& path,
                      std::vector<RuleSetFinding>* findings) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    ::close(fd);
  }
  if (error != 0) {
    report({{RuleSetFinding::Severity::Error, "",
             std::string("cannot read the file: ") + std::strerror(error), -1}},
           findings);
    return RuleSet(internal::prepareRuleSet(Json::Value(), false));
  }
  return parse(text, findings);
}

}  // namespace paramcheck
