// A check straight from the text must give what the reader followed by the
// check gives: the same verdict, records and lines, for every rule set and
// every text. The rule sets and texts come from the fuzzer's seeds, from a
// generator over every member a key rule can hold, and from mutations of
// both; the reader's refusals and a body that is not an object are one
// record each.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/catalogue.h>
#include <parameterchecker/fromtext.h>
#include <parameterchecker/input.h>
#include <parameterchecker/ruleset.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using paramcheck::BodyLimits;
using paramcheck::CheckFailure;
using paramcheck::CheckOptions;
using paramcheck::CheckReport;
using paramcheck::FailureCode;
using paramcheck::ParameterInput;
using paramcheck::RuleSet;
using testing_support::LogCapture;

// Flattens a failure into one line, so that two lists of failures can be compared as strings and a
// mismatch prints every field that went in. A field left out here could differ between the two
// paths without a test noticing, so a new member of CheckFailure that matters has to be added.
std::string describe(const CheckFailure& f) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  std::ostringstream out;
  out << static_cast<int>(f.code) << " key=" << f.key << " ptr=" << f.pointer
      << " msg=" << f.message << " line=" << f.logLine << " type=" << f.typeCode
      << " got=" << static_cast<int>(f.got)
      << " idx=" << (f.hasIndex ? static_cast<long>(f.index) : -1L)
      << " names=" << f.names.size() << " in=" << f.location()
      << " params=" << Json::writeString(writer, f.params());
  for (const std::string& name : f.names) {
    out << " " << name;
  }
  return out.str();
}

// All that one call left behind. `problem` stays a null value when there were no failures.
// `accepted` is not compared by expectSame, since the two paths fill it differently;
// expectSameAsParsed looks at it on its own, and only after a pass.
struct Outcome {
  bool verdict = false;
  std::vector<std::string> records;
  std::vector<std::string> lines;
  Json::Value problem;
  Json::Value accepted;
};

// Runs one call with a fresh report and a fresh log capture and gathers the results. `call` gets
// the report and the place for the accepted value and returns the verdict; a call that ignores the
// report leaves `records` empty and `problem` null.
template <class Call>
Outcome run(const Call& call) {
  Outcome out;
  // Has to exist before the call, or the lines the call logs would not be in what take() returns
  // below.
  LogCapture capture;
  CheckReport report;
  out.verdict = call(report, out.accepted);
  for (const CheckFailure& failure : report.failures) {
    out.records.push_back(describe(failure));
  }
  if (!report.failures.empty()) {
    out.problem = report.problem(400);
  }
  out.lines = capture.take();
  return out;
}

// Compares verdict, records, log lines and problem document. These are EXPECTs, so one mismatch
// does not hide the others, and the label names the rule set or text that caused it.
void expectSame(const Outcome& fromText, const Outcome& parsed,
                const std::string& label) {
  EXPECT_EQ(fromText.verdict, parsed.verdict) << label;
  EXPECT_EQ(fromText.records, parsed.records) << label;
  EXPECT_EQ(fromText.lines, parsed.lines) << label;
  EXPECT_EQ(fromText.problem, parsed.problem) << label;
}

// What a set of texts gave, so that a generator that only makes texts of
// one kind is caught.
struct Tally {
  int passed = 0;
  int failed = 0;
  int unread = 0;
};

// A text through every entry point of its kind, beside the check of the
// value the reader built from it (`params`). `fromText(rest...)` calls the
// entry point on the text and the rules, with `rest` after them.
template <class FromText>
void expectSameAsParsed(const RuleSet& rules, const Json::Value& params,
                        const char* location, const std::string& label,
                        const FromText& fromText) {
  // Both modes are tried, as stopping early and going on through all keys can differ in which
  // records come out and in what order.
  for (const bool allKeys : {false, true}) {
    CheckOptions options;
    options.allKeys = allKeys;
    options.location = location;
    // The expected side: the check of the value already read, with the same options as the direct
    // call, location included, because describe() writes the location into each record.
    const Outcome parsed = run([&](CheckReport& report, Json::Value& out) {
      out = params;
      return ParameterChecker::check(params, rules, report, options);
    });
    const Outcome direct = run([&](CheckReport& report, Json::Value& out) {
      return fromText(report, out, options);
    });
    expectSame(direct, parsed, label + (allKeys ? " allKeys" : ""));
    // The accepted value is judged only on a pass. When no key names are asked for, it has to
    // equal the whole value the reader built, undeclared members included.
    if (direct.verdict) {
      EXPECT_EQ(direct.accepted, params) << label;
    }
  }
  // The short forms take no report, so records and problem are empty on both sides, and this pair
  // compares the verdict and the logged lines alone.
  const Outcome plain = run([&](CheckReport&, Json::Value&) {
    return ParameterChecker::check(params, rules);
  });
  const Outcome verdict =
      run([&](CheckReport&, Json::Value&) { return fromText(); });
  expectSame(verdict, plain, label + " plain");
}

