// The failure report: one record per log line, on every path and in both
// modes; each code's record; pointers and messages; problem details.

#include <gtest/gtest.h>
#include <parameterchecker.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {
using testing_support::json;
using testing_support::LogCapture;
using testing_support::LogLine;
using testing_support::RecordingSource;
using Lines = std::vector<std::string>;
using Calls = std::vector<std::string>;

// The sizes hosts compile against from 2.0.0, as tests/abi freezes them
// member by member.
static_assert(sizeof(CheckFailure) == 192, "CheckFailure's size");
static_assert(sizeof(CheckOptions) == 56, "CheckOptions's size");
static_assert(sizeof(CheckReport) == 40, "CheckReport's size");
// An enumerator put ahead of NoRequest without a number of its own would push it off 8, and the
// build would stop here.
static_assert(static_cast<int>(FailureCode::NoRequest) == 8,
              "codes are never renumbered");

// Sets two members and leaves the rest at the defaults CheckOptions gives them. Both arguments are
// bools, so swapping them compiles: the order is allKeys, then syslog.
CheckOptions options(bool allKeys, bool syslog) {
  CheckOptions out;
  out.allKeys = allKeys;
  out.syslog = syslog;
  return out;
}

// The ways a handler reaches the checker with a report.
enum class Path { Recording, JSONArgSource, ByValue, Request };
// Nothing ties this list to the enum. A new Path has to be added here by hand, as well as to the
// three switches below, or the tests that loop over kPaths skip it.
constexpr Path kPaths[] = {Path::Recording, Path::JSONArgSource, Path::ByValue,
                           Path::Request};

// The text goes to SCOPED_TRACE, so a failed expectation inside a loop says which path it came
// from.
const char* nameOf(Path path) {
  switch (path) {
    case Path::Recording:
      return "a source of its own";
    case Path::JSONArgSource:
      return "a JSONArg";
    case Path::ByValue:
      return "JSON parameters by value";
    case Path::Request:
      return "a request";
  }
  // Reached only by a value outside the enum. Leaving out a default case lets a compiler warn when
  // a new enumerator has no case above.
  return "?";
}

// One check with a report over `path`; `calls` gets the recording source's
// calls when there is one.
bool checkWithReport(Path path, const Json::Value& params,
                     const Json::Value& rules, CheckReport& report,
                     CheckOptions opts, Calls* calls = nullptr) {
  // Each case builds its source or request afresh from params, so nothing carries over from one
  // check to the next. A caller that passes `calls` on a path other than Recording gets it back
  // unchanged.
  switch (path) {
    case Path::Recording: {
      RecordingSource source(params);
      // The verdict is held in a variable because the calls must be read after the check has run
      // and before the source goes out of scope at the end of this block.
      const bool result = ParameterChecker::check(source, rules, report, opts);
      if (calls != nullptr) {
        *calls = source.calls();
      }
      return result;
    }
    case Path::JSONArgSource: {
      JSONArg source(params);
      return ParameterChecker::check(source, rules, report, opts);
    }
    case Path::ByValue:
      return ParameterChecker::check(params, rules, report, opts);
    case Path::Request: {
      KEST::APIRequest request(params);
      // Passing the address picks the overload that takes a request pointer, the same one the null
      // request test reaches with nullptr.
      return ParameterChecker::check(&request, rules, report, opts);
    }
  }
  return false;
}

// The twin of checkWithReport without report or options. The tests run both on the same input to
// show that asking for a report changes neither the verdict, the lines nor the calls, so the two
// switches must build their sources alike.
bool plainCheck(Path path, const Json::Value& params, const Json::Value& rules,
                Calls* calls = nullptr) {
  switch (path) {
    case Path::Recording: {
      RecordingSource source(params);
      const bool result = ParameterChecker::check(source, rules);
      if (calls != nullptr) {
        *calls = source.calls();
      }
      return result;
    }
    case Path::JSONArgSource: {
      JSONArg source(params);
      return ParameterChecker::check(source, rules);
    }
    case Path::ByValue:
      return ParameterChecker::check(params, rules);
    case Path::Request: {
      KEST::APIRequest request(params);
      return ParameterChecker::check(&request, rules);
    }
  }
  return false;
}

// Keeps the order and drops what else a LogLine holds, so that captured lines can be compared with
// the result of logLines in one expectation.
Lines texts(const std::vector<LogLine>& lines) {
  Lines out;
  for (const LogLine& line : lines) {
    out.push_back(line.text);
  }
  return out;
}

// The report's side of the comparison with texts: one entry per record, in record order, so a
// missing, extra or swapped record makes the two vectors differ.
Lines logLines(const CheckReport& report) {
  Lines out;
  for (const CheckFailure& failure : report.failures) {
    out.push_back(failure.logLine);
  }
  return out;
}

// Uses EXPECT throughout so that one run shows every differing member. Members are compared one at
// a time, so a member added to CheckFailure goes unchecked until it gets a line here.
void expectSameRecord(const CheckFailure& a, const CheckFailure& b) {
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.typeCode, b.typeCode);
  EXPECT_EQ(a.got, b.got);
  EXPECT_EQ(a.hasIndex, b.hasIndex);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.pointer, b.pointer);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.logLine, b.logLine);
}

void expectSameRecords(const CheckReport& a, const CheckReport& b) {
  // Stops before the loop could index past the end of the shorter report. ASSERT returns from this
  // helper alone, so the calling test carries on after a mismatch.
  ASSERT_EQ(a.failures.size(), b.failures.size());
  for (std::size_t i = 0; i < a.failures.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    expectSameRecord(a.failures[i], b.failures[i]);
  }
}

// The checks one record can come from, one row per kind of failure site.
struct CodeCase {
  const char* description;
  Json::Value params;
  Json::Value rules;
  FailureCode code;
  std::string key;
  // 0 in the rows whose record names no type: a missing key, a rule without a type and the groups.
  // The missing key row expects 0 even though its rule gives code 10.
  int typeCode;
  // nullValue has two meanings here: the record has no value to describe, or the value really was
  // null, as in the row for code 7. The record's code tells them apart.
  Json::ValueType got;
  bool hasIndex;
  // Means something only when hasIndex is true. Without it 0 is filler; with it 0 is a real
  // position, as in the row for index 4294967295.
  Json::ArrayIndex index;
  // The pointer in its plain form, without the leading # and the percent escapes that problem()
  // adds. It is empty for a group, which belongs to no single key.
  std::string pointer;
  std::string message;
  std::string line;  // the log line without its "parameterchecker.cpp:N "
};

