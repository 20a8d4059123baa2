// With allKeys, every failing element of an array gets its records, in order,
// within bounds: 16 failing elements an array, then one record counting the
// rest, and 256 records a report, the last counting what was left out.
// Without allKeys nothing changes: the first failure only.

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

CheckOptions allKeys(bool syslog = false) { return CheckOptions(true, syslog); }

std::vector<std::string> pointersOf(const CheckReport& report) {
  std::vector<std::string> out;
  for (const CheckFailure& failure : report.failures) {
    out.push_back(failure.pointer);
  }
  return out;
}

const char kVariants[] = R"({"field":{"variants":{"type":13,"minItems":1,
    "field":{"sku":{"type":4,"necessary":true,"pattern":"^[A-Z]{3}-[0-9]{4}$"},
             "stock":{"type":2,"necessary":true}},
    "additionalProperties":false}}})";

// Each element's every failing key, element by element, on the raw and the
// prepared paths alike.
TEST(EveryReason, EachElementOfAnArrayOfObjects) {
  const Json::Value rules = json(kVariants);
  const Json::Value params = json(R"({"variants":[{"sku":"x","stock":-1},
      {"sku":"y","stock":1.5,"colour":"x"},{}]})");
  const std::vector<std::string> want{"/variants/0/sku",    "/variants/0/stock",
                                      "/variants/1/sku",    "/variants/1/stock",
                                      "/variants/1/colour", "/variants/2/sku",
                                      "/variants/2/stock"};
  CheckReport raw;
  EXPECT_FALSE(ParameterChecker::check(params, rules, raw, allKeys()));
  EXPECT_EQ(pointersOf(raw), want);
  const RuleSet prepared = RuleSet::fromJson(rules);
  ASSERT_TRUE(prepared.ok());
  CheckReport fast;
  EXPECT_FALSE(ParameterChecker::check(params, prepared, fast, allKeys()));
  EXPECT_EQ(pointersOf(fast), want);
  // Without allKeys: the first failure alone, as always.
  CheckReport first;
  EXPECT_FALSE(ParameterChecker::check(params, rules, first,
                                       CheckOptions(false, false)));
  EXPECT_EQ(pointersOf(first), std::vector<std::string>{"/variants/0/sku"});
}

struct Bounded {
  const char* description;
  const char* rules;
  Json::Value element;  // every one of the 100 elements
  const char* code;     // of each element's record
};

// 100 failing elements give 16 records of their own and one that counts
// the other 84, whatever the failure: the type of a scalar element, a
// constraint of one, a key of an object element.
TEST(EveryReason, AnArraysFailingElementsAreBounded) {
  const Bounded cases[] = {
      {"elements of the wrong type", R"({"field":{"k":{"type":8}}})",
       Json::Value(1), "bad_element"},
      {"elements that break a constraint",
       R"({"field":{"k":{"type":10,"maximum":0}}})", Json::Value(1),
       "above_maximum"},
      {"objects with a failing key",
       R"({"field":{"k":{"type":13,"field":{"a":{"type":1,"necessary":true}}}}})",
       Json::Value(Json::objectValue), "missing_key"},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.description);
    Json::Value params;
    for (int i = 0; i < 100; ++i) {
      params["k"].append(c.element);
    }
    LogCapture log;
    CheckReport report;
    EXPECT_FALSE(ParameterChecker::check(params, json(c.rules), report,
                                         allKeys(/*syslog=*/true)));
    ASSERT_EQ(report.failures.size(), 17U);
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_STREQ(report.failures[i].codeName(), c.code) << i;
      EXPECT_NE(report.failures[i].pointer.find("/k/" + std::to_string(i)),
                std::string::npos)
          << report.failures[i].pointer;
    }
    const CheckFailure& count = report.failures[16];
    EXPECT_EQ(count.code, FailureCode::MoreFailures);
    EXPECT_EQ(count.pointer, "/k");
    EXPECT_EQ(count.message, "84 more elements of k fail");
    // One line a record, the count's included.
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 17U);
    EXPECT_EQ(lines[16], "key [k] has 84 more failing elements");
  }
}

// Nesting multiplies the elements shown, but a report stops at 256 records:
// 255 failures and one that counts the others, and as many lines.
TEST(EveryReason, AReportIsBounded) {
  const Json::Value rules = json(R"({"field":{"k":{"type":13,"field":{
      "in":{"type":13,"field":{"a":{"type":1,"necessary":true}}}}}}})");
  Json::Value inner;
  for (int i = 0; i < 16; ++i) {
    inner["in"].append(Json::Value(Json::objectValue));
  }
  Json::Value params;
  for (int i = 0; i < 20; ++i) {
    params["k"].append(inner);
  }
  // 16 outer elements shown, each with 16 inner ones: 256 failures, and 4
  // outer ones counted.
  LogCapture log;
  CheckReport report;
  EXPECT_FALSE(
      ParameterChecker::check(params, rules, report, allKeys(/*syslog=*/true)));
  ASSERT_EQ(report.failures.size(), 256U);
  EXPECT_EQ(report.failures[254].code, FailureCode::MissingKey);
  const CheckFailure& last = report.failures[255];
  EXPECT_EQ(last.code, FailureCode::MoreFailures);
  EXPECT_EQ(last.pointer, "");
  EXPECT_EQ(last.message, "2 more failures are not listed");
  const std::vector<std::string> lines = log.take();
  ASSERT_EQ(lines.size(), 256U);
  EXPECT_EQ(lines.back(), "2 more failures are not reported");
}

