// What a rule set says beyond one value: formats, numerals, exact multiples,
// null, definitions, key counts, dependencies and exclusive groups. Each
// failure's record and line, on the in-place and source paths, the order of
// a rule set's own failures, and what a source is asked.

#include <gtest/gtest.h>
#include <parameterchecker.h>
#include <parameterchecker/ruleset.h>

#include <string>
#include <vector>

#include "support.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {
using testing_support::json;
using testing_support::LogCapture;
using testing_support::RecordingSource;

// A caller's own source that can list its keys.
class KeyedSource : public KeyedArgument {
 public:
  // The source keeps its own copy, so a test may pass a temporary and the caller's parameters are
  // not touched by get().
  explicit KeyedSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return params_.isMember(key); }
  // On a non-const Json::Value, operator[] adds a null member for an absent key. A get() therefore
  // belongs after a has() that returned true; otherwise has() and keys() would report the key from
  // then on.
  Json::Value get(std::string key) override { return params_[key]; }
  // Listing the keys is what lets minProperties and maxProperties be counted on a source. JsonCpp
  // returns the names sorted, not in the order the JSON text had them.
  std::vector<std::string> keys() override { return params_.getMemberNames(); }

 private:
  Json::Value params_;
};

// Options for checks whose outcome is read from the report instead of the log. A record's logLine
// is filled all the same, and several tests below compare it.
CheckOptions quiet(bool allKeys = false) {
  CheckOptions options(allKeys, false);
  return options;
}

// One row serves two tests: it is judged with the log captured, again into a report both in place
// and through a KeyedSource, and once more against a prepared form of its rules. A new row
// therefore has to hold on all of these paths.
struct Case {
  const char* description;
  const char* rules;   // a whole rule set
  const char* params;  // the parameters
  // Only the first record is compared, so a row whose parameters break several rules also fixes
  // which of them is reported first. When this is null, the pointer, message and line are not
  // read.
  const char* code;    // the first record's code name; null: accepted
  // Written as a JSON Pointer, while the message and line spell the same place with dots and
  // brackets: "/ids/1" goes with "ids[1]", and "/list/next" with "list.next". It is empty when the
  // failure belongs to the top-level rule set as a whole. A missed dependency points at the absent
  // key, "/price", not at the key that asked for it.
  const char* pointer;
  // Compared whole, so the wording is fixed too. A failed count at the top speaks of "the request"
  // and its parameters, in a nested object of the key and its members, with the singular for 1.
  const char* message;
  const char* line;  // the first line without its "parameterchecker.cpp:N "
};