// Builds {"field": {key: {"type": code}}}, relying on JsonCpp's operator[] to create the nested
// objects. "necessary" is written only when asked for, so the other rules leave the member out and
// do not set it to false.
Json::Value rulesFor(const char* key, int code, bool necessary = false) {
  Json::Value rules(Json::objectValue);
  rules["field"][key]["type"] = code;
  if (necessary) {
    rules["field"][key]["necessary"] = true;
  }
  return rules;
}

// For values that are built in code because JSON text cannot express them, such as an array with
// unstored positions.
Json::Value paramsWith(const char* key, const Json::Value& value) {
  Json::Value params(Json::objectValue);
  params[key] = value;
  return params;
}

// An array whose only element is at the last index JsonCpp can store; its
// size() wraps to 0.
Json::Value lastIndexArray() {
  Json::Value array(Json::arrayValue);
  // JsonCpp's size() is the last index plus one in 32 bits: 4294967295 + 1 wraps to 0. The array
  // holds an element and still claims to be empty, so a loop bounded by size() would never look at
  // it.
  array[4294967295U] = 1;
  return array;
}

// Rows are filled by position, so they must follow the member order of CodeCase. In the expected
// lines, the number after "t:" is the Json::ValueType: 0 null, 1 integer, 4 string. For 5000000000
// given to code 1 the line reads t:1 against type 1, because the kind is right and the range is
// what fails.
std::vector<CodeCase> codeCases() {
  const std::string u32 = "an integer from 0 to 4294967295";
  const std::string i32 = "an integer from -2147483648 to 2147483647";
  // Each row expects exactly one record, so its rules and parameters must go wrong in one place
  // only. A second fault in a row would trip the size checks in the test that uses it.
  return {
      {"missing necessary key", json("{}"), rulesFor("id", 10, true),
       FailureCode::MissingKey, "id", 0, Json::nullValue, false, 0, "/id",
       "id is required", "key[id] is necessary."},
      {"rule without a type", json(R"({"id": 1})"),
       json(R"({"field": {"id": {"necessary": true}}})"), FailureCode::NoType,
       "id", 0, Json::nullValue, false, 0, "/id",
       "the rule for id gives no type", "id You need give me the type."},
      {"unassigned code 14", json(R"({"id": 1})"), rulesFor("id", 14),
       FailureCode::UnknownType, "id", 14, Json::nullValue, false, 0, "/id",
       "the rule for id gives the unknown type code 14", "Unknown type 14"},
      {"code 2 given a string", json(R"({"limit": "5"})"), rulesFor("limit", 2),
       FailureCode::WrongType, "limit", 2, Json::stringValue, false, 0,
       "/limit", "limit must be " + u32 + ", not a string",
       "key [limit] t:4 is not match it's type 2"},
      {"code 1 given a too large integer", json(R"({"n": 5000000000})"),
       rulesFor("n", 1), FailureCode::WrongType, "n", 1, Json::intValue, false,
       0, "/n", "n must be " + i32 + ", not an integer above 2147483647",
       "key [n] t:1 is not match it's type 1"},
      {"code 5 given another string", json(R"({"b": "yes"})"), rulesFor("b", 5),
       FailureCode::WrongType, "b", 5, Json::stringValue, false, 0, "/b",
       "b must be a boolean, or the string true or false, not another string",
       "key [b] t:4 is not match it's type 5"},
      {"code 7 given null", json(R"({"o": null})"), rulesFor("o", 7),
       FailureCode::WrongType, "o", 7, Json::nullValue, false, 0, "/o",
       "o must be an object, not null", "key [o] t:0 is not match it's type 7"},
      {"code 8 given a single string", json(R"({"tags": "a"})"),
       rulesFor("tags", 8), FailureCode::WrongType, "tags", 8,
       Json::stringValue, false, 0, "/tags",
       "tags must be an array of strings, not a string", "tags is string."},
      {"code 9 given a number", json(R"({"tags": 1.5})"), rulesFor("tags", 9),
       FailureCode::WrongType, "tags", 9, Json::realValue, false, 0, "/tags",
       "tags must be a string or an array of strings, not a number",
       "key [tags] is not string or string array"},
      {"code 10 given a boolean", json(R"({"k": true})"), rulesFor("k", 10),
       FailureCode::WrongType, "k", 10, Json::booleanValue, false, 0, "/k",
       "k must be " + i32 + " or an array of them, not a boolean",
       "key [k] is not int or int array"},
      {"code 11 given a real", json(R"({"k": 2.5})"), rulesFor("k", 11),
       FailureCode::WrongType, "k", 11, Json::realValue, false, 0, "/k",
       "k must be " + u32 +
           " or an array of them, not a number with a fraction",
       "key [k] is not uint or uint array"},
      {"code 13 given a single object", json(R"({"o": {}})"), rulesFor("o", 13),
       FailureCode::WrongType, "o", 13, Json::objectValue, false, 0, "/o",
       "o must be an array of objects, not an object", "o is object."},
      {"code 12 given a string", json(R"({"o": "x"})"), rulesFor("o", 12),
       FailureCode::WrongType, "o", 12, Json::stringValue, false, 0, "/o",
       "o must be an object or an array of objects, not a string",
       "key [o] is not object or object array"},
      {"code 15 given an array", json(R"({"d": [1]})"), rulesFor("d", 15),
       FailureCode::WrongType, "d", 15, Json::arrayValue, false, 0, "/d",
       "d must be " + i32 + ", or a string of its digits, not an array",
       "key [d] is not int nor int string"},
      {"code 8 with a number element", json(R"({"tags": ["a", "b", 3]})"),
       rulesFor("tags", 8), FailureCode::BadElement, "tags", 8, Json::intValue,
       true, 2, "/tags/2", "tags[2] must be a string, not a number",
       "tags[2] is not string."},
      {"code 11 with a negative element", json(R"({"k": [1, -1]})"),
       rulesFor("k", 11), FailureCode::BadElement, "k", 11, Json::intValue,
       true, 1, "/k/1", "k[1] must be " + u32 + ", not a negative integer",
       "k[1] is not uint."},
      {"code 13 with a string element", json(R"({"o": [{}, "x"]})"),
       rulesFor("o", 13), FailureCode::BadElement, "o", 13, Json::stringValue,
       true, 1, "/o/1", "o[1] must be an object, not a string",
       "o[1] is not object."},
      {"code 10 with a gap, read as null",
       paramsWith("k",
                  [] {
                    Json::Value array(Json::arrayValue);
                    array[0U] = 1;
                    // Writing index 3 makes size() 4 while only two elements are stored. Index 0
                    // passes as 1, index 1 reads as null and fails there, so the row expects index
                    // 1 and the 2 stored at index 3 plays no part.
                    array[3U] = 2;
                    return array;
                  }()),
       rulesFor("k", 10), FailureCode::BadElement, "k", 10, Json::nullValue,
       true, 1, "/k/1", "k[1] must be " + i32 + ", not null",
       "k[1] is not int."},
      {"code 10, the only element at index 4294967295",
       paramsWith("k", lastIndexArray()), rulesFor("k", 10),
       FailureCode::BadElement, "k", 10, Json::nullValue, true, 0, "/k/0",
       "k[0] must be " + i32 + ", not null", "k[0] is not int."},
      {"code 15 given the empty string", json(R"({"d": ""})"),
       rulesFor("d", 15), FailureCode::EmptyString, "d", 15, Json::stringValue,
       false, 0, "/d",
       "d must be " + i32 + ", or a string of its digits, not an empty string",
       "key [d] is empty string."},
      {"code 15 given a letter", json(R"({"d": "12a"})"), rulesFor("d", 15),
       FailureCode::NonDigit, "d", 15, Json::stringValue, false, 0, "/d",
       "d must be " + i32 +
           ", or a string of its digits, not a string with a character "
           "other than 0 to 9",
       "key [d] is string but contain non-digit character"},
      {"a group with no name present", json(R"({"x": 1})"),
       json(R"({"has_one": [["order_id", "customer_id", "email"]]})"),
       FailureCode::MissingGroup, "", 0, Json::nullValue, false, 0, "",
       "one of order_id, customer_id, email is required",
       "Need one of [order_id, customer_id, email, ] is necessary"},
      {"a group of one name", json("{}"), json(R"({"has_one": [["token"]]})"),
       FailureCode::MissingGroup, "", 0, Json::nullValue, false, 0, "",
       "token is required", "Need one of [token, ] is necessary"},
      {"an empty group", json("{}"), json(R"({"has_one": [[]]})"),
       FailureCode::MissingGroup, "", 0, Json::nullValue, false, 0, "",
       "a required group of names is empty", "Need one of [] is necessary"},
  };
}

