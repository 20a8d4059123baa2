// Fuzz target for ParameterChecker::check and isValid.
//
// Input format: the bytes up to the first NUL byte are the rule set's JSON
// text and the bytes after it are the parameters' JSON text; an input without
// a NUL byte is all rule set, checked against the parameters {}. Inputs of
// which either part is not JSON are skipped. The seeds in fuzz/corpus/ and the
// regression inputs in fuzz/crashes/ use this format, and so may any other
// tool that replays them.
//
// Every input is checked through JSONArg, through APIArg over a request, by
// value, and through a counting source of our own, and the answers must agree:
// same verdict, same log lines, neither rule set nor parameters changed, at
// most one line from the "field" walk plus one per has_one group, a line for
// every false verdict and none for a true one. A well-formed rule set must
// never make check throw; for any other, only JsonCpp's exceptions may come
// out. A violation aborts, which the fuzzer reports as a crash.
//
// Every path is checked again with a failure report, by default and with
// allKeys, with syslog on and off: the report has one record per line, in the
// order of the lines, each record's logLine the line's text; with syslog off
// no line is written and the records are the same; the verdict is
// failures.empty(). The default report's verdict, lines and source calls are
// the plain check's. With allKeys each key's first line is isValid's on that
// key in turn (the other failing elements and nested keys of the same key
// follow it), the source calls are isValid's on each key, then the same
// groups' as by default, and
// the first key record is the default report's key record. Pointers are the
// keys RFC 6901-escaped, and problem() gives them as URI fragments that
// decode back to them.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/lint.h>
#include <syslog.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "syslog_hook.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

// What the library logged during one call. The fuzzer is single-threaded.
std::vector<std::string> gLines;

void violation(const char* what) {
  std::fprintf(stderr, "check_fuzzer: %s\n", what);
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) {
    violation(what);
  }
}

bool parse(const char* begin, const char* end, Json::Value* out) {
  static const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  return reader->parse(begin, end, out, &errors);
}

// The shape a lint accepts: "field" an object of key rules, each an object
// whose "type" is an int and whose "necessary" is a boolean where present;
// "has_one" an array of arrays of strings.
bool wellFormed(const Json::Value& rules) {
  if (rules.isNull()) {
    return true;
  }
  if (!rules.isObject()) {
    return false;
  }
  if (rules.isMember("field")) {
    const Json::Value& fields = rules["field"];
    if (!fields.isObject()) {
      return false;
    }
    for (const Json::Value& keyRule : fields) {
      if (!keyRule.isObject()) {
        return false;
      }
      if (keyRule.isMember("type") && !keyRule["type"].isInt()) {
        return false;
      }
      if (keyRule.isMember("necessary") && !keyRule["necessary"].isBool()) {
        return false;
      }
    }
  }
  if (rules.isMember("has_one")) {
    const Json::Value& groups = rules["has_one"];
    if (!groups.isArray()) {
      return false;
    }
    for (const Json::Value& group : groups) {
      if (!group.isArray()) {
        return false;
      }
      for (const Json::Value& name : group) {
        if (!name.isString()) {
          return false;
        }
      }
    }
  }
  return true;
}

// How many groups the has_one walk visits: it iterates members, so an object
// counts its members as groups and a scalar has none.
Json::ArrayIndex groupCount(const Json::Value& rules) {
  if (!rules.isObject()) {
    return 0;
  }
  const Json::Value& groups = rules["has_one"];
  return groups.isArray() || groups.isObject() ? groups.size() : 0;
}

// A source of our own over the same parameters, with JSONArg's meaning (an
// object's members, a null member present, anything else has no members).
// It checks the call contract as it goes: get only for a key has answered
// true.
class CountingSource final : public Argument {
 public:
  explicit CountingSource(const Json::Value& params) : params_(params) {}