// Two kinds of row need care with numbers. In a type message the bounds are narrowed to whole
// numbers: below 100.5 the largest integer is 100, and a minimum of 1e300 is held at the type's
// own top, so both ends read 2147483647. Fractions are judged by their decimal value, not by
// binary division: 0.3 / 0.1 gives 2.9999999999999996 in doubles, yet 0.3 passes as a multiple of
// 0.1. In the same way 0.10000000000000000000000000001 is above a maximum of 0.1, although both
// round to the same double.
const Case kCases[] = {
    // a type message's range, narrowed by the rule's bounds, and kept within
    // the type's when a bound is beyond it
    {"the range a rule allows", R"({"field":{"n":{"type":2,"minimum":1,
         "exclusiveMaximum":100.5}}})",
     R"({"n":-3})", "wrong_type", "/n",
     "n must be an integer from 1 to 100, not a negative integer",
     "key [n] t:1 is not match it's type 2"},
    {"a bound beyond the type's range",
     R"({"field":{"n":{"type":1,"minimum":1e300}}})", R"({"n":"x"})",
     "wrong_type", "/n",
     "n must be an integer from 2147483647 to 2147483647, not a string",
     "key [n] t:4 is not match it's type 1"},
    // format
    {"a real date", R"({"field":{"d":{"type":4,"format":"date"}}})",
     R"({"d":"2024-02-29"})", nullptr, "", "", ""},
    {"no such day", R"({"field":{"d":{"type":4,"format":"date"}}})",
     R"({"d":"2023-02-29"})", "wrong_format", "/d", "d must be a date",
     "key [d] is not format date"},
    {"format after the length",
     R"({"field":{"d":{"type":4,"format":"date","maxLength":4}}})",
     R"({"d":"2023-02-29"})", "too_long", "/d",
     "d must be at most 4 characters long",
     "key [d] is longer than maxLength 4"},
    {"each element's format", R"({"field":{"ids":{"type":8,"format":"uuid"}}})",
     R"({"ids":["123e4567-e89b-12d3-a456-426614174000","nope"]})",
     "wrong_format", "/ids/1", "ids[1] must be a UUID",
     "key [ids[1]] is not format uuid"},
    {"a single string of code 9",
     R"({"field":{"e":{"type":9,"format":"email"}}})", R"({"e":"a@b@c"})",
     "wrong_format", "/e", "e must be an e-mail address",
     "key [e] is not format email"},
    {"an unknown format is the rule set's fault",
     R"({"field":{"d":{"type":4,"format":"dates"}}})", R"({"d":"x"})",
     "bad_rule", "/d", "the rule for d has a member it cannot use",
     "key [d] has a bad format rule"},
    {"format is not read on a number",
     R"({"field":{"n":{"type":1,"format":"dates"}}})", R"({"n":1})", nullptr,
     "", "", ""},
    // numeral
    {"a decimal in a string",
     R"({"field":{"p":{"type":3,"numeral":true,"minimum":0.01}}})",
     R"({"p":"19.99"})", nullptr, "", "", ""},
    {"a number still passes", R"({"field":{"p":{"type":3,"numeral":true}}})",
     R"({"p":19.99})", nullptr, "", "", ""},
    {"a string that writes no number",
     R"({"field":{"p":{"type":3,"numeral":true}}})", R"({"p":"19,99"})",
     "not_a_number", "/p", "p must be a number, or a string that writes one",
     "key [p] is not a numeral"},
    {"an exponent past the bound",
     R"({"field":{"p":{"type":3,"numeral":true}}})", R"({"p":"1e10001"})",
     "not_a_number", "/p", "p must be a number, or a string that writes one",
     "key [p] is not a numeral"},
    {"a numeral's other kinds are wrong types",
     R"({"field":{"p":{"type":3,"numeral":true}}})", R"({"p":true})",
     "wrong_type", "/p",
     "p must be a number, or a string that writes one, not a boolean",
     "key [p] t:5 is not match it's type 3"},
    {"without numeral a string is refused as before",
     R"({"field":{"p":{"type":3}}})", R"({"p":"1"})", "wrong_type", "/p",
     "p must be a number, not a string",
     "key [p] t:4 is not match it's type 3"},
    {"a numeral bound by its exact value",
     R"({"field":{"p":{"type":3,"numeral":true,"maximum":0.1}}})",
     R"({"p":"0.10000000000000000000000000001"})", "above_maximum", "/p",
     "p must be at most 0.1", "key [p] is greater than maximum 0.1"},
    {"a long numeral at the bound",
     R"({"field":{"p":{"type":3,"numeral":true,"maximum":0.1}}})",
     R"({"p":"0.1000000000000000000000000000"})", nullptr, "", "", ""},
    {"a numeral below an exclusive bound",
     R"({"field":{"p":{"type":3,"numeral":true,"exclusiveMinimum":0}}})",
     R"({"p":"-0"})", "below_minimum", "/p", "p must be greater than 0",
     "key [p] is not greater than exclusiveMinimum 0"},
    {"a numeral in an enum of numbers",
     R"({"field":{"p":{"type":3,"numeral":true,"enum":[0.5,2.5]}}})",
     R"({"p":"25e-1"})", nullptr, "", "", ""},
    {"a numeral outside it",
     R"({"field":{"p":{"type":3,"numeral":true,"enum":[0.5,2.5]}}})",
     R"({"p":"2.50001"})", "not_in_enum", "/p", "p must be one of 0.5, 2.5",
     "key [p] is not in enum [0.5, 2.5]"},
    {"numeral that is not a boolean",
     R"({"field":{"p":{"type":3,"numeral":"yes"}}})", R"({"p":"1"})",
     "bad_rule", "/p", "the rule for p has a member it cannot use",
     "key [p] has a bad numeral rule"},
    // multipleOf on code 3
    {"cents of a price", R"({"field":{"p":{"type":3,"multipleOf":0.01}}})",
     R"({"p":19.99})", nullptr, "", "", ""},
    {"0.3 is three tenths", R"({"field":{"p":{"type":3,"multipleOf":0.1}}})",
     R"({"p":0.3})", nullptr, "", "", ""},
    {"a fraction of a cent", R"({"field":{"p":{"type":3,"multipleOf":0.01}}})",
     R"({"p":19.999})", "not_multiple", "/p", "p must be a multiple of 0.01",
     "key [p] is not a multiple of 0.01"},
    {"a numeral's multiple",
     R"({"field":{"p":{"type":3,"numeral":true,"multipleOf":0.01}}})",
     R"({"p":"1000000000000000000000.05"})", nullptr, "", "", ""},
    {"a numeral that is none",
     R"({"field":{"p":{"type":3,"numeral":true,"multipleOf":0.01}}})",
     R"({"p":"1e-10000"})", "not_multiple", "/p",
     "p must be a multiple of 0.01", "key [p] is not a multiple of 0.01"},
    {"a divisor of zero", R"({"field":{"p":{"type":3,"multipleOf":0}}})",
     R"({"p":1})", "bad_rule", "/p",
     "the rule for p has a member it cannot use",
     "key [p] has a bad multipleOf rule"},
    // nullable
    {"a null the rule allows",
     R"({"field":{"e":{"type":4,"nullable":true,"minLength":3}}})",
     R"({"e":null})", nullptr, "", "", ""},
    {"a null it does not", R"({"field":{"e":{"type":4,"nullable":false}}})",
     R"({"e":null})", "wrong_type", "/e", "e must be a string, not null",
     "key [e] t:0 is not match it's type 4"},
    {"nullable keeps the constraints for a value",
     R"({"field":{"e":{"type":4,"nullable":true,"minLength":3}}})",
     R"({"e":"ab"})", "too_short", "/e", "e must be at least 3 characters long",
     "key [e] is shorter than minLength 3"},
    {"a necessary key stays necessary",
     R"({"field":{"e":{"type":4,"nullable":true,"necessary":true}}})", "{}",
     "missing_key", "/e", "e is required", "key[e] is necessary."},
    {"nullable that is not a boolean",
     R"({"field":{"e":{"type":4,"nullable":1}}})", R"({"e":null})", "bad_rule",
     "/e", "the rule for e has a member it cannot use",
     "key [e] has a bad nullable rule"},
    // default is never read by a check
    {"a default changes nothing",
     R"({"field":{"l":{"type":15,"default":20,"necessary":true}}})", "{}",
     "missing_key", "/l", "l is required", "key[l] is necessary."},
    // definitions and ref
    {"a definition's rule",
     R"({"definitions":{"money":{"type":3,"minimum":0}},
         "field":{"p":{"ref":"money"}}})",
     R"({"p":-1})", "below_minimum", "/p", "p must be at least 0",
     "key [p] is less than minimum 0"},
    {"the key rule's own members over it",
     R"({"definitions":{"money":{"type":3,"minimum":0}},
         "field":{"p":{"ref":"money","minimum":-5}}})",
     R"({"p":-1})", nullptr, "", "", ""},
    {"necessary from the definition",
     R"({"definitions":{"id":{"type":15,"necessary":true}},
         "field":{"id":{"ref":"id"}}})",
     "{}", "missing_key", "/id", "id is required", "key[id] is necessary."},
    {"a chain of definitions",
     R"({"definitions":{"a":{"ref":"b","maximum":9},"b":{"type":1}},
         "field":{"k":{"ref":"a"}}})",
     R"({"k":10})", "above_maximum", "/k", "k must be at most 9",
     "key [k] is greater than maximum 9"},
    {"a reference to no definition",
     R"({"definitions":{"a":{"type":1}},"field":{"k":{"ref":"b"}}})", "{}",
     "bad_rule", "/k", "the rule for k refers to no definition",
     "key [k] has a bad ref rule"},
    {"a cycle of references",
     R"({"definitions":{"a":{"ref":"b"},"b":{"ref":"a"}},
         "field":{"k":{"ref":"a"}}})",
     R"({"k":1})", "bad_rule", "/k",
     "the rule for k refers to definitions that refer back to it",
     "key [k] has a bad ref rule"},
    {"a definition that is no rule",
     R"({"definitions":{"a":3},"field":{"k":{"ref":"a"}}})", R"({"k":1})",
     "bad_rule", "/k",
     "the rule for k refers to a definition that is not a key rule",
     "key [k] has a bad ref rule"},
    {"no definitions at all", R"({"field":{"k":{"ref":"a","type":1}}})",
     R"({"k":1})", "bad_rule", "/k", "the rule for k refers to no definition",
     "key [k] has a bad ref rule"},
    {"a definition that nests itself",
     R"({"definitions":{"node":{"type":7,"field":{
           "v":{"type":1,"necessary":true},"next":{"ref":"node"}}}},
         "field":{"list":{"ref":"node"}}})",
     R"({"list":{"v":1,"next":{"v":2,"next":{"v":3,"next":{}}}}})",
     "missing_key", "/list/next/next/next/v",
     "list.next.next.next.v is required",
     "key[list.next.next.next.v] is necessary."},
    // minProperties, maxProperties
    {"enough parameters", R"({"minProperties":1})", R"({"x":1})", nullptr, "",
     "", ""},
    {"too few parameters", R"({"minProperties":2})", R"({"x":1})",
     "too_few_keys", "", "the request must have at least 2 parameters",
     "rule set [] has fewer keys than minProperties 2"},
    {"too many parameters", R"({"maxProperties":1})", R"({"x":1,"y":2})",
     "too_many_keys", "", "the request must have at most 1 parameter",
     "rule set [] has more keys than maxProperties 1"},
    {"a nested object's count",
     R"({"field":{"f":{"type":7,"minProperties":1}}})", R"({"f":{}})",
     "too_few_keys", "/f", "f must have at least 1 member",
     "rule set [f] has fewer keys than minProperties 1"},
    {"a count that is no count", R"({"maxProperties":-1})", "{}", "bad_rule",
     "", "a rule set's maxProperties cannot be used",
     "rule set [] has a bad maxProperties rule"},
    {"a nested count that is no count",
     R"({"field":{"f":{"type":7,"maxProperties":"1"}}})", R"({"f":{}})",
     "bad_rule", "/f", "the rule for f has a member it cannot use",
     "key [f] has a bad maxProperties rule"},
    // dependentRequired
    {"a dependency met", R"({"dependentRequired":{"currency":["price"]}})",
     R"({"currency":"EUR","price":1})", nullptr, "", "", ""},
    {"a dependency of an absent key",
     R"({"dependentRequired":{"currency":["price"]}})", R"({"price":1})",
     nullptr, "", "", ""},
    {"a dependency missed", R"({"dependentRequired":{"currency":["price"]}})",
     R"({"currency":"EUR"})", "missing_dependency", "/price",
     "price is required when currency is given",
     "key [price] is necessary, dependentRequired by key [currency]"},
    {"dependencies of the wrong shape",
     R"({"dependentRequired":{"currency":"price"}})", "{}", "bad_rule", "",
     "a rule set's dependentRequired cannot be used",
     "rule set [] has a bad dependentRequired rule"},
    // at_most_one
    {"one of a group", R"({"at_most_one":[["sku","ean"]]})", R"({"sku":"a"})",
     nullptr, "", "", ""},
    {"none of a group", R"({"at_most_one":[["sku","ean"]]})", "{}", nullptr, "",
     "", ""},
    {"both of a group", R"({"at_most_one":[["sku","ean","upc"]]})",
     R"({"sku":"a","upc":"b"})", "conflicting_keys", "",
     "only one of sku, upc may be given",
     "rule set [] has more than one of at_most_one [sku, ean, upc]"},
    {"in a nested object",
     R"({"field":{"f":{"type":7,"at_most_one":[["a","b"]]}}})",
     R"({"f":{"a":1,"b":2}})", "conflicting_keys", "/f",
     "in f, only one of a, b may be given",
     "rule set [f] has more than one of at_most_one [a, b]"},
};