// The record and its line agree, and so do all four paths, with syslog on
// (the captured line is logLine) and off (nothing is written).
TEST(ReportCodes, EachFailureSiteGivesItsRecordOnEveryPath) {
  for (const CodeCase& c : codeCases()) {
    SCOPED_TRACE(c.description);
    for (const Path path : kPaths) {
      SCOPED_TRACE(nameOf(path));
      CheckReport report;
      std::vector<LogLine> captured;
      {
        // The capture lives in its own block and is emptied by takeRaw() before the block ends, so
        // it neither fails on these expected lines nor overlaps the second capture below.
        LogCapture log;
        EXPECT_FALSE(checkWithReport(path, c.params, c.rules, report,
                                     options(false, true)));
        captured = log.takeRaw();
      }
      // Both sizes are asserted because the code below reads element 0 of each. A failed ASSERT
      // here leaves the whole test, so the remaining rows and paths are not run.
      ASSERT_EQ(report.failures.size(), 1U);
      ASSERT_EQ(captured.size(), 1U);
      const CheckFailure& failure = report.failures[0];
      EXPECT_EQ(failure.code, c.code);
      EXPECT_EQ(failure.key, c.key);
      EXPECT_EQ(failure.typeCode, c.typeCode);
      EXPECT_EQ(failure.got, c.got);
      EXPECT_EQ(failure.hasIndex, c.hasIndex);
      EXPECT_EQ(failure.index, c.index);
      EXPECT_EQ(failure.pointer, c.pointer);
      EXPECT_EQ(failure.message, c.message);
      // Compares the whole text, source line number included, so the record must hold exactly what
      // was logged and not a second rendering of it.
      EXPECT_EQ(failure.logLine, captured[0].text);
      // The leading space makes the match begin right after the line number. The number itself is
      // not pinned, so moving code about in the checker does not break the table.
      const std::string suffix = " " + c.line;
      // The size test must come before compare(): for a line shorter than the suffix the unsigned
      // subtraction would wrap to a huge position, and compare() would throw std::out_of_range.
      // rfind with position 0 looks for the prefix at the start alone.
      EXPECT_TRUE(
          failure.logLine.rfind("parameterchecker.cpp:", 0) == 0 &&
          failure.logLine.size() > suffix.size() &&
          failure.logLine.compare(failure.logLine.size() - suffix.size(),
                                  suffix.size(), suffix) == 0)
          << failure.logLine;
      // Only group records carry names. The count is taken from the rule itself, which also covers
      // the empty group, where both sides are 0.
      if (c.code == FailureCode::MissingGroup) {
        EXPECT_EQ(failure.names.size(), c.rules["has_one"][0U].size());
      } else {
        EXPECT_TRUE(failure.names.empty());
      }

      // Turning syslog off may change only what is written. The quiet report is compared with the
      // logged one member by member, logLine included, so that text has to be built even when
      // nothing is sent to the log.
      CheckReport quiet;
      {
        LogCapture log;  // fails on any line
        EXPECT_FALSE(checkWithReport(path, c.params, c.rules, quiet,
                                     options(false, false)));
      }
      expectSameRecords(quiet, report);
    }
  }
}

