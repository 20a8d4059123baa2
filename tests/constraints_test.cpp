// Value constraints, nested rule sets and unknown keys: each failure's record
// (code, pointer, message) and line, on the in-place and source paths, and
// the bounds that must be exact.

#include <gtest/gtest.h>
#include <parameterchecker.h>
#include <parameterchecker/ruleset.h>

#include <string>
#include <vector>

#include "support.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {
using testing_support::json;
using testing_support::LogCapture;
using testing_support::RecordingSource;

// A caller's own source that can list its keys.
class KeyedSource : public KeyedArgument {
 public:
  // Takes a copy of the parameters, so the source stays valid on its own and get() can use the
  // non-const operator[] without touching the caller's value.
  explicit KeyedSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return params_.isMember(key); }
  // JsonCpp's non-const operator[] inserts a null member when the key is absent, so asking for a
  // key that has() denied would make it show up in later has() and keys() calls.
  Json::Value get(std::string key) override { return params_[key]; }
  // getMemberNames() returns the names in JsonCpp's sorted member order, not in the order the JSON
  // text wrote them, so the first unknown key is the same one here as on the in-place path.
  std::vector<std::string> keys() override { return params_.getMemberNames(); }

 private:
  Json::Value params_;
};

// Rows are filled by position, so the order of these fields must match the rows. When code is null
// the last three fields are never compared, which is why accepted rows leave them as empty
// strings.
struct Case {
  const char* description;
  const char* rules;   // a whole rule set
  const char* params;  // the parameters
  const char* code;    // the first record's code name; null: accepted
  // A JSON Pointer from the root of the parameters. It writes the same place differently from
  // message: the fourth element's quantity is /items/3/qty here and items[3].qty there. An empty
  // string on a failing row means the root itself, as when an unknown key's name is not fit to be
  // shown.
  const char* pointer;
  const char* message;
  // The plain check must log exactly this text, while the report's logLine need only contain it,
  // since that one may carry more around it.
  const char* line;  // the first line without its "parameterchecker.cpp:N "
};

