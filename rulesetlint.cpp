/*
 * Compares the shape of a rule set with what the checker reads and returns the problems as errors
 * and warnings. Linter first warns of unknown top-level members, then walks "field", then
 * "has_one"; that order matters, because the groups are compared with the key names gathered from
 * "field". A bad value is reported and the walk goes on with its neighbours, so one run can return
 * many findings, sorted at the end by their place in the text. The free functions build the paths
 * and the short descriptions used in the messages.
 */
#include "rulesetlint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::array<std::string_view, 2> kRuleSetMembers = {"field",
                                                             "has_one"};
constexpr std::string_view kSchemaMember = "$schema";
constexpr std::array<std::string_view, 2> kKeyRuleMembers = {"type",
                                                             "necessary"};

// `text` as a JSON string literal, bytes below 0x20 and zero bytes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 0x20
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      // The escape takes six characters and a closing zero, so eight are enough.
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

// A name as it reads in a path: bare when it is a plain identifier, else as a
// quoted string in brackets, so that a dot in a key cannot be misread.
std::string pathPart(const std::string& name) {
  // For example, "a-b" gives .a-b, while "a.b", "1st" and the empty name give ["a.b"], ["1st"] and
  // [""].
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

// At the top level a leading dot would separate nothing, so it is dropped: "field" stays field,
// and "id" below it becomes field.id. A part in brackets is kept whole.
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

// What a value is, for "(got ...)": short enough for one line.
std::string describe(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::stringValue: {
      std::string text = value.asString();
      constexpr std::size_t kShown = 32;
      const bool cut = text.size() > kShown;
      if (cut) {
        // Cut before quoting, so that an escape cannot be split. The quoted form may then be
        // longer than 32 characters.
        text.resize(kShown);
      }
      std::string shown = quoted(text);
      if (cut) {
        // Inserts before the last character, which is the closing quote, so the dots stand inside
        // the quotes.
        shown.insert(shown.size() - 1, "...");
      }
      return "the string " + shown;
    }
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
    default: {
      Json::StreamWriterBuilder writer;
      // Empty indentation keeps the written value on one line.
      writer["indentation"] = "";
      return Json::writeString(writer, value);
    }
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
  // A single row of the edit-distance table, overwritten for each character of `a`. row[j] is the
  // cost of turning the part of `a` read so far into the first j characters of `b`.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      const std::size_t above = row[j];
      const std::size_t replace =
          diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, replace});
      diagonal = above;
    }
  }
  return row[b.size()];
}

template <std::size_t N>
std::string_view closest(const std::string& name,
                         const std::array<std::string_view, N>& known) {
  constexpr std::size_t kMaxTypos = 2;
  // Returns the first name within two edits, which need not be the nearest, or an empty view.
  // "Feild" differs from "field" by two replaced letters, its case being ignored, so "field" is
  // suggested.
  for (const std::string_view candidate : known) {
    if (distance(name, candidate) <= kMaxTypos) {
      return candidate;
    }
  }
  return {};
}

class Linter {
 public:
  std::vector<RuleSetFinding> run(const Json::Value& ruleSet) {
    if (!ruleSet.isObject()) {
      error(ruleSet, "",
            "not an object; a rule set is {\"field\": {...}, \"has_one\": "
            "[...]}" +
                got(ruleSet));
      return std::move(findings_);
    }
    for (auto it = ruleSet.begin(); it != ruleSet.end(); ++it) {
      const std::string name = it.name();
      // "$schema" points an editor at the rule-set format's own schema.
      if (name != kSchemaMember &&
          std::find(kRuleSetMembers.begin(), kRuleSetMembers.end(), name) ==
              kRuleSetMembers.end()) {
        ignored(*it, member("", name),
                "the checker reads only \"field\" and \"has_one\"",
                closest(name, kRuleSetMembers), "");
      }
    }
    const bool fieldsKnown = lintFields(ruleSet);
    lintGroups(ruleSet, fieldsKnown);
    // Stable, so that findings with the same offset keep the order in which they were found. For a
    // value built in C++ they all share -1.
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
    // `consequence` continues the question in the brackets, so it is dropped when there is no
    // suggestion.
    if (!suggestion.empty()) {
      what += " (did you mean \"" + std::string(suggestion) + "\"?" +
              consequence + ")";
    }
    warning(at, std::move(where), what);
  }

  // Returns whether "field" is an object, so its key names can be trusted.
  bool lintFields(const Json::Value& ruleSet) {
    // A missing "field" means that no key has a rule, so lintGroups may warn about the names it
    // meets. A malformed one returns false below, which holds those warnings back.
    if (!ruleSet.isMember("field")) {
      return true;
    }
    const Json::Value& fields = ruleSet["field"];
    if (!fields.isObject()) {
      error(fields, "field", "not an object of key rules" + got(fields));
      return false;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string key = it.name();
      // Recorded even if the rule proves malformed, so that a group naming this key does not draw
      // a second finding.
      names_.insert(key);
      lintKeyRule(*it, member("field", key));
    }
    return true;
  }

