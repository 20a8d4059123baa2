// A handler's own failures in the library's report: add() and its checks of
// the code and pointer, the location a check gives its records and problem()
// writes as "in", merge() in call order, and records that read the same
// after copies.

#include <gtest/gtest.h>
#include <parameterchecker.h>
#include <parameterchecker/ruleset.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {
using testing_support::json;
using testing_support::LogCapture;

// Two keys give the outcomes used below: an absent id is missing_key, a string id is wrong_type,
// and a limit of -1 is wrong_type because type 2 takes no negative integer. An absent limit is no
// failure.
const char kRules[] = R"({"field": {"id": {"type": 1, "necessary": true},
                                    "limit": {"type": 2}}})";

// Logging is off so that expected failures write no lines; a test that watches the log sets syslog
// back on. allKeys stays off unless a test needs the report to go on past the first failing key.
CheckOptions at(const char* location, bool allKeys = false) {
  CheckOptions options;
  options.location = location;
  options.allKeys = allKeys;
  options.syslog = false;
  return options;
}

// The report already holds one record in each case, so a refused add() has to show both the
// exception and an unchanged report.
TEST(HandlerRecords, AddTakesOnlyTheHandlersOwnNames) {
  struct Case {
    const char* description;
    std::string code;
    std::string pointer;
    bool taken;
  };
  // A taken name starts with a lower-case letter, goes on in lower-case letters, digits or
  // underscores, and has at most 64 bytes. A taken pointer is empty or starts with a slash, and
  // each ~ in it is followed by 0 or 1. A refused row breaks one rule and keeps the other argument
  // good, so the exception has a single cause.
  const Case cases[] = {
      {"a snake_case name", "price_range", "/min_price", true},
      {"digits after the first letter", "rule2_broken", "", true},
      {"64 bytes", std::string(64, 'a'), "/a", true},
      {"escapes in the pointer", "ok", "/a~0b~1c/0", true},
      {"the empty name", "", "/a", false},
      {"65 bytes", std::string(65, 'a'), "/a", false},
      {"a capital", "Price", "/a", false},
      {"a leading digit", "1range", "/a", false},
      {"a leading underscore", "_range", "/a", false},
      {"a hyphen", "price-range", "/a", false},
      {"a space", "price range", "/a", false},
      {"a library code", "wrong_type", "/a", false},
      {"the library's name for custom records", "custom", "/a", false},
      {"a pointer without its slash", "ok", "min_price", false},
      {"a pointer escape of 2", "ok", "/a~2", false},
      {"a pointer ending in ~", "ok", "/a~", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CheckReport report;
    report.add("earlier", "/x", "kept");
    if (c.taken) {
      EXPECT_NO_THROW(report.add(c.code, c.pointer, "message"));
      // ASSERT leaves the test when the count is wrong, since the next lines read index 1.
      ASSERT_EQ(report.failures.size(), 2U);
      EXPECT_STREQ(report.failures[1].codeName(), c.code.c_str());
      EXPECT_EQ(report.failures[1].pointer, c.pointer);
    } else {
      EXPECT_THROW(report.add(c.code, c.pointer, "message"),
                   std::invalid_argument);
      EXPECT_EQ(report.failures.size(), 1U);  // unchanged
    }
  }
}

TEST(HandlerRecords, AnAddedRecordIsCustomUnloggedAndNoServerFault) {
  LogCapture log;  // any line fails the test
  CheckReport report;
  Json::Value params;
  params["minimum"] = 10;
  // The byte 0xFF occurs in no valid UTF-8, so the stored message differs from the one passed in,
  // while the params are kept as given.
  report.add("price_range", "/min_price", "min\xFF price", params);
  ASSERT_EQ(report.failures.size(), 1U);
  const CheckFailure& record = report.failures[0];
  EXPECT_EQ(record.code, FailureCode::Custom);
  // One record has two names: codeName() gives the handler's own, and the enumerator maps to
  // "custom", which add() refuses as a handler's name.
  EXPECT_STREQ(record.codeName(), "price_range");
  EXPECT_STREQ(failureCodeName(record.code), "custom");
  EXPECT_EQ(record.message, "min\xEF\xBF\xBD price");  // U+FFFD
  EXPECT_EQ(record.logLine, "");
  // No check has run on this report, so add() has no location to give the record.
  EXPECT_EQ(record.location(), "");
  EXPECT_EQ(record.params(), params);
  EXPECT_FALSE(report.serverFault());

  const Json::Value problem = report.problem();
  EXPECT_EQ(problem["detail"], "The parameters had 1 problem.");
  EXPECT_EQ(problem["errors"][0U], json(R"({"pointer": "#/min_price",
      "code": "price_range", "detail": "min\uFFFD price",
      "params": {"minimum": 10}})"));
}

// A handler checks the path, then the query, then the body, and merges each
// report into one, then adds a rule of its own: every reason in call order,
// each saying where its key came from.
TEST(HandlerRecords, ThreeLocationsMergeIntoOneReplyInCallOrder) {
  const RuleSet prepared = RuleSet::parse(kRules);
  ASSERT_TRUE(prepared.ok());
  const Json::Value raw = json(kRules);

  for (const bool usePrepared : {false, true}) {
    SCOPED_TRACE(usePrepared ? "prepared" : "raw");
    auto check = [&](const char* params, CheckReport& report,
                     const CheckOptions& options) {
      return usePrepared
                 ? ParameterChecker::check(json(params), prepared, report,
                                           options)
                 : ParameterChecker::check(json(params), raw, report, options);
    };
    CheckReport all;
    EXPECT_FALSE(check(R"({"id": "seven"})", all, at("path")));
    CheckReport part;
    // The query lacks id and has a negative limit; allKeys makes both into records.
    EXPECT_FALSE(check(R"({"limit": -1})", part, at("query", true)));
    all.merge(part);
    KEST::APIRequest body(json(R"({"id": 1, "limit": 2})"));
    // part still holds the two query records here. The check drops them first; otherwise the next
    // merge would append them again and the total would be 6 instead of 1 + 2 + 0 + 1 = 4.
    EXPECT_TRUE(ParameterChecker::check(&body, raw, part, at("body")));
    all.merge(part);  // nothing to add, but the body was the last check
    // add() is given no location: it uses that of the last check, which merge() carries over from
    // part even when part has no records. That is why the last entry below says "body" and not
    // "path".
    all.add("id_exists", "/id", "no order has this id");

    ASSERT_EQ(all.failures.size(), 4U);
    const Json::Value problem = all.problem();
    EXPECT_EQ(problem["detail"], "The parameters had 4 problems.");
    const Json::Value expected = json(R"([
        {"pointer": "#/id", "code": "wrong_type", "in": "path"},
        {"pointer": "#/id", "code": "missing_key", "in": "query"},
        {"pointer": "#/limit", "code": "wrong_type", "in": "query"},
        {"pointer": "#/id", "code": "id_exists", "in": "body"}])");
    ASSERT_EQ(problem["errors"].size(), expected.size());
    for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      for (const char* member : {"pointer", "code", "in"}) {
        EXPECT_EQ(problem["errors"][i][member], expected[i][member]);
      }
    }
  }
}