  bool has(std::string key) override {
    ++hasCalls;
    calls.emplace_back(true, key);
    const bool present = find(key) != nullptr;
    if (present) {
      confirmed_.insert(key);
    }
    return present;
  }
  Json::Value get(std::string key) override {
    ++getCalls;
    calls.emplace_back(false, key);
    expect(confirmed_.count(key) == 1, "get() of a key has() did not confirm");
    return *find(key);
  }

  int hasCalls = 0;
  int getCalls = 0;
  // Every call in order: true for has(), false for get(), and the key.
  std::vector<std::pair<bool, std::string>> calls;

 private:
  const Json::Value* find(const std::string& key) const {
    if (!params_.isObject()) {
      return nullptr;
    }
    return params_.find(key.data(), key.data() + key.size());
  }

  const Json::Value& params_;
  std::set<std::string> confirmed_;
};

struct Outcome {
  bool threw = false;
  bool verdict = false;
  std::vector<std::string> lines;

  bool operator==(const Outcome& other) const {
    return threw == other.threw && verdict == other.verdict &&
           lines == other.lines;
  }
};

// Runs one call, keeping what it logged. Only JsonCpp's exceptions are let
// through, and only for a rule set that is not well formed. A call that logs
// nothing by request (syslog off) passes `logs` false.
template <class Call>
Outcome run(const Call& call, bool mayThrow, bool logs = true) {
  Outcome outcome;
  gLines.clear();
  try {
    outcome.verdict = call();
  } catch (const Json::Exception&) {
    expect(mayThrow, "a well-formed rule set made check throw");
    outcome.threw = true;
  } catch (...) {
    violation("an exception that is not JsonCpp's");
  }
  outcome.lines.swap(gLines);
  if (!logs) {
    expect(outcome.lines.empty(), "a line written with syslog off");
  } else if (!outcome.threw) {
    expect(outcome.verdict == outcome.lines.empty(),
           "a false verdict without a line, or a true one with a line");
  }
  return outcome;
}

bool sameFailure(const CheckFailure& a, const CheckFailure& b) {
  return a.code == b.code && a.key == b.key && a.names == b.names &&
         a.typeCode == b.typeCode && a.got == b.got &&
         a.hasIndex == b.hasIndex && a.index == b.index &&
         a.pointer == b.pointer && a.message == b.message &&
         a.logLine == b.logLine;
}