// The body through every entry point, beside parseBody and the check.
void expectSameBody(const RuleSet& rules, const std::string& body,
                    const std::string& label, Tally* tally = nullptr) {
  // Reads the text first to get the value to compare with. parseBody must succeed before
  // isObject() is asked; the || keeps that order.
  Json::Value params;
  std::string error;
  if (!ParameterInput::parseBody(body, params, error) || !params.isObject()) {
    if (tally != nullptr) {
      ++tally->unread;
    }
    return;  // the refusals are judged by their own tests
  }
  // One extra check, made just to sort the text into passed or failed. It is told not to write to
  // syslog and uses a report of its own, so it takes no part in the comparison.
  if (tally != nullptr) {
    CheckReport quiet;
    const bool passes =
        ParameterChecker::check(params, rules, quiet,
                                CheckOptions(/*allKeysToo=*/false,
                                             /*syslogToo=*/false));
    (passes ? tally->passed : tally->failed)++;
  }
  // The pack is either empty or report, accepted value and options, so this one lambda reaches
  // both the verdict-only overload of checkBody and the one that fills everything.
  expectSameAsParsed(rules, params, "", label, [&](auto&... rest) {
    return paramcheck::checkBody(body, rules, rest...);
  });
}

// The query counterpart of expectSameBody. A query that parseQuery refuses is passed over, since
// there is no value to compare with; the location "query" is given to the parsed side so that its
// records can match those of checkQuery.
void expectSameQuery(const RuleSet& rules, const std::string& query,
                     const std::string& label) {
  Json::Value params;
  std::string error;
  if (!ParameterInput::parseQuery(query, params, error)) {
    return;
  }
  expectSameAsParsed(rules, params, "query", label, [&](auto&... rest) {
    return paramcheck::checkQuery(query, rules, rest...);
  });
}