  void lintKeyRule(const Json::Value& rule, const std::string& path) {
    if (!rule.isObject()) {
      error(rule, path,
            "not an object; a key rule is {\"type\": CODE, \"necessary\": "
            "true or false}" +
                got(rule));
      return;
    }
    for (auto it = rule.begin(); it != rule.end(); ++it) {
      const std::string name = it.name();
      if (std::find(kKeyRuleMembers.begin(), kKeyRuleMembers.end(), name) !=
          kKeyRuleMembers.end()) {
        continue;
      }
      const std::string_view suggestion = closest(name, kKeyRuleMembers);
      std::string consequence;
      // Holds only while the rule has no correct "necessary" as well. {"type": 1, "neccesary":
      // true} is two edits away and gets this note.
      if (suggestion == "necessary" && !rule.isMember("necessary")) {
        consequence = " as written, the key is optional";
      }
      ignored(*it, member(path, name),
              "the checker reads only \"type\" and \"necessary\"", suggestion,
              consequence);
    }
    if (!rule.isMember("type")) {
      // There is no value to point at, so the finding has the offset of the whole rule and the
      // path the member would have.
      error(rule, member(path, "type"),
            "missing; the key is refused whenever it is present");
    } else {
      lintTypeCode(rule["type"], member(path, "type"));
    }
    if (rule.isMember("necessary") && !rule["necessary"].isBool()) {
      const Json::Value& necessary = rule["necessary"];
      error(necessary, member(path, "necessary"),
            "not true or false" + got(necessary));
    }
  }

  // The checker reads the code with asInt(), which throws on a string and
  // truncates a real. A whole real such as 3.0 reads as the code it spells
  // (and a JSON Schema cannot tell it from 3), so it is only a warning.
  void lintTypeCode(const Json::Value& type, const std::string& path) {
    switch (type.type()) {
      case Json::intValue:
        if (!isTypeCode(type.asLargestInt())) {
          error(type, path, "not one of 1 to 13 and 15" + got(type));
        }
        return;
      case Json::uintValue:
        // Compared as unsigned first, so that a huge code is refused before the cast to a signed
        // type could change it.
        if (type.asLargestUInt() > kLargestCode ||
            !isTypeCode(static_cast<Json::LargestInt>(type.asLargestUInt()))) {
          error(type, path, "not one of 1 to 13 and 15" + got(type));
        }
        return;
      case Json::realValue: {
        const double code = type.asDouble();
        // isfinite() is needed because the floor of infinity is infinity, which would pass for
        // whole. The range test that follows keeps a value such as 1e300 from reaching the integer
        // cast; 14.0 is within range and is refused by isTypeCode().
        if (!std::isfinite(code) || std::floor(code) != code) {
          error(type, path, "not an integer" + got(type));
        } else if (code < 1 || code > kLargestCode ||
                   !isTypeCode(static_cast<Json::LargestInt>(code))) {
          error(type, path, "not one of 1 to 13 and 15" + got(type));
        } else {
          warning(type, path,
                  "a real; the checker reads it as " +
                      std::to_string(static_cast<int>(code)) + " (write " +
                      std::to_string(static_cast<int>(code)) + ")");
        }
        return;
      }
      // Null, strings, booleans and containers end here; true is not taken as 1.
      default:
        error(type, path, "not an integer" + got(type));
        return;
    }
  }

  void lintGroups(const Json::Value& ruleSet, bool fieldsKnown) {
    if (!ruleSet.isMember("has_one")) {
      return;
    }
    const Json::Value& groups = ruleSet["has_one"];
    if (!groups.isArray()) {
      error(groups, "has_one", "not an array of groups" + got(groups));
      return;
    }
    for (Json::ArrayIndex i = 0; i < groups.size(); ++i) {
      const Json::Value& group = groups[i];
      const std::string path = element("has_one", i);
      if (!group.isArray()) {
        error(group, path, "not an array of names" + got(group));
        continue;
      }
      if (group.empty()) {
        error(group, path, "empty; a group with no names always fails");
        continue;
      }
      for (Json::ArrayIndex j = 0; j < group.size(); ++j) {
        const Json::Value& name = group[j];
        if (!name.isString()) {
          // After an error here the loop goes on, so the other names in the group are still
          // examined.
          error(name, element(path, j), "not a string" + got(name));
        } else if (fieldsKnown && names_.count(name.asString()) == 0) {
          warning(name, element(path, j),
                  "no \"field\" rule mentions " + quoted(name.asString()));
        }
      }
    }
  }

  std::vector<RuleSetFinding> findings_;
  std::set<std::string> names_;  // the keys under "field"
};

}  // namespace

std::vector<RuleSetFinding> lintRuleSet(const Json::Value& ruleSet) {
  // A new Linter for each call: run() moves its findings out, and names left from one rule set
  // would hide warnings in the next.
  return Linter().run(ruleSet);
}
