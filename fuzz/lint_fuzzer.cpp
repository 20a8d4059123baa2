// Fuzz target for lintRuleSet.
//
// Input format: as the check fuzzer's, the bytes up to the first NUL byte are
// the rule set's JSON text and the bytes after it the parameters'; without a
// NUL byte the input is all rule set. Inputs whose rule set is not JSON are
// skipped. An input whose first byte is 0xFF is no text at all: the bytes
// after it drive a generator that builds a rule set from the format's
// members (value constraints, patterns in and outside the portable syntax,
// formats, numerals, null, defaults, references to definitions that exist,
// do not or go round in a cycle, key counts, dependencies, exclusive groups,
// misspelt members, nested rule sets, names that are not UTF-8) and
// parameters that meet and miss them, so that the fuzzer spends its time on
// rule sets the checker reads.
//
// On any JSON, lintRuleSet must return without throwing; every finding must
// point into the text (a generated rule set has none to point into), its
// path must lead to a place in the value (a missing member is
// named under its parent, an object without it), and its path and message
// must be valid UTF-8. parametersSchema must not throw and must write valid
// UTF-8. A rule set without errors must never make check throw: not on the
// parameters given, nor with every key of its "field" present, nor with
// none; the plain and report overloads must agree; and the report must
// hold no BadRule record for object parameters. A violation aborts,
// which the fuzzer reports as a crash.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/jsonschema.h>
#include <parameterchecker/lint.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "syslog_hook.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

void violation(const std::string& what) {
  std::fprintf(stderr, "lint_fuzzer: %s\n", what.c_str());
  std::abort();
}

bool parse(const char* begin, const char* end, Json::Value* out) {
  static const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  return reader->parse(begin, end, out, &errors);
}

// RFC 3629, written out here so that the property does not trust the
// library's own helper.
bool isUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    }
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
      return false;
    }
    if (i + length > text.size()) {
      return false;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) {
      return false;
    }
    for (std::size_t j = 2; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// A name as a path shows it: each byte outside UTF-8 as U+FFFD.
std::string shown(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = 1;
    while (length <= 4 && i + length <= name.size() &&
           !isUtf8(name.substr(i, length))) {
      ++length;
    }
    if (length > 4 || i + length > name.size()) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out += name.substr(i, length);
      i += length;
    }
  }
  return out;
}

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One step of a path: a member name or an array index.
struct Step {
  bool isIndex;
  std::string name;
  Json::ArrayIndex index;
};

// Reads a finding's path back: name, .name, ["quoted name"], [index].
bool parsePath(const std::string& path, std::vector<Step>* steps) {
  std::size_t at = 0;
  const auto plainName = [&](std::string* name) {
    const std::size_t start = at;
    while (at < path.size() && isPlain(path[at])) {
      ++at;
    }
    *name = path.substr(start, at - start);
    return !name->empty();
  };
  if (!path.empty() && path[0] != '[') {
    Step step{false, "", 0};
    if (!plainName(&step.name)) {
      return false;
    }
    steps->push_back(step);
  }
  while (at < path.size()) {
    Step step{false, "", 0};
    if (path[at] == '.') {
      ++at;
      if (!plainName(&step.name)) {
        return false;
      }
    } else if (path.compare(at, 2, "[\"") == 0) {
      std::size_t close = at + 2;
      while (close < path.size() && path[close] != '"') {
        close += path[close] == '\\' ? 2 : 1;
      }
      if (close + 1 >= path.size() || path[close + 1] != ']') {
        return false;
      }
      Json::Value name;
      if (!parse(path.data() + at + 1, path.data() + close + 1, &name) ||
          !name.isString()) {
        return false;
      }
      step.name = name.asString();
      at = close + 2;
    } else if (path[at] == '[') {
      const std::size_t close = path.find(']', at);
      if (close == std::string::npos || close == at + 1) {
        return false;
      }
      step.isIndex = true;
      for (std::size_t i = at + 1; i < close; ++i) {
        if (path[i] < '0' || path[i] > '9') {
          return false;
        }
        step.index =
            step.index * 10 + static_cast<Json::ArrayIndex>(path[i] - '0');
      }
      at = close + 1;
    } else {
      return false;
    }
    steps->push_back(step);
  }
  return true;
}