// Small edits of a text, some of which keep it JSON: each byte class
// changed, a member dropped or doubled, a number made a string.
std::vector<std::string> mutations(const std::string& text,
                                   std::mt19937& random) {
  std::vector<std::string> out;
  const char* const swaps[] = {"0",      "-1",
                               "\"\"",   "\"x\"",
                               "[]",     "{}",
                               "null",   "true",
                               "1.5",    "4294967296",
                               "\"12\"", "[1,\"a\"]",
                               "1e400",  "18446744073709551616"};
  // Twelve copies, each with one edit tried on the original text, so edits do not pile up. An
  // empty text gives no copies, which also keeps the modulo below from dividing by zero.
  for (int i = 0; i < 12 && !text.empty(); ++i) {
    std::string copy = text;
    const std::size_t at = random() % copy.size();
    switch (random() % 4) {
      case 0: {  // a value replaced after a colon
        // Looks from a random position onwards, so a later member can be hit as well as the first.
        // The colon may lie inside a string; the result is then just another odd text. With no
        // colon left, the copy goes out unchanged.
        const std::size_t colon = copy.find(':', at);
        if (colon == std::string::npos) {
          break;
        }
        // Walks `end` to the comma or closing bracket that ends the value, skipping those inside
        // nested brackets. In {"a": [1,2],"b":3} the colon is at 4, the comma at 8 is passed at
        // depth 1, and `end` stops at the comma at 11, so the six characters from 5 to 10 are
        // replaced.
        std::size_t end = colon + 1;
        int depth = 0;
        while (end < copy.size()) {
          const char c = copy[end];
          if (c == '[' || c == '{') {
            ++depth;
          } else if (c == ']' || c == '}') {
            // A closing bracket at depth 0 belongs to the container around the value. This break
            // leaves the while loop, not the switch.
            if (depth == 0) {
              break;
            }
            --depth;
          } else if (c == ',' && depth == 0) {
            break;
          } else if (c == '"') {
            // Jumps over a string so that commas and brackets in it are not taken for structure. A
            // backslash skips the character after it, so an escaped quote does not end the string.
            // The ++end after the branches steps past the closing quote.
            for (++end; end < copy.size() && copy[end] != '"'; ++end) {
              if (copy[end] == '\\') {
                ++end;
              }
            }
          }
          ++end;
        }
        // On a string that is never closed, `end` can lie beyond the text. That is harmless here:
        // replace() cuts the count to what is left, and colon + 1 is at most the size.
        copy.replace(colon + 1, end - colon - 1,
                     swaps[random() % std::size(swaps)]);
        break;
      }
      case 1:  // one byte dropped
        copy.erase(at, 1);
        break;
      case 2: {  // the first member given again at the end
        // Takes the text between the first brace and the first comma: {"a":1,"b":2} becomes
        // {"a":1,"b":2,"a":1}, a repeated name. When the first value holds a comma itself, the
        // piece is cut short, as {"a":[1,2]} becomes {"a":[1,2],"a":[1}, which is no longer JSON.
        // A text with no comma stays as it is.
        const std::size_t open = copy.find('{');
        const std::size_t comma = copy.find(',', open);
        const std::size_t close = copy.rfind('}');
        if (open != std::string::npos && comma != std::string::npos &&
            close != std::string::npos && comma < close) {
          copy.insert(close, "," + copy.substr(open + 1, comma - open - 1));
        }
        break;
      }
      default:  // a digit made a letter
        if (copy[at] >= '0' && copy[at] <= '9') {
          copy[at] = 'a';
        }
        break;
    }
    // Pushed even when the edit found nothing to change, so the caller may see the original text
    // again.
    out.push_back(copy);
  }
  return out;
}

TEST(FromTextTest, FuzzCorpusGivesWhatParseAndCheckGive) {
  const std::filesystem::path dir = PARAMETERCHECKER_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) {
    GTEST_SKIP() << "no corpus at " << dir;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // directory_iterator gives no fixed order, and all files draw from one random generator. Sorting
  // makes each file get the same mutations on every run over the same corpus.
  std::sort(files.begin(), files.end());
  std::mt19937 random(7);
  std::size_t judged = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    // A seed is a rule set, a NUL byte, then the body. Without a NUL, `nul` is npos: substr(0,
    // npos) takes the whole input as rules, and the body becomes an empty object.
    const std::size_t nul = input.find('\0');
    // Not asserted to be ok: a seed whose rules do not parse is compared too, and both paths must
    // then refuse alike.
    const RuleSet rules = RuleSet::parse(input.substr(0, nul));
    const std::string body =
        nul == std::string::npos ? "{}" : input.substr(nul + 1);
    expectSameBody(rules, body, file.filename().string());
    for (const std::string& mutated : mutations(body, random)) {
      expectSameBody(rules, mutated, file.filename().string() + " mutated");
    }
    ++judged;
  }
  EXPECT_TRUE(files.empty() || judged > 0);
}

