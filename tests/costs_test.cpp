// What a hostile request costs: the checks whose work once grew with the
// product of the request and the rule set (repeated items, enum members,
// unknown keys against has_one names) against the same sizes made benign.
// Work is counted, not timed: this binary compiles the library's sources in
// with PARAMETERCHECKER_COUNT_STEPS, so that every comparison and probe of
// those lookups adds one step. Patterns are bounded by the size of their
// program instead: the lint and the raw path refuse one that is too large.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/lint.h>
#include <parameterchecker/report.h>
#include <parameterchecker/ruleset.h>
#include <re2/re2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "colliding_strings.h"
#include "parameterchecker/internal/rulevalues.h"
#include "parameterchecker/internal/steps.h"
#include "support.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

namespace steps = paramcheck::internal::steps;

using testing_support::collidingString;
using testing_support::U64;

// ---------------------------------------------------------------------------
// The fixtures: each hostile request beside its control of the same size.

struct Fixture {
  std::string name;
  Json::Value rules;
  Json::Value hostile;
  Json::Value control;
  bool allKeys;   // the walk goes on past the first failure
  bool accepted;  // the verdict on both requests
  double size;    // n + m: values sent and members of the rule set
  Json::Value controlRules = Json::nullValue;  // null: the same rule set
};

Json::Value keyRule(int type) {
  Json::Value rule(Json::objectValue);
  rule["type"] = type;
  return rule;
}

Json::Value oneKey(const Json::Value& rule) {
  Json::Value rules(Json::objectValue);
  rules["field"]["k"] = rule;
  return rules;
}

// 85,229 integers, the last 43,186 multiples of 85,229 (one bucket of a
// table that size under the identity hash); control: 0 to 85,228.
Fixture uniqueIntegers() {
  constexpr unsigned kCount = 85229;
  constexpr unsigned kSpread = 43186;
  Json::Value rule = keyRule(11);
  rule["uniqueItems"] = true;
  Fixture f{
      "uniqueItems on integers", oneKey(rule), {}, {}, false, true, kCount};
  Json::Value& hostile = f.hostile["k"];
  Json::Value& control = f.control["k"];
  for (unsigned i = 0; i < kCount - kSpread; ++i) {
    hostile.append(Json::UInt{i});
  }
  for (unsigned i = 1; i <= kSpread; ++i) {
    hostile.append(Json::UInt{i * kCount});
  }
  for (unsigned i = 0; i < kCount; ++i) {
    control.append(Json::UInt{i});
  }
  return f;
}

// 85,229 strings, 43,186 of them of one hash; control: distinct short ones.
Fixture uniqueStrings() {
  constexpr unsigned kCount = 85229;
  constexpr unsigned kSpread = 43186;
  Json::Value rule = keyRule(8);
  rule["uniqueItems"] = true;
  Fixture f{
      "uniqueItems on strings", oneKey(rule), {}, {}, false, true, kCount};
  Json::Value& hostile = f.hostile["k"];
  Json::Value& control = f.control["k"];
  for (unsigned i = 0; i < kCount - kSpread; ++i) {
    hostile.append("s" + std::to_string(i));
  }
  for (unsigned i = 1; i <= kSpread; ++i) {
    hostile.append(collidingString(i));
  }
  for (unsigned i = 0; i < kCount; ++i) {
    control.append("s" + std::to_string(i));
  }
  return f;
}

// 100,000 × 999 against the enum 0 to 999; control: 100,000 × 0, the first
// member.
Fixture enumMembers() {
  Json::Value rule = keyRule(10);
  for (int i = 0; i < 1000; ++i) {
    rule["enum"].append(i);
  }
  Fixture f{"enum", oneKey(rule), {}, {}, false, true, 100000 + 1000};
  for (int i = 0; i < 100000; ++i) {
    f.hostile["k"].append(999);
    f.control["k"].append(0);
  }
  return f;
}

// The same, each value a key of its own object under a nested rule set, so
// that the raw path decodes the enum once per object.
Fixture nestedEnum() {
  Json::Value inner = keyRule(1);
  for (int i = 0; i < 1000; ++i) {
    inner["enum"].append(i);
  }
  Json::Value rule = keyRule(13);
  rule["field"]["v"] = inner;
  Fixture f{"enum in a nested rule set",
            oneKey(rule),
            {},
            {},
            false,
            true,
            2 * 20000 + 1000};
  for (int i = 0; i < 20000; ++i) {
    Json::Value object(Json::objectValue);
    object["v"] = 999;
    f.hostile["k"].append(object);
    object["v"] = 0;
    f.control["k"].append(object);
  }
  return f;
}

Json::Value group(int names) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < names; ++i) {
    out.append("g" + std::to_string(i));
  }
  return out;
}