// Each row is judged three times. The two-argument call shows the result and the log; the other
// two fill a report, first from the Json::Value itself and then from a source that is asked key by
// key. The same expectations hold for both reports, so a difference between the two paths fails
// here.
TEST(Members, EachFailureSite) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    const Json::Value rules = json(c.rules);
    const Json::Value params = json(c.params);
    {
      // The block ends the capture before the report checks start, so the lines taken belong to
      // the one call inside it.
      LogCapture log;
      EXPECT_EQ(ParameterChecker::check(params, rules), c.code == nullptr);
      const std::vector<std::string> lines = log.take();
      if (c.code == nullptr) {
        EXPECT_TRUE(lines.empty());
      } else {
        // A refused row may log more than one line, but it must log at least one before lines[0]
        // can be read.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.line);
      }
    }
    for (int path = 0; path < 2; ++path) {
      CheckReport report;
      bool accepted = false;
      if (path == 0) {
        accepted = ParameterChecker::check(params, rules, report, quiet());
      } else {
        // A fresh source for each row, built from the same parameters as the in-place check, so
        // the two paths differ only in how the values are reached.
        KeyedSource source(params);
        accepted = ParameterChecker::check(source, rules, report, quiet());
      }
      EXPECT_EQ(accepted, c.code == nullptr) << "path " << path;
      if (c.code == nullptr) {
        EXPECT_TRUE(report.failures.empty());
        // Goes on to the other path, not to the next row: an accepted row has to be accepted on
        // both.
        continue;
      }
      ASSERT_FALSE(report.failures.empty()) << "path " << path;
      const CheckFailure& failure = report.failures[0];
      EXPECT_STREQ(failure.codeName(), c.code);
      EXPECT_EQ(failure.pointer, c.pointer);
      EXPECT_EQ(failure.message, c.message);
      // A substring search, because logLine may carry text around the part that the table gives;
      // the captured line above is compared whole.
      EXPECT_NE(failure.logLine.find(c.line), std::string::npos)
          << failure.logLine;
    }
  }
}