// Key rules over every code and member, drawn at random into rule sets,
// with values drawn for each key (some of them wrong).
const char* const kKeyRules[] = {
    R"({"type": 1, "necessary": true})",
    R"({"type": 1, "minimum": -5, "maximum": 10, "multipleOf": 5})",
    R"({"type": 2, "exclusiveMaximum": 100})",
    R"({"type": 3, "minimum": 0.5, "exclusiveMaximum": 99.5})",
    R"({"type": 3, "numeral": true, "multipleOf": 0.01, "maximum": 1000})",
    R"({"type": 3, "enum": [1, 2.5, 1e3]})",
    R"({"type": 4, "minLength": 2, "maxLength": 5})",
    R"({"type": 4, "pattern": "^[a-z]+$", "message": "{key} must be lowercase"})",
    R"({"type": 4, "enum": ["a", "b", "c"], "necessary": true})",
    R"({"type": 4, "format": "date"})",
    R"({"type": 4, "format": "email", "nullable": true})",
    R"({"type": 5})",
    R"({"type": 6, "minItems": 1, "maxItems": 3})",
    R"({"type": 7, "field": {"a": {"type": 1, "necessary": true},
                             "b": {"type": 4}}, "additionalProperties": false})",
    R"({"type": 7, "field": {"x": {"type": 3}}, "minProperties": 1})",
    R"({"type": 8, "uniqueItems": true, "maxLength": 3})",
    R"({"type": 9, "enum": ["x", "y"]})",
    R"({"type": 10, "minimum": 0, "uniqueItems": true})",
    R"({"type": 11, "maximum": 7})",
    R"({"type": 12, "field": {"id": {"type": 15, "necessary": true}}})",
    R"({"type": 13, "field": {"q": {"type": 2}}, "maxItems": 2})",
    R"({"type": 15, "minimum": 10, "enum": ["10", 20, "0030"]})",
    R"({"type": 15, "nullable": true, "default": 3})",
    R"({"ref": "amount"})",
    R"({"ref": "amount", "maximum": 50})",
};
// Pasted into the body as they stand, so each entry must be a complete JSON value, with its own
// quotes if it is a string. Near pairs are meant to fall on different sides of a rule: 29 February
// exists in 2024 but not in 2023, and 4294967296 is one more than 32 unsigned bits hold.
const char* const kValues[] = {
    "0",
    "1",
    "5",
    "-7",
    "10",
    "12.5",
    "1e2",
    "2.5",
    "1000",
    "100",
    "4294967296",
    "-0.0",
    "\"\"",
    "\"a\"",
    "\"abc\"",
    "\"ABC\"",
    "\"toolong\"",
    "\"12\"",
    "\"0030\"",
    "\"x\"",
    "\"2024-02-29\"",
    "\"2023-02-29\"",
    "\"a@b.org\"",
    "\"19.99\"",
    "\"1e3\"",
    "\"0x10\"",
    "true",
    "false",
    "\"true\"",
    "null",
    "[]",
    "[1]",
    "[1,1]",
    "[\"x\",\"y\",\"x\"]",
    "[\"x\",2]",
    "[1,2,3,4]",
    "{}",
    "{\"a\":1}",
    "{\"a\":\"1\",\"b\":\"s\"}",
    "{\"a\":1,\"c\":2}",
    "[{\"id\":\"7\"}]",
    "[{\"id\":7},{\"q\":-1}]",
    "{\"x\":\"1\"}",
    "[{\"q\":1},{\"q\":2},{\"q\":3}]",
    "\"\\u00e9t\\u00e9\"",
};

// Builds a rule set of one to six keys named k, l, m and so on, and leaves their names in `names`
// for generatedBody. Whatever `names` held before is dropped.
std::string generatedRules(std::mt19937& random,
                           std::vector<std::string>& names) {
  std::ostringstream out;
  // The definition is written every time, because any key may draw one of the rules that refer to
  // "amount".
  out << R"({"definitions": {"amount": {"type": 3, "minimum": 0}}, "field": {)";
  const int keys = 1 + static_cast<int>(random() % 6);
  names.clear();
  for (int i = 0; i < keys; ++i) {
    const std::string name = std::string(1, static_cast<char>('k' + i));
    names.push_back(name);
    out << (i > 0 ? "," : "") << '"' << name
        << "\": " << kKeyRules[random() % std::size(kKeyRules)];
  }
  out << "}";
  // Adds at most one rule over the whole object; two of the six draws add none. The clauses name
  // k, l and m even if fewer keys were made, so with one key "has_one" speaks of an undeclared l.
  // The caller asserts that such a set still parses as ok.
  switch (random() % 6) {
    case 0:
      out << R"(, "has_one": [["k", "l"]])";
      break;
    case 1:
      out << R"(, "additionalProperties": false)";
      break;
    case 2:
      out << R"(, "at_most_one": [["k", "l", "m"]], "maxProperties": 3)";
      break;
    case 3:
      out << R"(, "dependentRequired": {"k": ["l"]}, "minProperties": 1)";
      break;
    default:
      break;
  }
  out << "}";
  return out.str();
}