TEST(ReportCodes, ANullRequestIsTheServicesFault) {
  const Json::Value rules = rulesFor("id", 1, true);
  CheckReport report;
  std::vector<LogLine> captured;
  {
    LogCapture log;
    // A bare nullptr selects the overload that takes a request pointer. No options are passed, so
    // the line captured here also shows that logging is on by default.
    EXPECT_FALSE(ParameterChecker::check(nullptr, rules, report));
    captured = log.takeRaw();
  }
  // The rule set has a necessary key, yet one record is expected: without a request the check ends
  // before it judges keys, so "id" is not reported as missing as well.
  ASSERT_EQ(report.failures.size(), 1U);
  ASSERT_EQ(captured.size(), 1U);
  const CheckFailure& failure = report.failures[0];
  EXPECT_EQ(failure.code, FailureCode::NoRequest);
  EXPECT_EQ(failure.key, "");
  EXPECT_EQ(failure.pointer, "");
  EXPECT_EQ(failure.typeCode, 0);
  EXPECT_EQ(failure.message, "the service gave the check no request");
  EXPECT_EQ(failure.logLine, captured[0].text);
  EXPECT_NE(failure.logLine.find(" request is missing."), std::string::npos);
  EXPECT_TRUE(report.serverFault());

  CheckReport quiet;
  {
    LogCapture log;
    // allKeys is on here and the report must still equal the first one, so that mode adds no
    // records for the keys when there is no request.
    EXPECT_FALSE(
        ParameterChecker::check(nullptr, rules, quiet, options(true, false)));
  }
  expectSameRecords(quiet, report);
}

// A request with several things wrong at once: keys that fail in different
// ways around keys that pass, and two groups, one unsatisfied.
const char kManyRules[] = R"({
    "field": {
      "a_missing": {"type": 1, "necessary": true},
      "b_ok": {"type": 4},
      "c_wrong": {"type": 2},
      "d_absent_optional": {"type": 7},
      "e_element": {"type": 11},
      "f_digits": {"type": 15},
      "g_ok": {"type": 10}
    },
    "has_one": [["x", "y"], ["b_ok", "z"], ["p", "q", "r"]]})";
// Against the rules above: a_missing is absent, c_wrong is negative where code 2 starts at 0,
// e_element has a string at index 2 and f_digits is empty. The optional d_absent_optional may be
// missing. JsonCpp lists members in sorted order, so the letter in front of each name fixes the
// order of the records.
const char kManyParams[] = R"({
    "b_ok": "text", "c_wrong": -3, "e_element": [1, 2, "3"],
    "f_digits": "", "g_ok": [1, 2]})";

// On every path and in both modes: the records are the captured lines one for
// one, the verdict is the plain check's, and the default mode's lines are the
// plain check's lines. allKeys' first record is the default's key record.
TEST(ReportLines, RecordsAreTheLinesOnEveryPathInBothModes) {
  const Json::Value rules = json(kManyRules);
  const Json::Value params = json(kManyParams);
  for (const Path path : kPaths) {
    SCOPED_TRACE(nameOf(path));
    Lines plainLines;
    // Starts as true so that EXPECT_FALSE below can pass only if the check really ran and refused.
    bool plainResult = true;
    {
      LogCapture log;
      plainResult = plainCheck(path, params, rules);
      plainLines = texts(log.takeRaw());
    }
    EXPECT_FALSE(plainResult);

    // Index 0 is the default mode and index 1 is allKeys. Both reports outlive the inner loop
    // because the comparisons after it need them side by side.
    CheckReport byMode[2];
    for (const bool allKeys : {false, true}) {
      SCOPED_TRACE(allKeys ? "allKeys" : "first failing key");
      CheckReport& report = byMode[allKeys ? 1 : 0];
      report.failures.resize(2);  // stale records: the check clears them
      Lines lines;
      {
        LogCapture log;
        // The verdict must agree with the report: true exactly when the check leaves no records,
        // in spite of the stale ones put in above.
        EXPECT_EQ(checkWithReport(path, params, rules, report,
                                  options(allKeys, true)),
                  report.failures.empty());
        lines = texts(log.takeRaw());
      }
      EXPECT_EQ(logLines(report), lines);
      if (!allKeys) {
        // Compared in the default mode alone, since allKeys logs a line for each failing key: six
        // lines here against the plain check's three.
        EXPECT_EQ(lines, plainLines);
      }
      CheckReport quiet;
      {
        LogCapture log;
        checkWithReport(path, params, rules, quiet, options(allKeys, false));
      }
      expectSameRecords(quiet, report);
    }

    const CheckReport& first = byMode[0];
    const CheckReport& all = byMode[1];
    // The first failing key ends the look at the keys but not at the groups: a_missing gives one
    // record, then [x, y] and [p, q, r] give one each. [b_ok, z] is satisfied by b_ok.
    ASSERT_EQ(first.failures.size(), 3U);  // a_missing, two groups
    // Four failing keys, a_missing, c_wrong, e_element and f_digits, followed by the same two
    // groups.
    ASSERT_EQ(all.failures.size(), 6U);
    expectSameRecord(all.failures[0], first.failures[0]);
    const std::vector<FailureCode> codes = {
        FailureCode::MissingKey,   FailureCode::WrongType,
        FailureCode::BadElement,   FailureCode::EmptyString,
        FailureCode::MissingGroup, FailureCode::MissingGroup};
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(all.failures[i].code, codes[i]) << i;
    }
    EXPECT_EQ(all.failures[4].names, (Lines{"x", "y"}));
    EXPECT_EQ(all.failures[5].names, (Lines{"p", "q", "r"}));
    // The groups give identical records in both modes and merely stand later in allKeys: record 1
    // becomes record 4, and record 2 becomes record 5.
    expectSameRecord(first.failures[1], all.failures[4]);
    expectSameRecord(first.failures[2], all.failures[5]);
  }
}

// The same records whichever way the parameters arrive.
TEST(ReportLines, EveryPathGivesTheSameRecords) {
  const Json::Value rules = json(kManyRules);
  const Json::Value params = json(kManyParams);
  for (const bool allKeys : {false, true}) {
    // The Recording path sets the standard the others are held to. The loop visits that path again
    // too, which shows that a repeated check gives the same records.
    CheckReport reference;
    checkWithReport(Path::Recording, params, rules, reference,
                    options(allKeys, false));
    for (const Path path : kPaths) {
      SCOPED_TRACE(nameOf(path));
      CheckReport report;
      checkWithReport(path, params, rules, report, options(allKeys, false));
      expectSameRecords(report, reference);
    }
  }
}