// 99,990 unknown keys against a has_one group of 1,000 names, every key
// judged; control: the same keys against a group of one name. Both requests
// hold one of the group's names, so that only the unknown keys fail.
Fixture unknownKeys() {
  Fixture f{"unknown keys", {}, {}, {}, true, false, 99990 + 1000};
  Json::Value rules(Json::objectValue);
  rules["field"] = Json::Value(Json::objectValue);
  rules["additionalProperties"] = false;
  f.rules = rules;
  f.rules["has_one"].append(group(1000));
  Json::Value controlRules = rules;
  controlRules["has_one"].append(group(1));
  for (int i = 0; i < 99990; ++i) {
    f.hostile["u" + std::to_string(i)] = 1;
  }
  f.hostile["g0"] = 1;
  f.control = f.hostile;
  f.controlRules = controlRules;
  return f;
}

// Keys known only through a has_one group, in nested objects that pass (a
// failing element stops the walk): 1,000 objects of the group's last 100
// names against 1,000 names; control: the same objects against a group of
// those 100 names alone.
Fixture nestedGroupKeys() {
  Fixture f{
      "group names in nested objects", {}, {}, {}, false, true, 100000 + 1000};
  Json::Value inner(Json::objectValue);
  inner["type"] = 13;
  inner["field"] = Json::Value(Json::objectValue);
  inner["additionalProperties"] = false;
  Json::Value controlInner = inner;
  inner["has_one"].append(group(1000));
  Json::Value object(Json::objectValue);
  Json::Value last(Json::arrayValue);
  for (int i = 900; i < 1000; ++i) {
    object["g" + std::to_string(i)] = 1;
    last.append("g" + std::to_string(i));
  }
  controlInner["has_one"].append(last);
  f.rules = oneKey(inner);
  f.controlRules = oneKey(controlInner);
  for (int i = 0; i < 1000; ++i) {
    f.hostile["k"].append(object);
  }
  f.control = f.hostile;
  return f;
}

// A caller's own source that lists its keys.
class KeyedSource : public KeyedArgument {
 public:
  explicit KeyedSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return params_.isMember(key); }
  Json::Value get(std::string key) override { return params_[key]; }
  std::vector<std::string> keys() override { return params_.getMemberNames(); }

 private:
  const Json::Value& params_;
};

enum class Path { Raw, Prepared, OwnSource };

const char* nameOf(Path path) {
  switch (path) {
    case Path::Raw:
      return "raw";
    case Path::Prepared:
      return "prepared";
    default:
      return "own source";
  }
}

struct Counted {
  bool ok;
  std::uint64_t steps;
};

// One check on one path, its steps counted. Preparing is not counted: it is
// once per rule set, not per request.
Counted countCheck(Path path, const Json::Value& params,
                   const Json::Value& rules, bool allKeys) {
  CheckOptions options;
  options.allKeys = allKeys;
  options.syslog = false;
  CheckReport report;
  bool ok = false;
  switch (path) {
    case Path::Raw:
      steps::count = 0;
      ok = ParameterChecker::check(params, rules, report, options);
      break;
    case Path::Prepared: {
      const RuleSet prepared = RuleSet::fromJson(rules);
      EXPECT_TRUE(prepared.ok());
      steps::count = 0;
      ok = ParameterChecker::check(params, prepared, report, options);
      break;
    }
    case Path::OwnSource: {
      KeyedSource source(params);
      steps::count = 0;
      ok = ParameterChecker::check(source, rules, report, options);
      break;
    }
  }
  return {ok, steps::count};
}

TEST(Costs, HostileRequestsCostWhatTheirControlsCost) {
#if defined(__GLIBCXX__)
  // The string fixture is hostile only if its hashes do meet.
  const std::hash<std::string_view> hash;
  ASSERT_EQ(hash(collidingString(1)), hash(collidingString(2)));
  ASSERT_EQ(hash(collidingString(1)), hash(collidingString(43186)));
  ASSERT_NE(collidingString(1), collidingString(2));
#endif
  std::vector<Fixture> fixtures;
  fixtures.push_back(uniqueIntegers());
  fixtures.push_back(uniqueStrings());
  fixtures.push_back(enumMembers());
  fixtures.push_back(nestedEnum());
  fixtures.push_back(unknownKeys());
  fixtures.push_back(nestedGroupKeys());
  for (Fixture& f : fixtures) {
    const Json::Value& controlRules =
        f.controlRules.isNull() ? f.rules : f.controlRules;
    // n log n, with room for the sort's constant: the quadratic code took
    // hundreds of times more on each of these.
    const double bound = 3 * f.size * std::ceil(std::log2(f.size));
    for (const Path path : {Path::Raw, Path::Prepared, Path::OwnSource}) {
      if (path == Path::OwnSource && f.name != "unknown keys") {
        continue;  // the same walk as the raw one over a JSONArg
      }
      SCOPED_TRACE(f.name + " on the " + nameOf(path) + " path");
      const Counted hostile = countCheck(path, f.hostile, f.rules, f.allKeys);
      const Counted control =
          countCheck(path, f.control, controlRules, f.allKeys);
      EXPECT_EQ(hostile.ok, f.accepted);
      EXPECT_EQ(control.ok, f.accepted);
      EXPECT_LE(static_cast<double>(hostile.steps), bound)
          << "control: " << control.steps << " steps";
      EXPECT_LE(static_cast<double>(control.steps), bound);
      std::printf("%-32s %-10s %10llu steps, control %10llu, bound %.0f\n",
                  f.name.c_str(), nameOf(path),
                  static_cast<unsigned long long>(hostile.steps),
                  static_cast<unsigned long long>(control.steps), bound);
    }
  }
}