std::string generatedBody(std::mt19937& random,
                          const std::vector<std::string>& names) {
  std::ostringstream out;
  out << "{";
  // Tracks whether a comma is due. The position in `names` would not do, as the first names may be
  // left out.
  bool first = true;
  for (const std::string& name : names) {
    if (random() % 4 == 0) {
      continue;  // absent
    }
    out << (first ? "" : ",") << '"' << name
        << "\": " << kValues[random() % std::size(kValues)];
    first = false;
  }
  // A name that is never among the declared ones, which are single letters. It gives
  // "additionalProperties": false something to refuse, and it counts towards the limits on the
  // number of properties.
  if (random() % 3 == 0) {
    out << (first ? "" : ",") << R"("extra": 1)";
  }
  out << "}";
  return out.str();
}

TEST(FromTextTest, GeneratedRuleSetsGiveWhatParseAndCheckGive) {
  // A fixed seed, so a failure comes back on the next run. Adding an entry to the rule or value
  // tables, or another draw, shifts everything generated after it and so the totals checked at the
  // end.
  std::mt19937 random(2027);
  std::vector<std::string> names;
  Tally tally;
  for (int i = 0; i < 600; ++i) {
    const std::string ruleText = generatedRules(random, names);
    const RuleSet rules = RuleSet::parse(ruleText);
    ASSERT_TRUE(rules.ok()) << ruleText;
    for (int j = 0; j < 6; ++j) {
      const std::string body = generatedBody(random, names);
      expectSameBody(rules, body, ruleText + " " + body, &tally);
      // Only the first body of each rule set is mutated. That makes 600 * 6 = 3600 generated
      // bodies and 600 * 12 = 7200 mutated ones.
      if (j == 0) {
        for (const std::string& mutated : mutations(body, random)) {
          expectSameBody(rules, mutated, ruleText + " " + mutated, &tally);
        }
      }
    }
  }
  EXPECT_GT(tally.passed, 300);
  EXPECT_GT(tally.failed, 300);
  EXPECT_GT(tally.unread, 100);
  std::printf("generated texts: %d passed, %d refused, %d not read\n",
              tally.passed, tally.failed, tally.unread);
}

TEST(FromTextTest, QueriesGiveWhatParseAndCheckGive) {
  const RuleSet rules = RuleSet::parse(R"({"field": {
      "q":     {"type": 4, "minLength": 1, "necessary": true},
      "page":  {"type": 15, "minimum": 1},
      "size":  {"type": 15, "maximum": 100, "enum": ["10", "50", "100"]},
      "sort":  {"type": 9, "enum": ["date", "price"]},
      "tag":   {"type": 8, "maxItems": 3, "uniqueItems": true},
      "price": {"type": 3, "numeral": true, "minimum": 0},
      "on":    {"type": 5},
      "day":   {"type": 4, "format": "date"}},
    "has_one": [["q", "tag"]],
    "at_most_one": [["page", "day"]]})");
  // A closed set beside the open one: undeclared names are refused here, so most of the queries
  // below, which were written for the first set, exercise that refusal.
  const RuleSet closed = RuleSet::parse(
      R"({"field": {"a": {"type": 4}, "b": {"type": 8}},
          "additionalProperties": false, "maxProperties": 2})");
  ASSERT_TRUE(rules.ok());
  ASSERT_TRUE(closed.ok());
  // Apart from values that keep or break a rule, these cover the shapes of a query: repeated
  // names, percent escapes, a plus sign, empty pieces between ampersands, an empty name, a name
  // without an equals sign, and nothing at all.
  const std::vector<std::string> queries = {
      "q=shoes&page=2&size=50&sort=date&tag=a&tag=b&price=19.99&on=true",
      "q=shoes&page=0",
      "q=&page=x",
      "tag=a&tag=a",
      "tag=a&tag=b&tag=c&tag=d",
      "q=a&sort=date&sort=price",
      "q=a&price=1e3&day=2024-02-29",
      "q=a&price=abc&day=2023-13-01&page=3",
      "q=a&on=yes&size=7",
      "",
      "page=1&day=2024-01-01",
      "q=%C3%A9t%C3%A9&tag=%E2%82%AC",
      "q=a+b&&&",
      "a=1&b=2&b=3",
      "a=1&c=2",
      "a=1&b=2&z=3&y=4",
      "=x&q=a",
      "q",
  };
  for (const std::string& query : queries) {
    expectSameQuery(rules, query, query);
    expectSameQuery(closed, query, "closed " + query);
  }
  // Only the names asked for are handed back, each as parseQuery gives it.
  const std::string query = "q=a&tag=x&tag=y&page=2";
  CheckReport report;
  Json::Value accepted;
  EXPECT_TRUE(paramcheck::checkQuery(
      query, rules, report, accepted,
      std::vector<std::string_view>{"tag", "page", "absent"}));
  Json::Value whole;
  std::string error;
  ASSERT_TRUE(ParameterInput::parseQuery(query, whole, error));
  // Holds no member for "absent". Had the call handed back a null under that name, the two objects
  // would differ.
  Json::Value only(Json::objectValue);
  only["tag"] = whole["tag"];
  only["page"] = whole["page"];
  EXPECT_EQ(accepted, only);
}