TEST(ReportLines, APassingCheckLeavesAnEmptyReportAndLogsNothing) {
  const Json::Value rules = json(kManyRules);
  // Satisfies each rule at its edge: an empty array passes code 11 because no element can be
  // wrong, "7" passes code 15 as a string of digits, and d_absent_optional and g_ok may be absent.
  // x, b_ok and p satisfy one group each; x and p are 0, so being present is what counts, not the
  // value.
  const Json::Value params = json(R"({
      "a_missing": 1, "b_ok": "s", "c_wrong": 3, "e_element": [],
      "f_digits": "7", "x": 0, "p": 0})");
  for (const Path path : kPaths) {
    SCOPED_TRACE(nameOf(path));
    for (const bool allKeys : {false, true}) {
      CheckReport report;
      // A leftover record must go even when the check finds nothing, or a caller reusing its
      // report would see an old failure beside a passing verdict.
      report.failures.resize(1);
      // The lines are never taken out of this capture, so a single logged line fails the test even
      // though syslog is on.
      LogCapture log;
      EXPECT_TRUE(
          checkWithReport(path, params, rules, report, options(allKeys, true)));
      EXPECT_TRUE(report.failures.empty());
      EXPECT_FALSE(report.serverFault());
    }
  }
}

// allKeys judges each key exactly as isValid judges it alone: the same calls
// on the source and the same lines, key after key, then the groups.
TEST(ReportAllKeys, EachKeyIsJudgedAsIsValidAloneWouldJudgeIt) {
  const Json::Value rules = json(kManyRules);
  const Json::Value params = json(kManyParams);
  Calls expectedCalls;
  Lines expectedLines;
  // getMemberNames() gives the keys in JsonCpp's sorted order, the order in which the expected
  // calls and lines must be joined to match those of the full check.
  for (const std::string& key : rules["field"].getMemberNames()) {
    LogCapture log;
    RecordingSource alone(params);
    // The verdict is ignored: what is wanted from each key on its own is the calls it makes on the
    // source and the lines it logs. A fresh source per key keeps the calls of earlier keys out.
    ParameterChecker::isValid(alone, key, rules["field"][key]);
    // begin() and end() come from two separate calls to calls(), which form one range only because
    // it refers to the same stored vector both times. Returning a copy would pair iterators of
    // different vectors.
    expectedCalls.insert(expectedCalls.end(), alone.calls().begin(),
                         alone.calls().end());
    const Lines lines = texts(log.takeRaw());
    expectedLines.insert(expectedLines.end(), lines.begin(), lines.end());
  }
  // The groups: each asks its names in order until one is present.
  for (const char* call :
       {"has:x", "has:y", "has:b_ok", "has:p", "has:q", "has:r"}) {
    // z is missing from the list because b_ok is present and ends its group. The names of the
    // other two groups are asked for in full, as none of them is found.
    expectedCalls.emplace_back(call);
  }

  CheckReport report;
  Calls calls;
  Lines lines;
  {
    LogCapture log;
    EXPECT_FALSE(checkWithReport(Path::Recording, params, rules, report,
                                 options(true, true), &calls));
    lines = texts(log.takeRaw());
  }
  EXPECT_EQ(calls, expectedCalls);
  // isValid knows nothing of groups, so the full check logs two lines more than the keys do alone,
  // one per unsatisfied group. This size check also keeps the range taken below within bounds.
  ASSERT_EQ(lines.size(), expectedLines.size() + 2);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + expectedLines.size()),
            expectedLines);

  // Without allKeys, the calls are the plain check's, to the call.
  Calls plainCalls;
  {
    LogCapture log;
    plainCheck(Path::Recording, params, rules, &plainCalls);
    log.takeRaw();
  }
  {
    LogCapture log;
    // `calls` still holds the longer list from the allKeys run. checkWithReport assigns to it and
    // does not append, so only the calls of this run are compared below.
    checkWithReport(Path::Recording, params, rules, report,
                    options(false, true), &calls);
    log.takeRaw();
  }
  EXPECT_EQ(calls, plainCalls);
}

