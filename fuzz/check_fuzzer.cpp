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

#include <json/json.h>
#include <syslog.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "parameterchecker.h"
#include "syslog_hook.h"
#include "zul5/apirequest.h"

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
class CountingSource : public Argument {
 public:
  explicit CountingSource(const Json::Value& params) : params_(params) {}

  bool has(std::string key) override {
    ++hasCalls;
    const bool present = find(key) != nullptr;
    if (present) {
      confirmed_.insert(key);
    }
    return present;
  }
  Json::Value get(std::string key) override {
    ++getCalls;
    expect(confirmed_.count(key) == 1, "get() of a key has() did not confirm");
    return *find(key);
  }

  int hasCalls = 0;
  int getCalls = 0;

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
// through, and only for a rule set that is not well formed.
template <class Call>
Outcome run(const Call& call, bool mayThrow) {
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
  if (!outcome.threw) {
    expect(outcome.verdict == outcome.lines.empty(),
           "a false verdict without a line, or a true one with a line");
  }
  return outcome;
}

}  // namespace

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

  // Each key rule on its own: the same verdict and line from every source,
  // one has() per call, and at most one line.
  if (!rules.isObject() || !rules["field"].isObject()) {
    return 0;
  }
  const Json::Value& fields = rules["field"];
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
  }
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