// One row per failure site, and the passes at each bound.
const Case kCases[] = {
    {"minimum holds at the bound", R"({"field":{"k":{"type":1,"minimum":1}}})",
     R"({"k":1})", nullptr, "", "", ""},
    {"below minimum", R"({"field":{"k":{"type":1,"minimum":1}}})", R"({"k":0})",
     "below_minimum", "/k", "k must be at least 1",
     "key [k] is less than minimum 1"},
    {"maximum holds at the bound",
     R"({"field":{"k":{"type":2,"maximum":100}}})", R"({"k":100})", nullptr, "",
     "", ""},
    {"above maximum", R"({"field":{"k":{"type":2,"maximum":100}}})",
     R"({"k":101})", "above_maximum", "/k", "k must be at most 100",
     "key [k] is greater than maximum 100"},
    {"exclusiveMinimum refuses the bound",
     R"({"field":{"k":{"type":3,"exclusiveMinimum":0.5}}})", R"({"k":0.5})",
     "below_minimum", "/k", "k must be greater than 0.5",
     "key [k] is not greater than exclusiveMinimum 0.5"},
    {"exclusiveMaximum refuses the bound",
     R"({"field":{"k":{"type":3,"exclusiveMaximum":2}}})", R"({"k":2.0})",
     "above_maximum", "/k", "k must be less than 2",
     "key [k] is not less than exclusiveMaximum 2"},
    {"a real just past an integer bound",
     R"({"field":{"k":{"type":3,"maximum":9007199254740992}}})",
     R"({"k":9007199254740993})", "above_maximum", "/k",
     "k must be at most 9007199254740992",
     "key [k] is greater than maximum 9007199254740992"},
    {"uint bound at 2^32-1",
     R"({"field":{"k":{"type":11,"maximum":4294967295}}})",
     R"({"k":[0,4294967295]})", nullptr, "", "", ""},
    {"an element below minimum", R"({"field":{"k":{"type":10,"minimum":0}}})",
     R"({"k":[3,-1,-2]})", "below_minimum", "/k/1", "k[1] must be at least 0",
     "key [k[1]] is less than minimum 0"},
    {"a digit string by its exact value",
     R"({"field":{"k":{"type":15,"maximum":41}}})", R"({"k":"0042"})",
     "above_maximum", "/k", "k must be at most 41",
     "key [k] is greater than maximum 41"},
    {"forty digits against a large bound",
     R"({"field":{"k":{"type":15,"maximum":1e20}}})",
     R"({"k":"0000000000000000000000000000000000000001"})", nullptr, "", "",
     ""},
    {"forty digits above a large bound",
     R"({"field":{"k":{"type":15,"maximum":1e20}}})",
     R"({"k":"1000000000000000000000000000000000000000"})", "above_maximum",
     "/k", "k must be at most 1e+20", "key [k] is greater than maximum 1e+20"},
    {"an int under code 15 is bounded too",
     R"({"field":{"k":{"type":15,"minimum":0}}})", R"({"k":-5})",
     "below_minimum", "/k", "k must be at least 0",
     "key [k] is less than minimum 0"},
    {"multipleOf", R"({"field":{"k":{"type":1,"multipleOf":7}}})",
     R"({"k":15})", "not_multiple", "/k", "k must be a multiple of 7",
     "key [k] is not a multiple of 7"},
    {"multipleOf on a long digit string",
     R"({"field":{"k":{"type":15,"multipleOf":7}}})",
     R"({"k":"7000000000000000000000000000000000000007"})", nullptr, "", "",
     ""},
    {"too short", R"({"field":{"k":{"type":4,"minLength":2}}})", R"({"k":"a"})",
     "too_short", "/k", "k must be at least 2 characters long",
     "key [k] is shorter than minLength 2"},
    {"an astral character is one code point",
     R"({"field":{"k":{"type":4,"maxLength":1}}})",
     "{\"k\":\"\xF0\x9F\x98\x80\"}", nullptr, "", "", ""},
    {"a combining mark is a code point of its own",
     R"({"field":{"k":{"type":4,"maxLength":1}}})", R"({"k":"e\u0301"})",
     "too_long", "/k", "k must be at most 1 character long",
     "key [k] is longer than maxLength 1"},
    {"an element too long", R"({"field":{"k":{"type":9,"maxLength":2}}})",
     R"({"k":["ab","abc"]})", "too_long", "/k/1",
     "k[1] must be at most 2 characters long",
     "key [k[1]] is longer than maxLength 2"},
    {"not UTF-8 under a length", R"({"field":{"k":{"type":4,"maxLength":9}}})",
     "{\"k\":\"\xC0\xAF\"}", "invalid_utf8", "/k", "k must be UTF-8 text",
     "key [k] is not valid UTF-8"},
    {"a surrogate's bytes are not UTF-8",
     R"({"field":{"k":{"type":4,"pattern":"a"}}})", "{\"k\":\"a\xED\xA0\x80\"}",
     "invalid_utf8", "/k", "k must be UTF-8 text",
     "key [k] is not valid UTF-8"},
    {"not UTF-8 with no string constraint",
     R"({"field":{"k":{"type":4,"enum":["\u00c0"]}}})", "{\"k\":\"\xC0\"}",
     "not_in_enum", "/k", "k must be one of \"\xC3\x80\"",
     "key [k] is not in enum [\"\xC3\x80\"]"},
    {"a pattern is searched, not anchored",
     R"({"field":{"k":{"type":4,"pattern":"b+"}}})", R"({"k":"abbc"})", nullptr,
     "", "", ""},
    {"no match", R"({"field":{"k":{"type":4,"pattern":"^[a-z]+$"}}})",
     R"({"k":"ab1"})", "no_match", "/k", "k must match the pattern ^[a-z]+$",
     "key [k] does not match pattern ^[a-z]+$"},
    {"enum by value: 1 equals 1.0", R"({"field":{"k":{"type":3,"enum":[1]}}})",
     R"({"k":1.0})", nullptr, "", "", ""},
    {"enum under 15: a number matches its digit string",
     R"({"field":{"k":{"type":15,"enum":[42]}}})", R"({"k":"0042"})", nullptr,
     "", "", ""},
    {"enum under 15: a digit-string member matches by value",
     R"({"field":{"k":{"type":15,"enum":["0042"]}}})", R"({"k":"042"})",
     nullptr, "", "", ""},
    {"enum under 15: a digit-string member matches its number",
     R"({"field":{"k":{"type":15,"enum":["0042"]}}})", R"({"k":42})", nullptr,
     "", "", ""},
    {"enum under 15: a digit-string member refuses another value",
     R"({"field":{"k":{"type":15,"enum":["42"]}}})", R"({"k":"0043"})",
     "not_in_enum", "/k", "k must be one of \"42\"",
     "key [k] is not in enum [\"42\"]"},
    {"enum of strings by bytes",
     R"({"field":{"k":{"type":4,"enum":["open","paid"]}}})", R"({"k":"Open"})",
     "not_in_enum", "/k", "k must be one of \"open\", \"paid\"",
     "key [k] is not in enum [\"open\", \"paid\"]"},
    {"at most eight enum members are shown",
     R"({"field":{"k":{"type":1,"enum":[1,2,3,4,5,6,7,8,9,10]}}})",
     R"({"k":0})", "not_in_enum", "/k",
     "k must be one of 1, 2, 3, 4, 5, 6, 7, 8, \xE2\x80\xA6",
     "key [k] is not in enum [1, 2, 3, 4, 5, 6, 7, 8, \xE2\x80\xA6]"},
    {"too few items", R"({"field":{"k":{"type":8,"minItems":1}}})",
     R"({"k":[]})", "too_few_items", "/k", "k must have at least 1 item",
     "key [k] has fewer items than minItems 1"},
    {"too many items", R"({"field":{"k":{"type":13,"maxItems":1}}})",
     R"({"k":[{},{}]})", "too_many_items", "/k", "k must have at most 1 item",
     "key [k] has more items than maxItems 1"},
    {"a single value of an X-or-list code is not an array",
     R"({"field":{"k":{"type":9,"minItems":2}}})", R"({"k":"one"})", nullptr,
     "", "", ""},
    {"a duplicate names the later index",
     R"({"field":{"k":{"type":10,"uniqueItems":true}}})", R"({"k":[1,2,1]})",
     "duplicate_item", "/k/2", "k[2] must not repeat k[0]",
     "key [k] item 2 repeats item 0"},
    {"nested object", R"({"field":{"filter":{"type":7,
        "field":{"status":{"type":4,"enum":["a"]}}}}})",
     R"({"filter":{"status":"b"}})", "not_in_enum", "/filter/status",
     "filter.status must be one of \"a\"",
     "key [filter.status] is not in enum [\"a\"]"},
    {"nested array of objects", R"({"field":{"items":{"type":13,
        "field":{"qty":{"type":1,"minimum":1,"necessary":true}}}}})",
     R"({"items":[{"qty":1},{"qty":2},{"qty":3},{"qty":0}]})", "below_minimum",
     "/items/3/qty", "items[3].qty must be at least 1",
     "key [items[3].qty] is less than minimum 1"},
    {"nested necessary key", R"({"field":{"items":{"type":12,
        "field":{"sku":{"type":4,"necessary":true}}}}})",
     R"({"items":{}})", "missing_key", "/items/sku", "items.sku is required",
     "key[items.sku] is necessary."},
    {"a nested group points at its object", R"({"field":{"f":{"type":7,
        "has_one":[["a","b"]]}}})",
     R"({"f":{"c":1}})", "missing_group", "/f", "in f, one of a, b is required",
     "key [f] Need one of [a, b, ] is necessary"},
    {"an unknown key",
     R"({"field":{"a":{"type":4}},"additionalProperties":false})",
     R"({"a":"x","b":1})", "unknown_key", "/b", "b is not a known parameter",
     "key [b] is not allowed"},
    {"a has_one name is known",
     R"({"has_one":[["a","b"]],"additionalProperties":false})", R"({"b":1})",
     nullptr, "", "", ""},
    {"an unknown key with a control byte is not named",
     R"({"additionalProperties":false})", R"({"a\nb":1})", "unknown_key", "",
     "a parameter with a name of 3 bytes is not a known parameter",
     "a key of 3 bytes is not allowed"},
    {"a nested unknown key", R"({"field":{"f":{"type":7,"field":{},
        "additionalProperties":false}}})",
     R"({"f":{"x":1}})", "unknown_key", "/f/x", "f.x is not a known parameter",
     "key [f.x] is not allowed"},
    {"a bound of the wrong shape is the rule set's fault",
     R"({"field":{"k":{"type":1,"maximum":"5"}}})", R"({"k":1})", "bad_rule",
     "/k", "the rule for k has a member it cannot use",
     "key [k] has a bad maximum rule"},
    {"a pattern that does not compile",
     R"({"field":{"k":{"type":4,"pattern":"("}}})", R"({"k":"a"})", "bad_rule",
     "/k", "the rule for k has a member it cannot use",
     "key [k] has a bad pattern rule"},
    {"a member on a code it does not apply to is not read",
     R"({"field":{"k":{"type":5,"maximum":"x","description":"d"}}})",
     R"({"k":"true"})", nullptr, "", "", ""},
};