TEST(FromTextTest, TextTheReaderRefusesIsOneRecordWithTheReadersWords) {
  const RuleSet rules =
      RuleSet::parse(R"({"field": {"id": {"type": 1, "necessary": true}}})");
  struct Case {
    std::string body;
    BodyLimits limits;
  };
  // Each of these limits is small enough to refuse a text that is otherwise good JSON. With a
  // depth of 2, {"a": [[1]]} is too deep, as its inner array is the third level; with 8 bytes,
  // {"id": 12345} is too long at 13.
  BodyLimits shallow;
  shallow.maxDepth = 2;
  BodyLimits few;
  few.maxValues = 3;
  BodyLimits small;
  small.maxBytes = 8;
  const std::vector<Case> cases = {
      {"", {}},
      {"{\"id\": 1,}", {}},
      {"{\"id\": 1, \"id\": 2}", {}},
      {"{\"id\": \"\x01\"}", {}},
      {"{\"id\": \"\xff\"}", {}},
      {"{\"id\": 01}", {}},
      {"{\"id\": 1} x", {}},
      {"{\"a\": [[1]], \"id\": 1}", shallow},
      {"{\"a\": [1, 2, 3], \"id\": 1}", few},
      {"{\"id\": 12345}", small},
      // The first refusal met, as the reader meets it: the repeat comes
      // after the deep array here, and before it in the next.
      {"{\"a\": [[[1]]], \"a\": 1}", shallow},
      {"{\"a\": 1, \"a\": [[[1]]]}", shallow},
  };
  for (const Case& c : cases) {
    Json::Value params;
    std::string error;
    // The reader is called first, under the same limits, because its error text is what the
    // record, its "reason" and the log line are compared with below.
    ASSERT_FALSE(ParameterInput::parseBody(c.body, params, error, c.limits))
        << c.body;
    LogCapture capture;
    CheckReport report;
    EXPECT_FALSE(
        paramcheck::checkBody(c.body, rules, report, CheckOptions(), c.limits));
    ASSERT_EQ(report.failures.size(), 1U) << c.body;
    const CheckFailure& failure = report.failures[0];
    EXPECT_EQ(failure.code, FailureCode::NotJson);
    EXPECT_STREQ(failure.codeName(), "not_json");
    EXPECT_EQ(failure.pointer, "");
    EXPECT_EQ(failure.message, error) << c.body;
    EXPECT_EQ(failure.params()["reason"].asString(), error);
    EXPECT_FALSE(report.serverFault());
    const std::vector<std::string> lines = capture.take();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "body is not JSON. " + error);
    // The verdict alone logs the same line.
    EXPECT_FALSE(paramcheck::checkBody(c.body, rules, c.limits));
    // take() must also have emptied the capture the first time, so this sees the second call's
    // line alone.
    EXPECT_EQ(capture.take(), lines);
  }
}