// Keys as a pointer, as a problem's URI fragment and in a message.
TEST(ReportPointers, KeysAreEscapedForEachUse) {
  // One key in its three spellings: `pointer` escapes only ~ and / as JSON Pointer asks,
  // `fragment` percent-encodes on top of that what a URI fragment cannot hold, and `message`
  // leaves both alone but writes control characters as visible escapes.
  struct Case {
    const char* description;
    std::string key;
    std::string pointer;
    std::string fragment;
    std::string message;
  };
  // The length is needed: without it std::string would stop at the zero byte and the key would be
  // just "a".
  const std::string nul("a\0b", 3);
  // The order of escaping matters: ~ becomes ~0 first, then / becomes ~1. The other way round, a/b
  // would turn into a~1b and then into a~01b, which reads back as the different key a~1b. The key
  // ~1 has to give ~01 for the same reason.
  const std::vector<Case> cases = {
      {"plain", "id", "/id", "#/id", "id is required"},
      {"slash", "a/b", "/a~1b", "#/a~1b", "a/b is required"},
      {"tilde", "m~n", "/m~0n", "#/m~0n", "m~n is required"},
      {"tilde before a one", "~1", "/~01", "#/~01", "~1 is required"},
      {"percent", "c%d", "/c%d", "#/c%25d", "c%d is required"},
      {"double quote", "k\"l", "/k\"l", "#/k%22l", "k\"l is required"},
      {"backslash", "i\\j", "/i\\j", "#/i%5Cj", "i\\j is required"},
      {"space and hash", "x #y", "/x #y", "#/x%20%23y", "x #y is required"},
      {"fragment's own punctuation", "a?b:c@d!$&'()*+,;=-._",
       "/a?b:c@d!$&'()*+,;=-._", "#/a?b:c@d!$&'()*+,;=-._",
       "a?b:c@d!$&'()*+,;=-._ is required"},
      {"brackets, braces, caret", "[{^}]", "/[{^}]", "#/%5B%7B%5E%7D%5D",
       "[{^}] is required"},
      {"UTF-8 above 0x7f", "caf\xC3\xA9", "/caf\xC3\xA9", "#/caf%C3%A9",
       "caf\xC3\xA9 is required"},
      {"delete", "\x7f", "/\x7f", "#/%7F", "\x7f is required"},
      {"zero byte", nul, "/" + nul, "#/a%00b", "a\\u0000b is required"},
      {"line break and tab", "a\nb\tc", "/a\nb\tc", "#/a%0Ab%09c",
       "a\\nb\\tc is required"},
      {"other control byte", "\x01x\x1f", "/\x01x\x1f", "#/%01x%1F",
       "\\u0001x\\u001f is required"},
      {"empty key", "", "/", "#/", " is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Json::Value rules(Json::objectValue);
    // The rule gives no type on purpose. The key is absent, and a missing necessary key is
    // reported before the lack of a type would matter, so each case yields MissingKey.
    rules["field"][c.key]["necessary"] = true;
    CheckReport report;
    {
      LogCapture log;
      EXPECT_FALSE(ParameterChecker::check(
          Json::Value(Json::objectValue), rules, report, options(false, true)));
      const std::vector<LogLine> captured = log.takeRaw();
      ASSERT_EQ(captured.size(), 1U);
      ASSERT_EQ(report.failures.size(), 1U);
      // The line prints the key up to its first zero byte; the record keeps
      // all of it.
      EXPECT_EQ(report.failures[0].logLine, captured[0].text);
    }
    const CheckFailure& failure = report.failures[0];
    EXPECT_EQ(failure.key, c.key);
    EXPECT_EQ(failure.pointer, c.pointer);
    EXPECT_EQ(failure.message, c.message);
    // Read from problem() and not from the record, since the record keeps the plain pointer and
    // the fragment form appears only in the problem.
    EXPECT_EQ(report.problem()["errors"][0U]["pointer"].asString(), c.fragment);
  }
}

TEST(ReportPointers, AnElementPointerEscapesItsKeyAndAddsTheIndex) {
  Json::Value rules(Json::objectValue);
  rules["field"]["a/~b"]["type"] = 8;
  Json::Value params(Json::objectValue);
  // Twelve good strings fill indexes 0 to 11, so the object added after them fails at index 12.
  // Two digits show that the index is written as a whole decimal number.
  for (int i = 0; i < 12; ++i) {
    params["a/~b"].append("s");
  }
  params["a/~b"].append(Json::Value(Json::objectValue));
  CheckReport report;
  EXPECT_FALSE(
      ParameterChecker::check(params, rules, report, options(false, false)));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].pointer, "/a~1~0b/12");
  // The same as the pointer apart from the #, since ~ is allowed in a URI fragment and needs no
  // percent escape.
  EXPECT_EQ(report.problem()["errors"][0U]["pointer"].asString(),
            "#/a~1~0b/12");
  // The message names the key as the rule set spells it: pointer escapes are not carried into text
  // meant for people.
  EXPECT_EQ(report.failures[0].message,
            "a/~b[12] must be a string, not an object");
}

// Messages stay short whatever the rule set's keys: a long key or a long
// group is cut, at a character boundary.
TEST(ReportMessages, LongKeysAndGroupsAreCutShort) {
  const std::string longKey(300, 'k');
  Json::Value rules(Json::objectValue);
  rules["field"][longKey]["necessary"] = true;
  CheckReport report;
  // The parameters are a null value and not an empty object. It counts as holding no keys, so the
  // necessary key is simply missing.
  ParameterChecker::check(Json::Value(), rules, report, options(false, false));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].message,
            std::string(120, 'k') + "... is required");
  // Only the message is cut. The pointer keeps all 300 characters, because a shortened one would
  // point at a different key.
  EXPECT_EQ(report.failures[0].pointer, "/" + longKey);

  // A two-byte character straddling the cut is left out whole.
  const std::string straddling = std::string(119, 'k') + "\xC3\xA9" + "tail";
  rules = Json::Value(Json::objectValue);
  rules["field"][straddling]["necessary"] = true;
  ParameterChecker::check(Json::Value(), rules, report, options(false, false));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].message,
            std::string(119, 'k') + "... is required");

  rules = Json::Value(Json::objectValue);
  for (int i = 0; i < 10; ++i) {
    rules["has_one"][0U].append("n" + std::to_string(i));
  }
  ParameterChecker::check(Json::Value(), rules, report, options(false, false));
  ASSERT_EQ(report.failures.size(), 1U);
  // Eight names are written out and the rest are counted: 10 - 8 = 2. The record's names, checked
  // below, still hold all ten.
  EXPECT_EQ(report.failures[0].message,
            "one of n0, n1, n2, n3, n4, n5, n6, n7 or 2 more is required");
  EXPECT_EQ(report.failures[0].names.size(), 10U);
}

// No message carries what the client sent.
TEST(ReportMessages, NeverEchoTheClientsValue) {
  // The searches below look for the first part only, so an echo is found even if a writer escapes
  // the angle brackets.
  const std::string secret = "s3cr3t-<script>";
  Json::Value params(Json::objectValue);
  for (const char* key : {"a", "b", "c", "d", "e", "f"}) {
    params[key] = secret;
  }
  params["g"][0U] = secret;
  params["h"][0U] = Json::Value(Json::objectValue);
  // The secret is a member name as well as a value, so a message that printed the element's keys
  // would be caught too.
  params["h"][0U][secret] = secret;
  const Json::Value rules = json(R"({"field": {
      "a": {"type": 1}, "b": {"type": 5}, "c": {"type": 8}, "d": {"type": 15},
      "e": {"type": 7}, "f": {"type": 13}, "g": {"type": 10},
      "h": {"type": 8}}})");
  CheckReport report;
  ParameterChecker::check(params, rules, report, options(true, false));
  // One record per key, a to h. Without this check the searches below would also pass on a report
  // with nothing in it.
  ASSERT_EQ(report.failures.size(), 8U);
  for (const CheckFailure& failure : report.failures) {
    EXPECT_EQ(failure.message.find("s3cr3t"), std::string::npos)
        << failure.message;
  }
  // Searches the whole serialized problem, which covers the params, pointers and names as well as
  // the details.
  EXPECT_EQ(Json::FastWriter().write(report.problem()).find("s3cr3t"),
            std::string::npos);
}