void checkPath(const Json::Value& rules, const RuleSetFinding& finding) {
  std::vector<Step> steps;
  if (!parsePath(finding.path, &steps)) {
    violation("a path that does not parse: " + finding.path);
  }
  const Json::Value* at = &rules;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const bool last = i + 1 == steps.size();
    if (step.isIndex) {
      if (!at->isArray() || step.index >= at->size()) {
        violation("a path past an array's end: " + finding.path);
      }
      at = &(*at)[step.index];
    } else {
      if (!at->isObject()) {
        violation("a path through a non-object: " + finding.path);
      }
      const Json::Value* member =
          at->find(step.name.data(), step.name.data() + step.name.size());
      if (member == nullptr) {
        // A name with bytes outside UTF-8 reads with U+FFFD in their place.
        for (auto it = at->begin(); it != at->end(); ++it) {
          if (shown(it.name()) == step.name) {
            member = &*it;
            break;
          }
        }
      }
      if (member == nullptr) {
        if (!last) {
          violation("a path through a missing member: " + finding.path);
        }
        return;  // a missing member, named under its parent
      }
      at = member;
    }
  }
}

// The generator: each choice takes the next input byte (0 once they run
// out), so that libFuzzer's mutations change one choice at a time.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned pick(unsigned n) { return next() % n; }
  template <std::size_t N>
  const char* among(const char* const (&list)[N]) {
    return list[pick(N)];
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const char* const kNumbers[] = {
    "0",           "1",           "-1",
    "2",           "5",           "100",
    "1.5",         "3.0",         "2147483647",
    "-2147483648", "2147483648",  "4294967295",
    "4294967296",  "-4294967296", "1e30",
    "-1e30",       "1e400",       "\"5\"",
    "true",        "null",        "18446744073709551615",
    "0.1",         "[]",          "{}"};
const char* const kPatterns[] = {"^[a-z]+$",
                                 "^a$",
                                 "abc",
                                 "a.b",
                                 "\\s+",
                                 "\\S",
                                 "(?=a)",
                                 "(?<!a)b",
                                 "\\1",
                                 "\\d{2,3}",
                                 "^\\p{L}+$",
                                 "\\p{Greek}",
                                 "[",
                                 "a{1001}",
                                 "^(a|b)*$",
                                 "\\u0041",
                                 "^\\xe9$",
                                 "^[^\\n\\r]*$",
                                 "(?i)a",
                                 "a**",
                                 "[]",
                                 "[z-a]",
                                 "^\\$\\.\\*$",
                                 "\xC3\xA9+",
                                 "\xED\xA0\x80",
                                 "{",
                                 "^(?:[0-9]{3})+$",
                                 "\\w\\W\\b\\B",
                                 "^x*?y+?$",
                                 "[\\d-z]",
                                 "\\0"};
const char* const kStrings[] = {
    "\"\"", "\"a\"", "\"ab\"", "\"open\"", "\"0042\"", "\"42\"",
    "\"\\ud83d\\ude00\"", "\"e\\u0301\"", "\"\\udc00\"", "\"\\u0000\"",
    "\"a\\nb\"",
    // Texts each format takes or just misses.
    "\"2024-02-29\"", "\"2023-02-29\"", "\"23:59:60Z\"", "\"12:00:00\"",
    "\"2024-02-29T12:00:00.5+05:30\"", "\"2024-02-29 12:00:00Z\"",
    "\"a@b.example\"", "\"a..b@example\"",
    "\"123e4567-e89b-12d3-a456-426614174000\"", "\"http://h/%41?q#f\"",
    "\"//h/p\"", "\"255.255.255.255\"", "\"01.2.3.4\"", "\"::ffff:1.2.3.4\"",
    "\"1::2::3\"", "\"example.com\"", "\"-a.example\"",
    // Numeral strings, and texts that are none.
    "\"-0.5e-3\"", "\"19.99\"", "\"1e10001\"", "\"01\"", "\" 1\"", "\"1.\""};
// Format names, misspelt and wrongly cased ones among them.
const char* const kFormats[] = {"date",     "time", "date-time", "email",
                                "uuid",     "uri",  "ipv4",      "ipv6",
                                "hostname", "Date", "datetime",  ""};
// What "ref" names: the generated definitions, and one never defined.
const char* const kDefinitions[] = {"d0", "d1", "d2", "missing"};
const char* const kMembers[] = {"minimum",
                                "maximum",
                                "exclusiveMinimum",
                                "exclusiveMaximum",
                                "multipleOf",
                                "minLength",
                                "maxLength",
                                "pattern",
                                "enum",
                                "minItems",
                                "maxItems",
                                "uniqueItems",
                                "format",
                                "numeral",
                                "nullable",
                                "default",
                                "ref",
                                "minProperties",
                                "maxProperties",
                                "dependentRequired",
                                "at_most_one",
                                "description",
                                "additionalProperties",
                                "maxLenght",
                                "minimun",
                                "patern",
                                "necesary",
                                "doc",
                                "field",
                                "has_one"};
const int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14, 0};