// A prepared rule set gives the same records and lines: definitions merged
// once, nested sets prepared once.
TEST(Members, PreparedRuleSetJudgesAlike) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    const Json::Value rules = json(c.rules);
    const RuleSet prepared = RuleSet::fromJson(rules);
    // Rows with a broken rule set can end here without a failure, so this test compares only sets
    // that can be prepared. What such a row reports from raw rules is covered by EachFailureSite.
    if (!prepared.ok()) {
      continue;  // a rule set the lint refuses is refused whole
    }
    const Json::Value params = json(c.params);
    // The default mode may stop early and hide a later difference; with allKeys the two forms also
    // have to agree on the failures after the first.
    for (const bool allKeys : {false, true}) {
      CheckReport raw;
      CheckReport fast;
      EXPECT_EQ(
          ParameterChecker::check(params, rules, raw, quiet(allKeys)),
          ParameterChecker::check(params, prepared, fast, quiet(allKeys)));
      // The sizes must match before the loop uses one index for both reports. Inside it the
      // records are compared pairwise, so their order has to be the same as well.
      ASSERT_EQ(raw.failures.size(), fast.failures.size());
      for (std::size_t i = 0; i < raw.failures.size(); ++i) {
        EXPECT_EQ(raw.failures[i].logLine, fast.failures[i].logLine);
        EXPECT_EQ(raw.failures[i].pointer, fast.failures[i].pointer);
        EXPECT_EQ(raw.failures[i].names, fast.failures[i].names);
      }
    }
  }
}