bool sameFailures(const std::vector<CheckFailure>& a,
                  const std::vector<CheckFailure>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameFailure(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

bool isGroup(const CheckFailure& failure) {
  return failure.code == FailureCode::MissingGroup;
}

// A key as one JSON pointer token.
std::string escapeToken(const std::string& key) {
  std::string token;
  for (const char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

// The pointer a URI fragment stands for, after checking that the fragment
// holds only the characters a fragment may (RFC 3986) and uppercase escapes.
std::string decodeFragment(const std::string& fragment) {
  expect(!fragment.empty() && fragment[0] == '#',
         "a problem() pointer that does not start with #");
  static const char kAllowed[] = "-._~!$&'()*+,;=:@/?";
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  };
  const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string pointer;
  for (std::size_t i = 1; i < fragment.size(); ++i) {
    const char c = fragment[i];
    if (c == '%') {
      expect(i + 2 < fragment.size() && hex(fragment[i + 1]) &&
                 hex(fragment[i + 2]),
             "a percent escape that is not two uppercase hex digits");
      pointer += static_cast<char>(value(fragment[i + 1]) * 16 +
                                   value(fragment[i + 2]));
      i += 2;
    } else {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') ||
                         std::strchr(kAllowed, c) != nullptr;
      expect(c != '\0' && plain, "a fragment byte that needs escaping");
      pointer += c;
    }
  }
  return pointer;
}

// Whether the rule set being checked uses only the type codes' members:
// then every record's pointer is its key's, and nothing is nested.
bool gKindsOnly = true;

// What holds of one report on its own, whatever the path and mode.
void checkReport(const CheckReport& report) {
  for (const CheckFailure& failure : report.failures) {
    expect(failure.logLine.rfind("parameterchecker.cpp:", 0) == 0,
           "a logLine without the file:line prefix");
    expect(!failure.message.empty(), "a record without a message");
    expect(failure.code != FailureCode::BadElement || failure.hasIndex,
           "a BadElement record without an index");
    expect(!failure.hasIndex || failure.code == FailureCode::BadElement ||
               static_cast<int>(failure.code) >= 9,
           "an index on a record of the type checks other than BadElement");
    if (!gKindsOnly) {
      // Nested keys print as paths, so the pointer is not the key escaped;
      // it is a pointer all the same, and so is the problem()'s fragment.
      expect(failure.pointer.empty() || failure.pointer[0] == '/',
             "a pointer that does not start with /");
      continue;
    }
    if (isGroup(failure) || failure.code == FailureCode::NoRequest) {
      expect(failure.key.empty() && failure.pointer.empty(),
             "a key or pointer on a group or request record");
      // An empty group has no names, and fails all the same.
      expect(isGroup(failure) || failure.names.empty(),
             "names on a request record");
    } else {
      std::string pointer = "/" + escapeToken(failure.key);
      if (failure.hasIndex) {
        pointer += "/" + std::to_string(failure.index);
      }
      expect(failure.pointer == pointer, "a pointer that is not its key's");
      expect(failure.names.empty(), "names on a key record");
    }
  }
  const Json::Value problem = report.problem();
  const Json::Value& errors = problem["errors"];
  expect(errors.isArray() && errors.size() == report.failures.size(),
         "problem() without one error per record");
  for (Json::ArrayIndex i = 0; i < errors.size(); ++i) {
    const CheckFailure& failure = report.failures[i];
    expect(decodeFragment(errors[i]["pointer"].asString()) == failure.pointer,
           "a problem() pointer that is not the record's");
    expect(errors[i]["code"].asString() == failureCodeName(failure.code),
           "a problem() code that is not the record's");
    expect(errors[i]["detail"].asString() == failure.message,
           "a problem() detail that is not the record's message");
  }
}

struct Reported {
  Outcome outcome;
  CheckReport report;
  bool operator==(const Reported& other) const {
    return outcome == other.outcome &&
           (outcome.threw ||
            sameFailures(report.failures, other.report.failures));
  }
};

// Runs one check with a report, with syslog on and then off, and checks what
// must hold of both: records and lines one for one, nothing logged with
// syslog off, the same records either way. `call` takes the report and the
// options; `reset` runs before each call, for a source that keeps a log.
template <class Call, class Reset>
Reported runReported(const Call& call, const Reset& reset, bool allKeys,
                     bool mayThrow) {
  CheckOptions options;
  options.allKeys = allKeys;
  Reported logged;
  reset();
  logged.outcome = run([&] { return call(logged.report, options); }, mayThrow);
  options.syslog = false;
  Reported quiet;
  // A report that is not empty to begin with: the check must clear it.
  quiet.report.failures.resize(2);
  reset();
  quiet.outcome =
      run([&] { return call(quiet.report, options); }, mayThrow, false);
  expect(quiet.outcome.threw == logged.outcome.threw,
         "syslog off changed whether check throws");
  if (logged.outcome.threw) {
    return logged;
  }
  expect(logged.outcome.verdict == logged.report.failures.empty(),
         "a report check whose result is not failures.empty()");
  expect(logged.report.failures.size() == logged.outcome.lines.size(),
         "not one record per log line");
  for (std::size_t i = 0; i < logged.outcome.lines.size(); ++i) {
    expect(logged.report.failures[i].logLine == logged.outcome.lines[i],
           "a record's logLine that is not its line");
  }
  expect(quiet.outcome.verdict == logged.outcome.verdict &&
             sameFailures(quiet.report.failures, logged.report.failures),
         "syslog off changed the verdict or the records");
  checkReport(logged.report);
  return logged;
}

template <class Call>
Reported runReported(const Call& call, bool allKeys, bool mayThrow) {
  return runReported(
      call, [] {}, allKeys, mayThrow);
}

}  // namespace

// The key-rule members beyond "type" and "necessary" that the checker
// reads, and the members of a rule set beyond "field" and "has_one": with
// any of them records may be nested, name several keys or stand for the
// rule set's own object, so the stricter per-key properties do not hold.
bool asksMore(const Json::Value& rules) {
  static const char* const kMembers[] = {"minimum",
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
                                         "field",
                                         "has_one",
                                         "additionalProperties",
                                         "minProperties",
                                         "maxProperties",
                                         "dependentRequired",
                                         "at_most_one"};
  static const char* const kRuleSetMembers[] = {
      "additionalProperties", "definitions",       "minProperties",
      "maxProperties",        "dependentRequired", "at_most_one"};
  if (!rules.isObject()) {
    return false;
  }
  for (const char* member : kRuleSetMembers) {
    if (rules.isMember(member)) {
      return true;
    }
  }
  const Json::Value& fields = rules["field"];
  if (!fields.isObject()) {
    return false;
  }
  for (const Json::Value& keyRule : fields) {
    if (!keyRule.isObject()) {
      continue;
    }
    for (const char* member : kMembers) {
      if (keyRule.isMember(member)) {
        return true;
      }
    }
  }
  return false;
}

// wellFormed, for the rule sets nested in key rules too, and for the
// definitions a key rule may take its members from: a definition's "type" or
// "necessary" is read as a key rule's own once it is referred to.
bool wellFormedDeep(const Json::Value& rules, int depth = 0) {
  if (!wellFormed(rules)) {
    return false;
  }
  if (depth > 40 || !rules.isObject()) {
    return true;
  }
  if (depth == 0 && rules["definitions"].isObject()) {
    for (const Json::Value& definition : rules["definitions"]) {
      if (!definition.isObject()) {
        continue;  // refused as a broken rule, not thrown
      }
      if ((definition.isMember("type") && !definition["type"].isInt()) ||
          (definition.isMember("necessary") &&
           !definition["necessary"].isBool()) ||
          !wellFormedDeep(definition, depth + 1)) {
        return false;
      }
    }
  }
  if (!rules["field"].isObject()) {
    return true;
  }
  for (const Json::Value& keyRule : rules["field"]) {
    if (!wellFormedDeep(keyRule, depth + 1)) {
      return false;
    }
  }
  return true;
}

// CountingSource that lists its keys, as a rule set that refuses unknown keys
// needs.
class KeyedCountingSource final : public KeyedArgument {
 public:
  explicit KeyedCountingSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return counting_.has(std::move(key)); }
  Json::Value get(std::string key) override {
    return counting_.get(std::move(key));
  }
  std::vector<std::string> keys() override {
    return params_.isObject() ? params_.getMemberNames()
                              : std::vector<std::string>();
  }

 private:
  const Json::Value& params_;
  CountingSource counting_{params_};
};

// A rule set with constraints, nested rule sets or unknown keys refused:
// every source that can list its keys judges alike, with and without a
// report, and a rule set the lint passes never makes check throw.
int checkConstrained(const Json::Value& rules, const Json::Value& params) {
  bool lintErrors = false;
  for (const RuleSetFinding& finding : lintRuleSet(rules)) {
    lintErrors =
        lintErrors || finding.severity == RuleSetFinding::Severity::Error;
  }
  const bool mayThrow = lintErrors || !wellFormedDeep(rules);
  JSONArg jsonArg(params);
  const Outcome viaJSONArg =
      run([&] { return ParameterChecker::check(jsonArg, rules); }, mayThrow);
  const Outcome byValue =
      run([&] { return ParameterChecker::check(params, rules); }, mayThrow);
  expect(byValue == viaJSONArg, "check by value and via JSONArg differ");
  KeyedCountingSource keyed(params);
  const Outcome viaKeyed =
      run([&] { return ParameterChecker::check(keyed, rules); }, mayThrow);
  expect(viaKeyed == viaJSONArg,
         "check via a caller's keyed source and via JSONArg differ");
  // A request's parameters cannot be listed, which refusing unknown keys and
  // counting them need.
  if (!rules.isMember("additionalProperties") &&
      !rules.isMember("minProperties") && !rules.isMember("maxProperties")) {
    KEST::APIRequest request(params);
    const Outcome viaRequest =
        run([&] { return ParameterChecker::check(&request, rules); }, mayThrow);
    expect(viaRequest == viaJSONArg, "check of a request and of JSON differ");
  }
  Reported reported[2];
  for (const bool allKeys : {false, true}) {
    const Reported json = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(jsonArg, rules, report, options);
        },
        allKeys, mayThrow);
    const Reported value = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(params, rules, report, options);
        },
        allKeys, mayThrow);
    expect(value == json, "report check by value and via JSONArg differ");
    std::optional<KeyedCountingSource> source;
    const Reported viaOwn = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(*source, rules, report, options);
        },
        [&] { source.emplace(params); }, allKeys, mayThrow);
    expect(viaOwn == json,
           "report check via a caller's source and via JSONArg differ");
    reported[allKeys ? 1 : 0] = json;
  }
  expect(reported[0].outcome == viaJSONArg,
         "the default report check and the plain check differ");
  if (!reported[1].outcome.threw) {
    expect(reported[1].outcome.verdict == reported[0].outcome.verdict,
           "allKeys and the default check differ in their verdict");
  }
  return 0;
}