Json::Value literal(const char* text) {
  Json::Value value;
  parse(text, text + std::strlen(text), &value);
  return value;
}

// A name: mostly one of a few, so that rules, groups and parameters meet;
// sometimes bytes that are not UTF-8.
std::string name(Choices& in) {
  static const char* const kNames[] = {"a",     "b",         "qty", "sku",
                                       "items", "__proto__", "",    "\xC3\xA9"};
  switch (in.pick(12)) {
    case 0:
      return std::string("\xED\xB0\x80", 3);  // a lone surrogate, encoded
    case 1:
      return std::string("x\xFF", 2);
    default:
      return in.among(kNames);
  }
}

Json::Value ruleSet(Choices& in, int depth);
Json::Value keyRule(Choices& in, int depth);
Json::Value parameterValue(Choices& in, int depth);

// Groups of names, as has_one and at_most_one write them; rarely a shape
// that is none (a bare name, a group of a number), for the broken rule.
Json::Value groups(Choices& in) {
  Json::Value list(Json::arrayValue);
  const unsigned count = 1 + in.pick(2);
  for (unsigned i = 0; i < count; ++i) {
    Json::Value group(Json::arrayValue);
    group.append(name(in));
    if (in.pick(2) == 0) {
      group.append(name(in));
    }
    if (in.pick(12) == 0) {
      group.append(1);
    }
    list.append(in.pick(12) == 0 ? Json::Value(name(in)) : group);
  }
  return list;
}

// The members a rule set has beyond "field" and "has_one", top level or
// nested in a key rule: whole numbers (or not) for the key counts, lists of
// names for the dependencies, groups for at_most_one.
Json::Value ruleSetMemberValue(Choices& in, const std::string& member) {
  if (in.pick(10) == 0) {
    return literal(in.among(kNumbers));  // often the wrong kind
  }
  if (member == "dependentRequired") {
    Json::Value dependencies(Json::objectValue);
    const unsigned count = 1 + in.pick(2);
    for (unsigned i = 0; i < count; ++i) {
      Json::Value needed(Json::arrayValue);
      const unsigned names = in.pick(3);
      for (unsigned j = 0; j < names; ++j) {
        needed.append(in.pick(10) == 0 ? Json::Value(2)
                                       : Json::Value(name(in)));
      }
      dependencies[name(in)] =
          in.pick(12) == 0 ? Json::Value(name(in)) : needed;
    }
    return dependencies;
  }
  if (member == "at_most_one") {
    return groups(in);
  }
  return Json::Value(in.pick(4));  // minProperties, maxProperties
}