TEST(FromTextTest, ABodyThatIsNotAnObjectIsOneRecord) {
  const RuleSet rules =
      RuleSet::parse(R"({"field": {"id": {"type": 1, "necessary": true}}})");
  const auto german = paramcheck::Catalogue::load(PARAMETERCHECKER_SOURCE_DIR
                                                  "/messages/de.json");
  ASSERT_TRUE(german.ok());
  const struct {
    const char* body;
    const char* found;
  } cases[] = {{"[1, 2]", "array"},
               {"\"id\"", "string"},
               {"7", "number"},
               {"true", "boolean"},
               {"null", "null"}};
  for (const auto& c : cases) {
    LogCapture capture;
    CheckReport report;
    // Starts as 7 rather than null, so that a call which cleared or overwrote it on failure would
    // show.
    Json::Value accepted(7);
    EXPECT_FALSE(paramcheck::checkBody(c.body, rules, report, accepted));
    EXPECT_EQ(accepted, Json::Value(7)) << "untouched on a failure";
    ASSERT_EQ(report.failures.size(), 1U) << c.body;
    EXPECT_EQ(report.failures[0].code, FailureCode::NotAnObject);
    EXPECT_EQ(report.failures[0].pointer, "");
    EXPECT_EQ(report.failures[0].params()["found"].asString(), c.found);
    EXPECT_EQ(report.failures[0].message,
              std::string("the body must be a JSON object, not ") +
                  (std::string(c.found) == "null"     ? "null"
                   : std::string(c.found) == "array"  ? "an array"
                   : std::string(c.found) == "string" ? "a string"
                   : std::string(c.found) == "number" ? "a number"
                                                      : "a boolean"))
        << c.body;
    // Renders the same failure again through the German catalogue, showing that the text can be
    // made from the record after the check is over.
    const Json::Value problem = report.problem(400, german);
    EXPECT_NE(problem["errors"][0]["detail"].asString().find("JSON-Objekt"),
              std::string::npos);
    // One line for the whole case: neither rendering the problem nor reading the parameters may
    // log another.
    ASSERT_EQ(capture.take().size(), 1U);
  }
}

TEST(FromTextTest, AQueryTheReaderRefusesIsOneRecord) {
  const RuleSet rules = RuleSet::parse(R"({"field": {"q": {"type": 4}}})");
  // An escape that is not hexadecimal, an escape that yields half of a two-byte UTF-8 character,
  // and three parameters where the limit passed below is 2. The first two hold one parameter each,
  // so the limit is not what refuses them.
  for (const std::string query : {"q=%zz", "q=%C3", "a=1&b=2&c=3"}) {
    Json::Value params;
    std::string error;
    ASSERT_FALSE(ParameterInput::parseQuery(query, params, error, 2));
    LogCapture capture;
    CheckReport report;
    EXPECT_FALSE(
        paramcheck::checkQuery(query, rules, report, CheckOptions(), 2));
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_EQ(report.failures[0].code, FailureCode::BadQuery);
    EXPECT_STREQ(report.failures[0].codeName(), "bad_query");
    EXPECT_EQ(report.failures[0].message, error);
    EXPECT_EQ(capture.take(),
              std::vector<std::string>{"query is not readable. " + error});
  }
}

TEST(FromTextTest, ABrokenRuleSetRefusesEveryTextThatReads) {
  const RuleSet broken = RuleSet::parse(R"({"field": {"a": {"type": 99}}})");
  ASSERT_FALSE(broken.ok());
  LogCapture capture;
  CheckReport report;
  // The text is fine and the rules are not, so the record is BadRule and counts as the server's
  // fault.
  EXPECT_FALSE(paramcheck::checkBody("{}", broken, report));
  ASSERT_EQ(report.failures.size(), 1U);
  EXPECT_EQ(report.failures[0].code, FailureCode::BadRule);
  EXPECT_TRUE(report.serverFault());
  EXPECT_FALSE(paramcheck::checkQuery("a=1", broken));
  EXPECT_EQ(capture.take().size(), 2U);
  // Text that does not read is the client's fault first.
  EXPECT_FALSE(paramcheck::checkBody("{", broken, report));
  // The report still held the BadRule record from before. Finding NotJson at index 0 shows that a
  // new call replaces old records instead of adding to them.
  EXPECT_EQ(report.failures[0].code, FailureCode::NotJson);
  capture.take();
}