// Each row is judged three times: by the plain check with its log line, by the report reading the
// JSON in place, and by the report asking a KeyedSource. A new failure site needs only a new row,
// and all three must agree on it.
TEST(Constraints, EachFailureSite) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    const Json::Value rules = json(c.rules);
    const Json::Value params = json(c.params);
    // The plain check: the verdict and exactly one line.
    {
      // The block ends this capture before the loop below creates its own, so two captures are
      // never alive at once.
      LogCapture log;
      // The right side is the expected verdict. For k = 0 under minimum 1 the row has a code, so
      // it is false, and check() must return false to match.
      EXPECT_EQ(ParameterChecker::check(params, rules), c.code == nullptr);
      const std::vector<std::string> lines = log.take();
      if (c.code == nullptr) {
        EXPECT_TRUE(lines.empty());
      } else {
        // An assertion rather than an expectation, because lines[0] would be out of range on an
        // empty vector. It leaves the whole test, so the rows after a failing one are not run.
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0], c.line);
      }
    }
    // The report, in place and through a caller's source that lists its keys.
    for (int path = 0; path < 2; ++path) {
      LogCapture log;
      CheckReport report;
      CheckOptions quiet;
      // Turning off syslog must not empty the records: logLine is still compared below, so the
      // text has to be built whether or not it is sent.
      quiet.syslog = false;
      bool accepted = false;
      if (path == 0) {
        accepted = ParameterChecker::check(params, rules, report, quiet);
      } else {
        // The source has to list its keys because some rows set additionalProperties to false.
        // With one that cannot, those rows would end in bad_rule instead of the expected
        // unknown_key or acceptance.
        KeyedSource source(params);
        accepted = ParameterChecker::check(source, rules, report, quiet);
      }
      EXPECT_EQ(accepted, c.code == nullptr) << "path " << path;
      if (c.code == nullptr) {
        EXPECT_TRUE(report.failures.empty());
        continue;
      }
      // Exactly one record even where several values are wrong, since allKeys is off. For
      // [3,-1,-2] under minimum 0 only index 1 is reported, and -2 at index 2 adds nothing.
      ASSERT_EQ(report.failures.size(), 1U) << "path " << path;
      const CheckFailure& failure = report.failures[0];
      // Both sides are C strings, so they are compared by content; EXPECT_EQ would compare the two
      // pointers.
      EXPECT_STREQ(failureCodeName(failure.code), c.code);
      EXPECT_EQ(failure.pointer, c.pointer);
      EXPECT_EQ(failure.message, c.message);
      EXPECT_NE(failure.logLine.find(c.line), std::string::npos)
          << failure.logLine;
      // Ties the blame to the code: a record of bad_rule, such as a maximum written as the string
      // "5", is the server's fault, and every other code in the table is the client's.
      EXPECT_EQ(report.serverFault(), failure.code == FailureCode::BadRule);
    }
  }
}