TEST(ReportProblem, AnRfc9457ObjectWithOneErrorPerRecord) {
  CheckReport report;
  ParameterChecker::check(json(R"({"limit": "x", "tags": [1]})"),
                          json(R"({"field": {"limit": {"type": 2},
                                             "tags": {"type": 8}},
                                   "has_one": [["email", "phone"]]})"),
                          report, options(true, false));
  const Json::Value problem = report.problem();
  // The whole object is compared, so an extra member fails the test as much as a missing one. A
  // missing group belongs to no key and points at "#", the whole document. Only limit has a
  // minimum and maximum, as code 8 sets no range.
  EXPECT_EQ(problem, json(R"({
      "type": "about:blank",
      "title": "Bad Request",
      "status": 400,
      "detail": "The parameters had 3 problems.",
      "errors": [
        {"pointer": "#/limit", "code": "wrong_type",
         "detail": "limit must be an integer from 0 to 4294967295, not a string",
         "params": {"type": 2, "found": "string", "minimum": 0,
                    "maximum": 4294967295}},
        {"pointer": "#/tags/0", "code": "bad_element",
         "detail": "tags[0] must be a string, not a number",
         "params": {"type": 8, "found": "number"}},
        {"pointer": "#", "code": "missing_group",
         "detail": "one of email, phone is required",
         "names": ["email", "phone"],
         "params": {"names": ["email", "phone"], "count": 2}}]})"));

  const Json::Value other = report.problem(422);
  EXPECT_EQ(other["title"], "Unprocessable Content");
  // JsonCpp's == compares the kind of value as well as the number, so 422 matches only a signed
  // integer and not an unsigned one or a string.
  EXPECT_EQ(other["status"], 422);
  EXPECT_EQ(report.problem(500)["title"], "Internal Server Error");
  // A status for which problem() has no title loses the member altogether; it does not get an
  // empty or null title.
  EXPECT_FALSE(report.problem(499).isMember("title"));

  // problem() works from the records held at the time of the call, so trimming the public vector
  // is enough to reach the singular wording here and the "no problems" wording below.
  report.failures.resize(1);
  EXPECT_EQ(report.problem()["detail"], "The parameters had 1 problem.");
  report.failures.clear();
  const Json::Value none = report.problem();
  EXPECT_EQ(none["detail"], "The parameters had no problems.");
  // "errors" stays present as an empty array. A missing member would read as null here and differ
  // from it, and a client can loop over the array without a special case.
  EXPECT_EQ(none["errors"], Json::Value(Json::arrayValue));
}