TEST(FromTextTest, APassingBodyHandsBackTheKeysAskedFor) {
  const RuleSet rules = RuleSet::parse(
      R"({"field": {"id": {"type": 1}, "tags": {"type": 8},
                    "filter": {"type": 7}}})");
  const std::string body =
      R"({"id": 9223372036854775807, "tags": ["a", "b"], "filter": {"x": [1.5, null]},
          "other": 18446744073709551615, "big": 123456789012345678901234567890})";
  Json::Value whole;
  std::string error;
  // Shows that the reader takes this text, huge numbers included, so the refusal below comes from
  // the rule on id: 9223372036854775807 is 2^63 - 1, too large for its type.
  ASSERT_TRUE(ParameterInput::parseBody(body, whole, error));
  // id is not an int: the check fails, and nothing is handed back.
  LogCapture capture;
  CheckReport report;
  Json::Value accepted;
  EXPECT_FALSE(paramcheck::checkBody(body, rules, report, accepted));
  EXPECT_TRUE(accepted.isNull());

  // Here id is good, but 1e400 is beyond what a double can hold, and the reader refuses the text
  // although no rule mentions "big".
  const std::string good =
      R"({"id": 3, "tags": ["a"], "filter": {"x": [1.5, null]},
                               "other": 18446744073709551615, "big": 1e400})";
  EXPECT_FALSE(paramcheck::checkBody(good, rules, report, accepted));
  EXPECT_EQ(report.failures[0].code, FailureCode::NotJson);
  EXPECT_EQ(capture.take().size(), 2U);

  const std::string ok =
      R"({"id": 3, "tags": ["a"], "filter": {"x": [1.5, null]},
                             "other": 18446744073709551615, "e": "\u00e9"})";
  ASSERT_TRUE(ParameterInput::parseBody(ok, whole, error));
  EXPECT_TRUE(paramcheck::checkBody(ok, rules, accepted));
  EXPECT_EQ(accepted, whole);
  // 18446744073709551615 is 2^64 - 1. It fits no signed 64-bit integer, and as a double it would
  // round to 2^64, so this shows that the value was kept as an unsigned integer.
  EXPECT_TRUE(accepted["other"].isUInt64());
  // The report comes from the failed calls above and must be empty after this pass. "e" is in no
  // rule, yet it is handed back because it was asked for.
  EXPECT_TRUE(paramcheck::checkBody(
      ok, rules, report, accepted,
      std::vector<std::string_view>{"tags", "e", "absent"}));
  EXPECT_TRUE(report.failures.empty());
  Json::Value only(Json::objectValue);
  only["tags"] = whole["tags"];
  only["e"] = whole["e"];
  EXPECT_EQ(accepted, only);
}

TEST(FromTextTest, ThreadsSharingARuleSetEachGetTheirOwnVerdicts) {
  const RuleSet rules = RuleSet::parse(
      R"({"field": {"id": {"type": 10, "necessary": true},
                    "name": {"type": 4, "minLength": 2},
                    "filter": {"type": 7, "field": {"since": {"type": 1}}}},
          "has_one": [["id", "name"]]})");
  const std::string pass =
      R"({"id": [1, 2], "name": "Ada", "filter": {"since": 3}})";
  const std::string fail = R"({"id": "x", "name": "A"})";
  const std::string query = "id=1&name=Ada";
  // The threads share this counter and the constant rule set and texts; report, options and
  // accepted value are made anew inside each round. The counter is atomic as several threads may
  // raise it at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value, since the loop goes on changing it while the threads run. The rest
    // is captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        CheckReport report;
        CheckOptions options;
        options.syslog = false;
        // Mixes the modes: at the same round, neighbouring threads use opposite settings, so a
        // mode leaking through the shared rule set could show in the record counts.
        options.allKeys = (i + t) % 2 == 0;
        Json::Value accepted;
        if (!paramcheck::checkBody(pass, rules, report, accepted, options) ||
            !accepted.isObject()) {
          ++wrong;
        }
        // This body breaks two rules: id is a string where a list is wanted, and "A" is shorter
        // than 2. That gives two records with allKeys and one without.
        if (paramcheck::checkBody(fail, rules, report, options) ||
            report.failures.size() != (options.allKeys ? 2U : 1U)) {
          ++wrong;
        }
        if (paramcheck::checkQuery(query, rules, report, options)) {
          ++wrong;  // id=1 is a string in a query: code 10 refuses it
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    // Every thread must be joined before `wrong` is read and before the vector goes away;
    // destroying a thread that is still joinable ends the program.
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