// The rule set's own failures come after the keys' and the unknown keys',
// in the order count, dependencies, at_most_one, has_one; at the top they
// are all judged whatever the keys gave, in the default mode too.
TEST(Members, OrderOfARuleSetsOwnFailures) {
  // The members stand here in the reverse of the order they are judged in, which shows that the
  // order comes from the library and not from the text. Within dependentRequired, "a" is judged
  // before "currency" although it is written second, because JsonCpp keeps object members sorted
  // by name; the array ["price", "unit"] keeps its own order.
  const Json::Value rules = json(R"({
      "field": {"a": {"type": 1}, "currency": {"type": 4}},
      "additionalProperties": false,
      "has_one": [["x"]],
      "at_most_one": [["a", "currency"]],
      "dependentRequired": {"currency": ["price", "unit"], "a": ["y"]},
      "maxProperties": 1})");
  // These parameters break every rule of the set. "a" is a string where type 1 wants an integer,
  // "zz" is not declared, three keys exceed maxProperties 1, "a" and "currency" are both given,
  // their dependencies are absent, and so is "x". "a" still counts as given for the dependency and
  // the group although its value is refused.
  const Json::Value params = json(R"({"a": "1", "currency": "EUR", "zz": 0})");
  for (const bool allKeys : {false, true}) {
    SCOPED_TRACE(allKeys);
    CheckReport report;
    EXPECT_FALSE(
        ParameterChecker::check(params, rules, report, quiet(allKeys)));
    std::vector<std::string> got;
    for (const CheckFailure& f : report.failures) {
      got.push_back(std::string(f.codeName()) + " " + f.pointer);
    }
    std::vector<std::string> want{"wrong_type /a"};
    // In the default mode the failure of "a" ends the judging of keys, so the unknown key goes
    // unreported; the rule set's own failures follow in either mode.
    if (allKeys) {
      want.emplace_back("unknown_key /zz");
    }
    // The trailing space is what is left of "code pointer" when the pointer is empty, as it is for
    // failures of the whole set.
    for (const char* more :
         {"too_many_keys ", "missing_dependency /y",
          "missing_dependency /price", "missing_dependency /unit",
          "conflicting_keys ", "missing_group "}) {
      want.emplace_back(more);
    }
    EXPECT_EQ(got, want);
    // The offsets below are taken from want, so the report must be exactly as long before they are
    // used on it.
    ASSERT_EQ(report.failures.size(), want.size());
    // Counted from the end because the list has 7 entries by default and 8 with allKeys, while the
    // last six are the same. Four from the end is "missing_dependency /price", whose names hold
    // the key that required it; two from the end is "conflicting_keys", whose names hold the keys
    // that were given together.
    const CheckFailure& dependency = report.failures[want.size() - 4];
    EXPECT_EQ(dependency.names, (std::vector<std::string>{"currency"}));
    const CheckFailure& conflict = report.failures[want.size() - 2];
    EXPECT_EQ(conflict.names, (std::vector<std::string>{"a", "currency"}));
    const Json::Value problem = report.problem();
    // The cast gives operator[] the index type it takes; a std::size_t would not pick one
    // overload. The names have to reach the reply as well as the record.
    EXPECT_EQ(problem["errors"][static_cast<Json::ArrayIndex>(want.size() - 2)]
                     ["names"],
              json(R"(["a","currency"])"));
  }
}