// A pattern whose program is over the cap is refused before any value is
// matched: by the lint (so a prepared rule set is not ok) and, on the raw
// path, which is not linted, as a broken rule at each check. One at the cap
// is admitted and matches.
TEST(Costs, PatternsAreBoundedByTheirProgramSize) {
  const std::string hostile(256 * 1024, 'a');
  struct Row {
    const char* pattern;
    bool admitted;
  };
  const Row rows[] = {
      {"^[a-t]*[a-q][^u-z]{1000}x[a-z]*$", false},
      {"^[a-t]*[a-q][a-z]{507}x[a-z]*$", false},
      {"^[a-t]*[a-q][a-z]{506}x[a-z]*$", true},
      {"^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$", true},
      {"^[a-z0-9]+(?:-[a-z0-9]+)*$", true},
      {"^[0-9]{4}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12][0-9]|3[01])$", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    const auto compiled = internal::rulevalues::compilePattern(row.pattern);
    EXPECT_EQ(compiled != nullptr, row.admitted);
    if (compiled != nullptr) {
      EXPECT_LE(compiled->ProgramSize(),
                internal::rulevalues::kMaxPatternProgram);
    }
    Json::Value rule = keyRule(4);
    rule["pattern"] = row.pattern;
    rule["maxLength"] = 1000;
    const Json::Value rules = oneKey(rule);
    EXPECT_EQ(RuleSet::fromJson(rules).ok(), row.admitted);

    Json::Value params;
    params["k"] = std::string(hostile, 0, 600);
    CheckReport report;
    CheckOptions options;
    options.syslog = false;
    const bool ok = ParameterChecker::check(params, rules, report, options);
    if (row.admitted) {
      EXPECT_TRUE(report.failures.empty() ||
                  std::string(report.failures[0].codeName()) == "no_match");
    } else {
      EXPECT_FALSE(ok);
      ASSERT_EQ(report.failures.size(), 1U);
      EXPECT_STREQ(report.failures[0].codeName(), "bad_rule");
    }
  }
  // Refused on the raw path as a broken rule, with its line.
  testing_support::LogCapture log;
  Json::Value rule = keyRule(4);
  rule["pattern"] = rows[0].pattern;
  Json::Value params;
  params["k"] = hostile;
  EXPECT_FALSE(ParameterChecker::check(params, oneKey(rule)));
  EXPECT_EQ(log.take(),
            std::vector<std::string>{"key [k] has a bad pattern rule"});
}

// Sorting finds the repeat a walk in order finds: the first element equal
// to an earlier one, named with the earliest of those, on random arrays of
// few distinct values (many repeats) and of strings and integers.
TEST(Costs, SortedUniquenessNamesTheRepeatAWalkFinds) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const bool strings = round % 2 == 0;
    const int size = 1 + static_cast<int>(random() % 12);
    const int distinct = 1 + static_cast<int>(random() % 16);
    Json::Value array(Json::arrayValue);
    for (int i = 0; i < size; ++i) {
      const int value = static_cast<int>(random() % distinct);
      array.append(strings
                       ? Json::Value(std::string(1 + value % 3, 'a' + value))
                       : Json::Value(value - 8));
    }
    std::string expected;
    for (Json::ArrayIndex i = 0; i < array.size() && expected.empty(); ++i) {
      for (Json::ArrayIndex j = 0; j < i; ++j) {
        if (array[i] == array[j]) {
          expected = "k[" + std::to_string(i) + "] must not repeat k[" +
                     std::to_string(j) + "]";
          break;
        }
      }
    }
    Json::Value rule = keyRule(strings ? 8 : 10);
    rule["uniqueItems"] = true;
    Json::Value params;
    params["k"] = array;
    CheckReport report;
    CheckOptions options;
    options.syslog = false;
    ParameterChecker::check(params, oneKey(rule), report, options);
    SCOPED_TRACE(params.toStyledString());
    if (expected.empty()) {
      EXPECT_TRUE(report.failures.empty());
    } else {
      ASSERT_EQ(report.failures.size(), 1U);
      EXPECT_EQ(report.failures[0].message, expected);
    }
  }
}

}  // namespace