// A rule set without constraints asks the source what it always did; one
// with them asks for the value once more, after the type test.
TEST(Constraints, SourceCalls) {
  LogCapture log;
  const Json::Value params = json(R"({"a":5})");
  RecordingSource plain(params);
  // The description member is there to show that a member which constrains nothing does not cost a
  // second get.
  EXPECT_TRUE(ParameterChecker::check(
      plain, json(R"({"field":{"a":{"type":1,"description":"n"}}})")));
  EXPECT_EQ(plain.calls(), (std::vector<std::string>{"has:a", "get:a"}));
  RecordingSource bounded(params);
  EXPECT_FALSE(ParameterChecker::check(
      bounded, json(R"({"field":{"a":{"type":1,"maximum":4}}})")));
  // The first get serves the type test, which 5 passes, and the second fetches the value that is
  // compared with 4. The order is part of the expectation, so an added, dropped or moved call
  // fails here.
  EXPECT_EQ(bounded.calls(),
            (std::vector<std::string>{"has:a", "get:a", "get:a"}));
  // The capture has been open since before the first check, so finding a single line also proves
  // that the accepted check logged nothing.
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"key [a] is greater than maximum 4"}));
}

TEST(Constraints, UnknownKeysAreBoundedAndCounted) {
  Json::Value params(Json::objectValue);
  for (int i = 0; i < 20; ++i) {
    // Starting at 100 keeps every number three digits long, so name order equals numeric order and
    // u100 comes first. With plain 0 to 19, u10 would sort before u2.
    params["u" + std::to_string(100 + i)] = i;
  }
  // Sorts after all the u names, so this key falls among those that are only counted. It makes 21
  // unknown keys in total.
  params[std::string(200, 'x')] = 1;
  const Json::Value rules = json(R"({"additionalProperties":false})");
  CheckReport report;
  CheckOptions all;
  all.allKeys = true;
  all.syslog = false;
  EXPECT_FALSE(ParameterChecker::check(params, rules, report, all));
  // Of the 21 unknown keys, 16 get a record each and the last record sums up the other 5, which
  // gives 17 records.
  ASSERT_EQ(report.failures.size(), 17U);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(report.failures[i].code, FailureCode::UnknownKey);
  }
  EXPECT_EQ(report.failures[0].pointer, "/u100");
  EXPECT_EQ(report.failures[16].message, "5 more parameters are not known");
  // The summary stands for several keys at once, so it points at the root rather than at one of
  // them.
  EXPECT_EQ(report.failures[16].pointer, "");
  // No reply carries the long key.
  const std::string problem = Json::FastWriter().write(report.problem());
  // Looking for 129 in a row, not the full 200, also catches a key that was cut short but still
  // too long. A run of up to 128 would pass.
  EXPECT_EQ(problem.find(std::string(129, 'x')), std::string::npos);
  // Without allKeys, the first unknown key alone.
  LogCapture log;
  // The report still holds the 17 records from the check above, so a size of 1 afterwards shows
  // that check() clears a report before filling it. Default options are used here, so the line is
  // logged as well.
  EXPECT_FALSE(ParameterChecker::check(params, rules, report));
  EXPECT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"key [u100] is not allowed"}));
}