// The top-level key of a record's pointer: its first step, unescaped.
static std::string topKeyOf(const std::string& pointer) {
  std::string out;
  for (std::size_t at = 1; at < pointer.size() && pointer[at] != '/'; ++at) {
    if (pointer[at] == '~' && at + 1 < pointer.size()) {
      out += pointer[at + 1] == '1' ? '/' : '~';
      ++at;
    } else {
      out += pointer[at];
    }
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  const char* end = begin + size;
  const char* split = static_cast<const char*>(std::memchr(begin, 0, size));

  Json::Value rules;
  Json::Value params(Json::objectValue);
  if (!parse(begin, split != nullptr ? split : end, &rules)) {
    return 0;
  }
  if (split != nullptr && !parse(split + 1, end, &params)) {
    return 0;
  }
  gKindsOnly = !asksMore(rules);
  if (!gKindsOnly) {
    return checkConstrained(rules, params);
  }
  const Json::Value rulesBefore = rules;
  const Json::Value paramsBefore = params;
  const bool mayThrow = !wellFormed(rules);

  const auto unchanged = [&] {
    expect(rules == rulesBefore, "the rule set changed");
    expect(params == paramsBefore, "the parameters changed");
  };

  JSONArg jsonArg(params);
  const Outcome viaJSONArg =
      run([&] { return ParameterChecker::check(jsonArg, rules); }, mayThrow);
  unchanged();
  if (!viaJSONArg.threw) {
    expect(viaJSONArg.lines.size() <= 1 + groupCount(rules),
           "more lines than one for the fields and one per group");
  }

  const Outcome byValue =
      run([&] { return ParameterChecker::check(params, rules); }, mayThrow);
  unchanged();
  expect(byValue == viaJSONArg, "check by value and via JSONArg differ");

  KEST::APIRequest request(params);
  const Outcome viaRequest =
      run([&] { return ParameterChecker::check(&request, rules); }, mayThrow);
  unchanged();
  expect(viaRequest == viaJSONArg, "check of a request and of JSON differ");

  APIArg apiArg(&request);
  const Outcome viaAPIArg =
      run([&] { return ParameterChecker::check(apiArg, rules); }, mayThrow);
  unchanged();
  expect(viaAPIArg == viaJSONArg, "check via APIArg and via JSONArg differ");

  CountingSource counting(params);
  const Outcome viaCounting =
      run([&] { return ParameterChecker::check(counting, rules); }, mayThrow);
  unchanged();
  expect(viaCounting == viaJSONArg,
         "check via a caller's source and via JSONArg differ");
  const std::vector<std::pair<bool, std::string>> plainCalls = counting.calls;

  // The same checks with a report, by default ([0]) and with allKeys ([1]).
  Reported reported[2];
  std::vector<std::pair<bool, std::string>> reportedCalls[2];
  for (const bool allKeys : {false, true}) {
    const Reported json = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(jsonArg, rules, report, options);
        },
        allKeys, mayThrow);
    unchanged();
    const Reported value = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(params, rules, report, options);
        },
        allKeys, mayThrow);
    unchanged();
    expect(value == json, "report check by value and via JSONArg differ");
    const Reported ofRequest = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(&request, rules, report, options);
        },
        allKeys, mayThrow);
    unchanged();
    expect(ofRequest == json, "report check of a request and of JSON differ");
    const Reported viaApi = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(apiArg, rules, report, options);
        },
        allKeys, mayThrow);
    unchanged();
    expect(viaApi == json, "report check via APIArg and via JSONArg differ");
    std::optional<CountingSource> source;
    const Reported viaOwn = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(*source, rules, report, options);
        },
        [&] { source.emplace(params); }, allKeys, mayThrow);
    unchanged();
    expect(viaOwn == json,
           "report check via a caller's source and via JSONArg differ");
    reported[allKeys ? 1 : 0] = json;
    reportedCalls[allKeys ? 1 : 0] = source->calls;

    const Reported noRequest = runReported(
        [&](CheckReport& report, CheckOptions options) {
          return ParameterChecker::check(
              static_cast<KEST::APIRequest*>(nullptr), rules, report, options);
        },
        allKeys, false);
    expect(noRequest.report.failures.size() == 1 &&
               noRequest.report.failures[0].code == FailureCode::NoRequest &&
               noRequest.report.serverFault(),
           "a null request without its one NoRequest record");
  }
  const Reported& byDefault = reported[0];
  const Reported& everyKey = reported[1];
  expect(byDefault.outcome == viaJSONArg,
         "the default report check and the plain check differ");
  if (!viaCounting.threw) {
    expect(reportedCalls[0] == plainCalls,
           "the default report check asks the source otherwise than the "
           "plain check");
  }
  // allKeys judges every key the default judges, so it throws where the
  // default does, and it may throw on a later key where the default does not.
  expect(!byDefault.outcome.threw || everyKey.outcome.threw,
         "allKeys did not throw where the default check does");
  std::vector<CheckFailure> defaultKeys;
  std::vector<CheckFailure> defaultGroups;
  std::vector<CheckFailure> allKeyRecords;
  std::vector<CheckFailure> allGroups;
  const auto splitRecords = [](const CheckReport& report,
                               std::vector<CheckFailure>& keys,
                               std::vector<CheckFailure>& groups) {
    for (const CheckFailure& failure : report.failures) {
      expect(isGroup(failure) || groups.empty(),
             "a key record after a group record");
      (isGroup(failure) ? groups : keys).push_back(failure);
    }
  };
  if (!everyKey.outcome.threw) {
    splitRecords(byDefault.report, defaultKeys, defaultGroups);
    splitRecords(everyKey.report, allKeyRecords, allGroups);
    expect(everyKey.outcome.verdict == byDefault.outcome.verdict,
           "allKeys and the default check differ in their verdict");
    expect(defaultKeys.size() <= 1, "more than one key record by default");
    expect(defaultKeys.empty() == allKeyRecords.empty() &&
               (defaultKeys.empty() ||
                sameFailure(defaultKeys[0], allKeyRecords[0])),
           "allKeys' first key record is not the default one");
    expect(sameFailures(defaultGroups, allGroups),
           "allKeys and the default check differ in their group records");
  }

  // Each key rule on its own: the same verdict and line from every source,
  // one has() per call, and at most one line.
  if (!rules.isObject() || !rules["field"].isObject()) {
    return 0;
  }
  const Json::Value& fields = rules["field"];
  // What isValid did on each key, for the allKeys comparison below.
  bool anyThrew = false;
  std::vector<std::string> keyLines;
  std::vector<std::pair<bool, std::string>> keyCalls;
  std::size_t defaultCallCount = 0;
  bool failedYet = false;
  for (const std::string& key : fields.getMemberNames()) {
    const Json::Value& keyRule = fields[key];
    JSONArg keyJSON(params);
    const Outcome one =
        run([&] { return ParameterChecker::isValid(keyJSON, key, keyRule); },
            mayThrow);
    if (!one.threw) {
      expect(one.lines.size() <= 1, "isValid logged more than one line");
    }
    CountingSource keyCounting(params);
    const Outcome other = run(
        [&] { return ParameterChecker::isValid(keyCounting, key, keyRule); },
        mayThrow);
    expect(keyCounting.hasCalls == 1, "isValid called has() other than once");
    expect(one == other,
           "isValid via JSONArg and via a caller's source differ");
    APIArg keyAPI(&request);
    const Outcome third =
        run([&] { return ParameterChecker::isValid(keyAPI, key, keyRule); },
            mayThrow);
    expect(one == third, "isValid via JSONArg and via APIArg differ");
    unchanged();
    anyThrew = anyThrew || one.threw;
    keyLines.insert(keyLines.end(), one.lines.begin(), one.lines.end());
    keyCalls.insert(keyCalls.end(), keyCounting.calls.begin(),
                    keyCounting.calls.end());
    if (!failedYet) {
      defaultCallCount = keyCalls.size();
      failedYet = !one.threw && !one.verdict;
    }
  }
  if (anyThrew || everyKey.outcome.threw) {
    return 0;
  }
  // allKeys: each key's first line exactly as isValid judges it alone (an
  // array's other failing elements, and a nested rule set's other keys,
  // follow it under the same top-level key), then the groups, which ask the
  // source as by default after the keys it judged.
  std::size_t matched = 0;
  std::string runKey;
  for (const CheckFailure& failure : allKeyRecords) {
    const std::string top = topKeyOf(failure.pointer);
    if (matched < keyLines.size() && failure.logLine == keyLines[matched]) {
      ++matched;
      runKey = top;
      continue;
    }
    expect(matched > 0 && top == runKey,
           "allKeys' key lines are not isValid's on each key");
  }
  expect(matched == keyLines.size(),
         "allKeys' key lines are not isValid's on each key");
  const auto& defaultCalls = reportedCalls[0];
  const auto& allCalls = reportedCalls[1];
  expect(defaultCalls.size() >= defaultCallCount &&
             std::equal(keyCalls.begin(),
                        keyCalls.begin() +
                            static_cast<std::ptrdiff_t>(defaultCallCount),
                        defaultCalls.begin()),
         "the default check asks the source otherwise than isValid does");
  std::vector<std::pair<bool, std::string>> expectedAll = keyCalls;
  expectedAll.insert(
      expectedAll.end(),
      defaultCalls.begin() + static_cast<std::ptrdiff_t>(defaultCallCount),
      defaultCalls.end());
  expect(allCalls == expectedAll,
         "allKeys asks the source otherwise than isValid on each key and "
         "then the groups");
  return 0;
}

// Every line the library logs lands here, so that lines can be compared and
// none reaches the system log.
void syslog_hook::onSyslog(int priority, const char* format, va_list args) {
  expect(priority == LOG_ERR, "a line not at LOG_ERR");
  expect(std::strncmp(format, "%s:%d ", 6) == 0,
         "a line without the file:line prefix");
  gLines.push_back(syslog_hook::format(format, args));
}