// A nested rule set is one key's judgement: it stops at its first failure
// unless every key is asked for.
TEST(Members, NestedRuleSetStopsAtItsFirstFailure) {
  // f breaks three rules at once: it has 2 members where 3 are needed, "a" is given without "b",
  // and "a" and "c" exclude each other. How many of these are reported then depends on the mode
  // alone.
  const Json::Value rules = json(R"({"field":{"f":{"type":7,
      "minProperties":3,"dependentRequired":{"a":["b"]},
      "at_most_one":[["a","c"]]}}})");
  const Json::Value params = json(R"({"f":{"a":1,"c":2}})");
  CheckReport first;
  EXPECT_FALSE(ParameterChecker::check(params, rules, first, quiet()));
  // At the top level the same three kinds of failure would all be reported in this mode; inside a
  // key, the count is judged first and ends the judging of that key.
  ASSERT_EQ(first.failures.size(), 1U);
  EXPECT_EQ(first.failures[0].code, FailureCode::TooFewKeys);
  CheckReport all;
  EXPECT_FALSE(ParameterChecker::check(params, rules, all, quiet(true)));
  ASSERT_EQ(all.failures.size(), 3U);
  EXPECT_EQ(all.failures[1].code, FailureCode::MissingDependency);
  // The dependency's pointer names the member that is absent from f, while the conflict below
  // points at f itself, since no single member is at fault.
  EXPECT_EQ(all.failures[1].pointer, "/f/b");
  EXPECT_EQ(all.failures[2].code, FailureCode::ConflictingKeys);
  EXPECT_EQ(all.failures[2].pointer, "/f");
}