TEST(Constraints, UnknownKeysNeedASourceThatListsThem) {
  const Json::Value rules = json(R"({"additionalProperties":false})");
  const Json::Value params = json(R"({"a":1})");
  KEST::APIRequest request(params);
  CheckReport report;
  LogCapture log;
  // The request cannot list its keys, so the rule cannot be enforced. The check then refuses the
  // request instead of letting unknown keys through, and blames the rule set rather than the
  // parameter a.
  EXPECT_FALSE(ParameterChecker::check(&request, rules, report));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].code, FailureCode::BadRule);
  EXPECT_TRUE(report.serverFault());
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "additionalProperties needs a source that lists "
                            "its keys"}));
  // A JSONArg lists its own.
  JSONArg source(params);
  // Same rules and parameters, but now the keys can be listed, so the verdict is still false for a
  // different reason: a itself is unknown.
  EXPECT_FALSE(ParameterChecker::check(source, rules, report));
  EXPECT_EQ(report.failures[0].code, FailureCode::UnknownKey);
  // Empties the capture of the second check's output, whose text is not compared here.
  log.take();
}

TEST(Constraints, NestingIsBounded) {
  // 40 rule sets deep: the 33rd is refused as the rule set's fault, never a
  // crash.
  std::string rules = R"({"field":{"k":)";
  // The parameters are nested in step with the rules, so that each rule set on the way down has an
  // object to judge.
  std::string params = R"({"k":)";
  for (int i = 0; i < 40; ++i) {
    // Each round opens two braces in the rules but one in the parameters, and the closing loop
    // below must add the same numbers or the text will not parse.
    rules += R"({"type":7,"field":{"k":)";
    params += R"({"k":)";
  }
  // The innermost value 1 fits type 1, so nothing but the depth can make this check fail.
  rules += R"({"type":1})";
  params += "1";
  for (int i = 0; i < 40; ++i) {
    rules += "}}";
    params += "}";
  }
  // Closes the outermost rule set and its field object, which were opened before the first loop.
  rules += "}}";
  params += "}";
  CheckReport report;
  CheckOptions quiet;
  quiet.syslog = false;
  EXPECT_FALSE(
      ParameterChecker::check(json(params), json(rules), report, quiet));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].code, FailureCode::BadRule);
}