TEST(HandlerRecords, ACheckStartsItsReportAfreshWithItsOwnLocation) {
  const Json::Value rules = json(kRules);
  CheckReport report;
  ParameterChecker::check(json(R"({"id": "x"})"), rules, report, at("query"));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].location(), "query");

  // A check without a location leaves none on its records or on add()'s.
  ParameterChecker::check(json(R"({"id": "x"})"), rules, report, at(""));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].location(), "");
  EXPECT_FALSE(report.problem()["errors"][0U].isMember("in"));
  report.add("mine", "", "whole request");
  EXPECT_EQ(report.failures[1].location(), "");
}

TEST(HandlerRecords, AnUnknownLocationRaisesBeforeTheCheck) {
  const Json::Value rules = json(kRules);
  LogCapture log;  // nothing is judged, so nothing is logged
  // Locations are matched exactly: case counts and surrounding spaces are not trimmed.
  for (const char* location : {"Query", "cookie", " body", "path "}) {
    SCOPED_TRACE(location);
    CheckReport report;
    report.add("kept", "/a", "the report is left as it was");
    CheckOptions options = at(location);
    // at() turned logging off; with it off, the capture could not show that the exception comes
    // before any line is written.
    options.syslog = true;
    // If these empty parameters were judged, "kept" would give way to a missing_key for id.
    EXPECT_THROW(ParameterChecker::check(json("{}"), rules, report, options),
                 std::invalid_argument);
    const RuleSet prepared = RuleSet::parse(kRules);
    EXPECT_THROW(ParameterChecker::check(json("{}"), prepared, report, options),
                 std::invalid_argument);
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_STREQ(report.failures[0].codeName(), "kept");
  }
}

TEST(HandlerRecords, MergingAReportIntoItselfDoublesItsRecords) {
  CheckReport report;
  ParameterChecker::check(json(R"({"id": "x"})"), json(kRules), report,
                          at("header"));
  report.add("mine", "/id", "text");
  // merge() reads and grows the same vector here, so it must append just the two records held at
  // the start and not run on into its own additions. The order becomes wrong_type, mine,
  // wrong_type, mine.
  report.merge(report);
  ASSERT_EQ(report.failures.size(), 4U);
  EXPECT_EQ(report.failures[2].code, FailureCode::WrongType);
  EXPECT_EQ(report.failures[2].location(), "header");
  EXPECT_STREQ(report.failures[3].codeName(), "mine");
  EXPECT_EQ(report.failures[3].location(), "header");
}

// Copies share the private part; a copy outlives the report it came from.
TEST(HandlerRecords, CopiedRecordsKeepTheirPrivatePart) {
  std::vector<CheckFailure> kept;
  {
    CheckReport report;
    report.add("mine", "/a", "text", json(R"({"bound": 3})"));
    CheckReport copy = report;
    // Both reports are destroyed at the closing brace, so the reads below depend on the record
    // keeping its own hold on the name and params.
    kept = copy.failures;
  }
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_STREQ(kept[0].codeName(), "mine");
  EXPECT_EQ(kept[0].params(), json(R"({"bound": 3})"));
  const CheckFailure plain;
  EXPECT_STREQ(plain.codeName(), "missing_key");
  EXPECT_TRUE(plain.params().isNull());
  EXPECT_EQ(plain.location(), "");
}

}  // namespace