// Counting needs a source that lists its keys; a group or a dependency asks
// the source has() for each name, and nothing more.
TEST(Members, WhatASourceIsAsked) {
  LogCapture log;
  const Json::Value params = json(R"({"a":1})");
  // This source cannot list its keys, so minProperties cannot be counted on it. The one key given
  // would satisfy the rule, but the check still fails, and as BadRule: the fault lies with the
  // server that paired this rule with this source, not with the request.
  RecordingSource unkeyed(params);
  CheckReport report;
  EXPECT_FALSE(ParameterChecker::check(unkeyed, json(R"({"minProperties":1})"),
                                       report, quiet()));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].code, FailureCode::BadRule);
  EXPECT_TRUE(report.serverFault());

  // "a" depends on itself, so the dependency is met and both has() calls it makes can be seen.
  RecordingSource groups(params);
  EXPECT_TRUE(
      ParameterChecker::check(groups, json(R"({"dependentRequired":{"a":["a"]},
                       "at_most_one":[["a","b"]]})")));
  // The first two calls are the dependency, once for the key that triggers it and once for the key
  // it requires; the last two are the group's names in order. An answer is not remembered between
  // rules, and no value is fetched for either of them.
  EXPECT_EQ(groups.calls(),
            (std::vector<std::string>{"has:a", "has:a", "has:a", "has:b"}));

  // A null that the rule allows is fetched once, and no constraint asks again.
  RecordingSource nulls(json(R"({"n":null})"));
  EXPECT_TRUE(ParameterChecker::check(
      nulls,
      json(R"({"field":{"n":{"type":4,"nullable":true,"maxLength":2}}})")));
  // maxLength is in the rule to show that an allowed null ends the judging: measuring a length
  // would need the value, and a second "get:n" would appear here.
  EXPECT_EQ(nulls.calls(), (std::vector<std::string>{"has:n", "get:n"}));
}

// isValid sees a key rule without its rule set: a reference names nothing.
TEST(Members, IsValidHasNoDefinitions) {
  LogCapture log;
  JSONArg source(json(R"({"k":1})"));
  // The value 1 fits type 1, so the refusal can come only from the reference. A ref that cannot be
  // resolved is a failure even when the rule has a usable type of its own.
  EXPECT_FALSE(
      ParameterChecker::isValid(source, "k", json(R"({"ref":"a","type":1})")));
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"key [k] has a bad ref rule"}));
}

// A definition used by many keys, nesting itself twice over: prepared once,
// each check as deep as the nesting limit and no deeper.
TEST(Members, SelfNestingDefinitionsAreBounded) {
  // Each node has two members that are nodes again, so writing the definition out level by level
  // would double the work at every step and never end. Preparing has to reuse the one rule
  // instead, and a check goes only as deep as the parameters or the nesting limit allow.
  const Json::Value rules = json(R"({"definitions":{"node":{"type":7,
      "field":{"l":{"ref":"node"},"r":{"ref":"node"}}}},
      "field":{"t":{"ref":"node"}}})");
  const RuleSet prepared = RuleSet::fromJson(rules);
  Json::Value deep(Json::objectValue);
  // Each turn wraps the object so far in a new one under "l", which leaves 40 levels around an
  // empty object. That has to stay deeper than the nesting limit, or the check below would accept
  // the parameters.
  for (int i = 0; i < 40; ++i) {
    Json::Value outer(Json::objectValue);
    outer["l"] = deep;
    deep = outer;
  }
  Json::Value params(Json::objectValue);
  params["t"] = deep;
  CheckReport raw;
  EXPECT_FALSE(ParameterChecker::check(params, rules, raw, quiet()));
  // One record only: "r" is absent at each level but not necessary, so the limit is the sole
  // reason for refusal.
  ASSERT_EQ(raw.failures.size(), 1U);
  EXPECT_EQ(raw.failures[0].code, FailureCode::BadRule);
  // If the lint refuses the self-nesting set, only the raw check above counts.
  if (prepared.ok()) {
    CheckReport fast;
    EXPECT_FALSE(ParameterChecker::check(params, prepared, fast, quiet()));
    ASSERT_EQ(fast.failures.size(), 1U);
    // The line names the key where judging stopped, so equal lines show that both forms stop at
    // the same depth.
    EXPECT_EQ(fast.failures[0].logLine, raw.failures[0].logLine);
  }
}

}  // namespace