TEST(ReportCodes, NamesAndFaultsPerCode) {
  struct Case {
    FailureCode code;
    const char* name;
    // True for the codes that blame the rule set or the call: no_type, unknown_type, no_request
    // and bad_rule. The handler below turns these into a 500, so a new code needs this choice made
    // with care.
    bool serverFault;
  };
  const Case cases[] = {
      {FailureCode::MissingKey, "missing_key", false},
      {FailureCode::NoType, "no_type", true},
      {FailureCode::UnknownType, "unknown_type", true},
      {FailureCode::WrongType, "wrong_type", false},
      {FailureCode::BadElement, "bad_element", false},
      {FailureCode::EmptyString, "empty_string", false},
      {FailureCode::NonDigit, "non_digit", false},
      {FailureCode::MissingGroup, "missing_group", false},
      {FailureCode::NoRequest, "no_request", true},
      {FailureCode::BelowMinimum, "below_minimum", false},
      {FailureCode::AboveMaximum, "above_maximum", false},
      {FailureCode::NotMultiple, "not_multiple", false},
      {FailureCode::TooShort, "too_short", false},
      {FailureCode::TooLong, "too_long", false},
      {FailureCode::NoMatch, "no_match", false},
      {FailureCode::NotInEnum, "not_in_enum", false},
      {FailureCode::TooFewItems, "too_few_items", false},
      {FailureCode::TooManyItems, "too_many_items", false},
      {FailureCode::DuplicateItem, "duplicate_item", false},
      {FailureCode::UnknownKey, "unknown_key", false},
      {FailureCode::InvalidUtf8, "invalid_utf8", false},
      {FailureCode::BadRule, "bad_rule", true},
      {FailureCode::Custom, "custom", false},
      {FailureCode::WrongFormat, "wrong_format", false},
      {FailureCode::NotANumber, "not_a_number", false},
      {FailureCode::TooFewKeys, "too_few_keys", false},
      {FailureCode::TooManyKeys, "too_many_keys", false},
      {FailureCode::MissingDependency, "missing_dependency", false},
      {FailureCode::ConflictingKeys, "conflicting_keys", false},
      {FailureCode::MoreFailures, "more_failures", false},
      {FailureCode::NotJson, "not_json", false},
      {FailureCode::NotAnObject, "not_an_object", false},
      {FailureCode::BadQuery, "bad_query", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(failureCodeName(c.code), c.name);
    CheckReport report;
    // The code under test sits in the second record, behind a default one. That shows
    // serverFault() looks past the first record, and the false rows hold only because a default
    // record is not itself a server fault.
    report.failures.resize(2);
    report.failures[1].code = c.code;
    EXPECT_EQ(report.serverFault(), c.serverFault);
  }
  // Numbers outside the table give a null pointer, so a caller has to test for it before using the
  // name as text. A new code with the value 33 needs a row above and a higher number here.
  EXPECT_EQ(failureCodeName(static_cast<FailureCode>(33)), nullptr);
  EXPECT_EQ(failureCodeName(static_cast<FailureCode>(-1)), nullptr);
  EXPECT_FALSE(CheckReport().serverFault());
}

// A has_one name that is a string value with no text at all reads as "", as
// asString() gives it: the in-place JSON paths ask for "" like a source does.
TEST(ReportConformance, ATextlessGroupNameIsTheEmptyKeyOnEveryPath) {
  Json::Value rules(Json::objectValue);
  // StaticString makes JsonCpp keep the pointer it is given and not copy the text, which is how a
  // string value can end up holding no text at all.
  rules["has_one"][0U].append(Json::Value(Json::StaticString(nullptr)));
  for (const Path path : kPaths) {
    SCOPED_TRACE(nameOf(path));
    Calls calls;
    {
      LogCapture log;
      // The parameters have a member whose name is the empty string, so the group is satisfied
      // only if the textless name is looked up as "".
      EXPECT_TRUE(plainCheck(path, json(R"({"": 0})"), rules, &calls));
    }
    // The other paths have no recording source and leave `calls` empty. "has:" with nothing after
    // the colon is a question for the empty key.
    if (path == Path::Recording) {
      EXPECT_EQ(calls, (Calls{"has:"}));
    }
    CheckReport report;
    LogCapture log;
    EXPECT_FALSE(checkWithReport(path, json(R"({"a": 0})"), rules, report,
                                 options(false, true)));
    // take() gives the text without the source file and line number that takeRaw() keeps. Each
    // name is followed by ", " in this line, so a single empty name prints as "[, ]".
    EXPECT_EQ(log.take(), (Lines{"Need one of [, ] is necessary"}));
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_EQ(report.failures[0].names, (Lines{""}));
  }
}

// An array whose last stored index is 4294967295 has size() 0; the checker
// walks the stored elements and refuses it, on every path and with either
// entry point.
TEST(ReportConformance, AnArrayEndingAtTheLastIndexIsRefused) {
  const Json::Value params = paramsWith("k", lastIndexArray());
  // Confirms the premise first: if size() did not wrap to 0 here, the rest would be testing an
  // ordinary array.
  ASSERT_EQ(params["k"].size(), 0U);
  // These are the type codes that accept an array. Code 15 is left out because it refuses an array
  // as such, before looking at elements.
  for (const int code : {8, 9, 10, 11, 12, 13}) {
    SCOPED_TRACE(code);
    const Json::Value rules = rulesFor("k", code);
    for (const Path path : kPaths) {
      SCOPED_TRACE(nameOf(path));
      LogCapture log;
      EXPECT_FALSE(plainCheck(path, params, rules));
      const Lines lines = log.take();
      ASSERT_EQ(lines.size(), 1U);
      // The index reported is 0 and not 4294967295: position 0 is not stored, reads as null and
      // fails each of these types. Only the shared start of the line is compared, as the ending
      // differs by code.
      EXPECT_EQ(lines[0].rfind("k[0] is not ", 0), 0U) << lines[0];
    }
  }
}

// The handler of docs/reports.md, as it is printed there (its log call aside).
struct Reply {
  int status;
  std::string contentType;
  std::string body;
};

// Shared by the whole program and only ever appended to, so a test has to clear it before counting
// its lines.
Lines ourLog;
void logToOurLog(const std::string& line) { ourLog.push_back(line); }

// The records are logged first, whatever the outcome, and only then is the answer chosen: one
// server fault among them makes it a 500, otherwise the client gets a 400 with the full problem. A
// null request takes the first branch, since it gives a NoRequest record.
Reply handleSearch(KEST::APIRequest* request, const Json::Value& rules) {
  CheckReport report;
  CheckOptions options;
  options.allKeys = true;  // every wrong key at once, not just the first
  options.syslog = false;  // no log daemon here; we log the records ourselves
  if (!ParameterChecker::check(request, rules, report, options)) {
    for (const CheckFailure& failure : report.failures) {
      logToOurLog(failure.logLine);  // "parameterchecker.cpp:LINE ..."
    }
    if (report.serverFault()) {
      // Our rule set or our call is wrong: tell the client nothing about it.
      Json::Value problem(Json::objectValue);
      // Written out by hand because report.problem(500) would change the title and status but
      // still list the records under "errors", showing the client what is wrong with the rule set.
      problem["type"] = "about:blank";
      problem["title"] = "Internal Server Error";
      problem["status"] = 500;
      return {500, "application/problem+json",
              Json::FastWriter().write(problem)};
    }
    return {400, "application/problem+json",
            Json::FastWriter().write(report.problem(400))};
  }
  // ... act on the request
  return {200, "application/json", "{}"};
}

TEST(ReportHandler, TheReadmeHandlerAnswersWithProblemDetails) {
  const Json::Value rules = json(R"({
      "field": {"api_key": {"type": 4, "necessary": true},
                "limit": {"type": 2}, "order_id": {"type": 15}},
      "has_one": [["order_id", "email"]]})");
  LogCapture log;  // the handler turns syslog off: any line fails

  ourLog.clear();
  // Two faults: limit is a string where code 2 wants a number, and neither order_id nor email is
  // present. The absent order_id is not a fault of its own, as its field rule is optional.
  KEST::APIRequest refused(json(R"({"api_key": "k", "limit": "20"})"));
  const Reply bad = handleSearch(&refused, rules);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.contentType, "application/problem+json");
  const Json::Value problem = json(bad.body);
  EXPECT_EQ(problem["status"], 400);
  EXPECT_EQ(problem["title"], "Bad Request");
  ASSERT_EQ(problem["errors"].size(), 2U);
  EXPECT_EQ(problem["errors"][0U]["pointer"], "#/limit");
  EXPECT_EQ(problem["errors"][1U]["code"], "missing_group");
  // One line per record reached the handler's own log, which stands in for the syslog output it
  // turned off.
  EXPECT_EQ(ourLog.size(), 2U);

  // limit is now a number, and email satisfies the group by being present. It has no rule under
  // "field", so its value 1 is not judged.
  KEST::APIRequest fine(json(R"({"api_key": "k", "limit": 20, "email": 1})"));
  EXPECT_EQ(handleSearch(&fine, rules).status, 200);

  // A rule set naming an undefined type: a 500 that says nothing about it.
  const Json::Value broken =
      json(R"({"field": {"limit": {"type": 99}, "api_key": {"type": 4}}})");
  // Code 99 gives an unknown type record for limit, while api_key passes code 4. The same request
  // got a 400 above, so the change to 500 comes from the rule set alone.
  const Reply fault = handleSearch(&refused, broken);
  EXPECT_EQ(fault.status, 500);
  // An exact match: a "detail" or "errors" member in the body would fail here.
  EXPECT_EQ(json(fault.body), json(R"({"type": "about:blank",
      "title": "Internal Server Error", "status": 500})"));
  // The rules are the good ones again, so the 500 comes from the missing request. The null pointer
  // goes straight to check(), which reports it and does not read through it.
  EXPECT_EQ(handleSearch(nullptr, rules).status, 500);
}

}  // namespace