Json::Value memberValue(Choices& in, const std::string& member, int depth) {
  if (member == "pattern" || member == "patern") {
    return in.pick(8) == 0 ? literal(in.among(kNumbers))
                           : Json::Value(in.among(kPatterns));
  }
  if (member == "enum") {
    Json::Value list(Json::arrayValue);
    const unsigned count = in.pick(4);
    for (unsigned i = 0; i < count; ++i) {
      list.append(
          literal(in.pick(2) == 0 ? in.among(kNumbers) : in.among(kStrings)));
    }
    return in.pick(8) == 0 ? literal(in.among(kStrings)) : list;
  }
  if (member == "format") {
    return in.pick(10) == 0 ? literal(in.among(kNumbers))
                            : Json::Value(in.among(kFormats));
  }
  if (member == "numeral" || member == "nullable") {
    return in.pick(8) == 0 ? literal(in.among(kStrings))
                           : Json::Value(in.pick(2) == 0);
  }
  if (member == "default") {
    return parameterValue(in, 3);
  }
  if (member == "ref") {
    return in.pick(10) == 0 ? literal(in.among(kNumbers))
                            : Json::Value(in.among(kDefinitions));
  }
  if (member == "minProperties" || member == "maxProperties" ||
      member == "dependentRequired" || member == "at_most_one") {
    return ruleSetMemberValue(in, member);
  }
  if (member == "uniqueItems" || member == "additionalProperties") {
    return in.pick(6) == 0 ? literal(in.among(kNumbers))
                           : Json::Value(in.pick(2) == 0);
  }
  if (member == "description" || member == "doc") {
    return literal(in.among(kStrings));
  }
  if (member == "field" || member == "has_one") {
    const Json::Value nested = ruleSet(in, depth + 1);
    return nested.isObject() && nested.isMember(member) ? nested[member]
                                                        : Json::Value();
  }
  return literal(in.among(kNumbers));
}

Json::Value keyRule(Choices& in, int depth) {
  Json::Value rule(Json::objectValue);
  const unsigned typeChoice = in.pick(20);
  if (typeChoice < 16) {
    rule["type"] = kCodes[typeChoice];
  } else if (typeChoice == 16) {
    rule["type"] = 3.0;
  } else if (typeChoice == 17) {
    rule["type"] = "4";
  }  // else no type at all
  if (in.pick(3) == 0) {
    rule["necessary"] = in.pick(4) != 0;
  }
  const unsigned members = in.pick(5);
  for (unsigned i = 0; i < members; ++i) {
    const std::string member = in.among(kMembers);
    rule[member] = memberValue(in, member, depth);
  }
  return rule;
}

Json::Value ruleSet(Choices& in, int depth) {
  Json::Value rules(Json::objectValue);
  // Past the nesting limit, rarely, to reach the lint's depth error.
  if (depth > 34 || (depth > 3 && in.pick(4) != 0)) {
    return rules;
  }
  const unsigned keys = in.pick(4);
  for (unsigned i = 0; i < keys; ++i) {
    rules["field"][name(in)] = keyRule(in, depth);
  }
  if (in.pick(3) == 0) {
    Json::Value group(Json::arrayValue);
    group.append(name(in));
    if (in.pick(2) == 0) {
      group.append(name(in));
    }
    rules["has_one"].append(group);
  }
  if (in.pick(3) == 0) {
    rules["additionalProperties"] = in.pick(2) == 0;
  }
  for (const char* member :
       {"minProperties", "maxProperties", "dependentRequired", "at_most_one"}) {
    if (in.pick(5) == 0) {
      rules[member] = ruleSetMemberValue(in, member);
    }
  }
  // Definitions belong at the top; rarely one nested, where none is read.
  // A definition may refer to another or itself, so chains and cycles come
  // up; rarely one is not an object.
  if (in.pick(depth == 1 ? 2 : 16) == 0) {
    Json::Value definitions(Json::objectValue);
    const unsigned count = 1 + in.pick(3);
    for (unsigned i = 0; i < count; ++i) {
      definitions[kDefinitions[i]] =
          in.pick(12) == 0 ? literal(in.among(kNumbers)) : keyRule(in, depth);
    }
    rules["definitions"] = in.pick(16) == 0 ? Json::Value(1) : definitions;
  }
  return rules;
}