// Past the records shown, an array's elements are still judged, only
// muted: the verdict, the count and the source's calls are as before.
TEST(EveryReason, MutedElementsAreJudgedNotRecorded) {
  Json::Value params;
  for (int i = 0; i < 20; ++i) {
    params["k"].append(i < 18 ? 5 : 0);  // 18 fail, the last 2 pass
  }
  CheckReport report;
  EXPECT_FALSE(ParameterChecker::check(
      params, json(R"({"field":{"k":{"type":10,"maximum":1}}})"), report,
      allKeys()));
  ASSERT_EQ(report.failures.size(), 17U);
  EXPECT_EQ(report.failures[16].message, "2 more elements of k fail");
}

}  // namespace

namespace {

// Messages that say the rule: the range the whole key rule allows, the kind
// found without the value, counts in number, a query key given twice.
TEST(EveryReason, MessagesSayTheRule) {
  struct Row {
    const char* rules;
    const char* params;
    const char* location;
    const char* message;
  };
  const Row rows[] = {
      {R"({"field":{"offset":{"type":15,"minimum":0}}})", R"({"offset":true})",
       "",
       "offset must be an integer from 0 to 2147483647, or a string of its "
       "digits, not a boolean"},
      {R"({"field":{"stock":{"type":2}}})", R"({"stock":-1})", "",
       "stock must be an integer from 0 to 4294967295, not a negative integer"},
      {R"({"field":{"stock":{"type":2}}})", R"({"stock":4294967296})", "",
       "stock must be an integer from 0 to 4294967295, not an integer above "
       "4294967295"},
      {R"({"field":{"n":{"type":1}}})", R"({"n":1.5})", "",
       "n must be an integer from -2147483648 to 2147483647, not a number with "
       "a fraction"},
      {R"({"field":{"q":{"type":4,"minLength":1}}})", R"({"q":""})", "",
       "q must be at least 1 character long"},
      {R"({"field":{"q":{"type":4,"minLength":2}}})", R"({"q":"a"})", "",
       "q must be at least 2 characters long"},
      {R"({"field":{"limit":{"type":15}}})", R"({"limit":["20","30"]})",
       "query", "limit was given 2 times; it takes one value"},
      {R"({"field":{"limit":{"type":15}}})", R"({"limit":["20","30"]})", "body",
       "limit must be an integer from -2147483648 to 2147483647, or a string "
       "of its digits, not an array"},
      {R"({"field":{"email":{"type":4,"pattern":"^[^@]+@[^@]+$",
          "message":"must be a valid e-mail address"}}})",
       R"({"email":"x"})", "", "email must be a valid e-mail address"},
      {R"({"field":{"email":{"type":4,"maxLength":3,
          "message":"{key} takes {maxLength} characters at most"}}})",
       R"({"email":"long"})", "", "email takes 3 characters at most"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    CheckOptions options(false, false);
    options.location = row.location;
    CheckReport report;
    EXPECT_FALSE(ParameterChecker::check(json(row.params), json(row.rules),
                                         report, options));
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_EQ(report.failures[0].message, row.message);
  }
  CheckOptions query(false, false);
  query.location = "query";
  CheckReport repeated;
  ParameterChecker::check(json(R"({"limit":["1","2","3"]})"),
                          json(R"({"field":{"limit":{"type":15}}})"), repeated,
                          query);
  ASSERT_EQ(repeated.failures.size(), 1U);
  EXPECT_EQ(repeated.failures[0].code, FailureCode::WrongType);
  EXPECT_EQ(repeated.failures[0].params()["count"], 3);
}

// The bounds as data: each record's params are what problem() writes, and
// read back from its text they are the same, for every kind of record.
TEST(EveryReason, ParamsRoundTripThroughTheReply) {
  const Json::Value rules = json(R"({"field":{
      "a":{"type":1,"maximum":5},"b":{"type":4,"maxLength":2,"format":"date"},
      "c":{"type":9,"enum":["x","y"]},"d":{"type":3,"numeral":true},
      "e":{"type":8,"minItems":3,"uniqueItems":true},"f":{"type":15},
      "g":{"type":7,"field":{"h":{"type":2,"necessary":true}},
           "minProperties":2}},
      "dependentRequired":{"a":["z"]},"at_most_one":[["a","b"]],
      "has_one":[["p","q"]],"additionalProperties":false})");
  const Json::Value params = json(R"({"a":9,"b":"2023-02-29x","c":["x","w"],
      "d":"one","e":["s","s"],"f":"","g":{},"zz":1})");
  CheckReport report;
  EXPECT_FALSE(ParameterChecker::check(params, rules, report,
                                       CheckOptions(true, false)));
  ASSERT_GE(report.failures.size(), 10U);
  const Json::StreamWriterBuilder writer;
  const std::string text = Json::writeString(writer, report.problem());
  const Json::Value reply = json(text);
  ASSERT_EQ(reply["errors"].size(), report.failures.size());
  for (Json::ArrayIndex i = 0; i < reply["errors"].size(); ++i) {
    const CheckFailure& failure = report.failures[i];
    SCOPED_TRACE(failure.codeName());
    EXPECT_TRUE(failure.params().isObject());
    EXPECT_EQ(reply["errors"][i]["params"], failure.params());
  }
}

}  // namespace