// allKeys goes on past a failing key inside a nested object, and records
// follow the order of the walk.
TEST(Constraints, AllKeysInsideNestedObjects) {
  const Json::Value rules = json(R"({"field":{"f":{"type":7,"field":{
      "a":{"type":1,"maximum":1},"b":{"type":4,"maxLength":1}}},
      "g":{"type":1,"minimum":5}}})");
  CheckReport report;
  CheckOptions all;
  all.allKeys = true;
  all.syslog = false;
  // All three leaves break their rule: a is 2 over a maximum of 1, b has 2 characters where 1 is
  // allowed, and g is 1 under a minimum of 5.
  EXPECT_FALSE(ParameterChecker::check(json(R"({"f":{"a":2,"b":"xy"},"g":1})"),
                                       rules, report, all));
  std::vector<std::string> pointers;
  for (const CheckFailure& failure : report.failures) {
    pointers.push_back(failure.pointer);
  }
  // Comparing whole vectors checks the order too. Both failures inside f come before g, so the
  // walk finishes a nested object before it moves to the next key.
  EXPECT_EQ(pointers, (std::vector<std::string>{"/f/a", "/f/b", "/g"}));
}

// Every message and line of the report is UTF-8, whatever bytes a rule
// set's keys hold.
TEST(Constraints, MessagesAreUtf8) {
  const Json::Value rules = json("{\"field\":{\"k\\u00ff\":{\"type\":1}}}");
  Json::Value broken(Json::objectValue);
  // The length is given so that the key is exactly two bytes, k and 0xFF, a byte that never occurs
  // in UTF-8. Indexing creates the missing objects on the way, and the next line finds the same
  // key again and adds to the same rule.
  broken["field"][std::string("k\xFF", 2)]["type"] = 1;
  broken["field"][std::string("k\xFF", 2)]["necessary"] = true;
  CheckReport report;
  CheckOptions quiet;
  quiet.syslog = false;
  EXPECT_FALSE(ParameterChecker::check(json("{}"), broken, report, quiet));
  ASSERT_EQ(report.failures.size(), 1U);
  // The bad byte is replaced by U+FFFD, whose UTF-8 form is EF BF BD, so the message can be read
  // but no longer tells which byte the key held.
  EXPECT_EQ(report.failures[0].message, "k\xEF\xBF\xBD is required");
  // The problem document writes the pointer as a URI fragment, with a leading # and percent
  // escapes. Unlike the message it keeps the exact byte, as %FF, and is still plain ASCII.
  EXPECT_EQ(report.problem()["errors"][0]["pointer"].asString(), "#/k%FF");
}

// A prepared rule set judges as its JSON does, patterns included.
TEST(Constraints, PreparedRuleSetJudgesAlike) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    const Json::Value rules = json(c.rules);
    // Prepared from the same JSON value that the raw check reads, so a difference below can only
    // come from the preparation.
    const RuleSet prepared = RuleSet::fromJson(rules);
    if (!prepared.ok()) {
      continue;  // a rule set the lint refuses is refused whole
    }
    const Json::Value params = json(c.params);
    CheckReport raw;
    CheckReport fast;
    CheckOptions quiet;
    quiet.syslog = false;
    // The two calls may run in either order, which does no harm because each fills its own report.
    EXPECT_EQ(ParameterChecker::check(params, rules, raw, quiet),
              ParameterChecker::check(params, prepared, fast, quiet));
    // The loop runs to the raw count and indexes both vectors, so unequal sizes must stop the test
    // before it reads past the end of the shorter one.
    ASSERT_EQ(raw.failures.size(), fast.failures.size());
    for (std::size_t i = 0; i < raw.failures.size(); ++i) {
      // Compared whole, not by substring as in the table test, so anything logLine carries beyond
      // the row's own text must be the same as well.
      EXPECT_EQ(raw.failures[i].logLine, fast.failures[i].logLine);
      EXPECT_EQ(raw.failures[i].pointer, fast.failures[i].pointer);
    }
  }
}

}  // namespace