Json::Value parameterValue(Choices& in, int depth) {
  switch (in.pick(depth > 3 ? 4 : 6)) {
    case 0:
      return literal(in.among(kNumbers));
    case 1:
      return literal(in.among(kStrings));
    case 2:
      return Json::Value(std::string("\xC3\x28", 2));  // not UTF-8
    case 3:
      return Json::Value(in.pick(2) == 0);
    case 4: {
      Json::Value list(Json::arrayValue);
      const unsigned count = in.pick(5);
      for (unsigned i = 0; i < count; ++i) {
        list.append(parameterValue(in, depth + 1));
      }
      return list;
    }
    default: {
      Json::Value object(Json::objectValue);
      const unsigned count = in.pick(4);
      for (unsigned i = 0; i < count; ++i) {
        object[name(in)] = parameterValue(in, depth + 1);
      }
      return object;
    }
  }
}

std::string written(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  const char* end = begin + size;
  const bool generated = size > 0 && data[0] == 0xFF;
  const char* split =
      generated ? nullptr
                : static_cast<const char*>(std::memchr(begin, 0, size));

  Json::Value rules;
  Json::Value params(Json::objectValue);
  if (generated) {
    Choices in(data + 1, size - 1);
    rules = ruleSet(in, 1);
    params = parameterValue(in, 0);
    if (in.pick(4) != 0) {  // mostly an object with the rule set's keys
      params = Json::Value(Json::objectValue);
      const unsigned count = in.pick(6);
      for (unsigned i = 0; i < count; ++i) {
        params[name(in)] = parameterValue(in, 1);
      }
    }
  } else {
    if (!parse(begin, split != nullptr ? split : end, &rules)) {
      return 0;
    }
    if (split != nullptr && !parse(split + 1, end, &params)) {
      params = Json::Value(Json::objectValue);
    }
  }

  std::vector<RuleSetFinding> findings;
  try {
    findings = lintRuleSet(rules);
    LintOptions query;
    query.query = true;
    lintRuleSet(rules, query);
  } catch (...) {
    violation("lintRuleSet threw");
  }
  const auto textSize = static_cast<std::ptrdiff_t>(
      split != nullptr ? split - begin : end - begin);
  bool errors = false;
  for (const RuleSetFinding& finding : findings) {
    // A generated rule set's values come from small texts of their own, so
    // their offsets point nowhere in particular.
    if (!generated && (finding.offset < 0 || finding.offset >= textSize)) {
      violation("an offset outside the text: " + finding.path);
    }
    if (!isUtf8(finding.path) || !isUtf8(finding.message)) {
      violation("a finding that is not UTF-8: " + finding.path);
    }
    checkPath(rules, finding);
    errors = errors || finding.severity == RuleSetFinding::Severity::Error;
  }
  try {
    if (!isUtf8(written(parametersSchema(rules)))) {
      violation("an exported schema that is not UTF-8");
    }
  } catch (...) {
    violation("parametersSchema threw");
  }
  if (errors) {
    return 0;
  }

  // Every key present reads every "type"; none present reads every
  // "necessary".
  Json::Value everyKey(Json::objectValue);
  if (rules.isObject() && rules["field"].isObject()) {
    for (const std::string& key : rules["field"].getMemberNames()) {
      everyKey[key] = Json::Value();
    }
  }
  try {
    for (const Json::Value& given :
         {params, everyKey, Json::Value(Json::objectValue)}) {
      const bool plain = ParameterChecker::check(given, rules);
      CheckReport report;
      CheckOptions options;
      options.syslog = false;
      if (ParameterChecker::check(given, rules, report, options) != plain) {
        violation("the plain and report overloads disagree");
      }
      // What the lint passes, the checker reads: no broken-rule record.
      for (const CheckFailure& failure : report.failures) {
        if (failure.code == FailureCode::BadRule && given.isObject()) {
          violation("a bad_rule record under a rule set without lint errors");
        }
      }
    }
  } catch (...) {
    violation("check threw on a rule set without lint errors");
  }
  return 0;
}

// The checker's lines are of no interest here; none reaches the system log.
void syslog_hook::onSyslog(int /*priority*/, const char* /*format*/,
                           va_list /*args*/) {}
