// RuleSet: strict reading with positions, the empty and the broken rule set,
// sharing, and a differential test: every check against a prepared rule set
// gives what the same check against its JSON gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <parameterchecker.h>
#include <parameterchecker/ruleset.h>
#include <syslog.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using testing::HasSubstr;
using testing_support::json;
using testing_support::LogCapture;
using testing_support::RecordingSource;

// Rule sets are built here from text, from a file or from a Json::Value, and judged by ok(),
// json() and the findings they leave. The reading tests turn a finding's offset into a line and
// column with RuleSet::position and compare values with JsonCpp's own reader. The checking tests
// pass the rule set to ParameterChecker::check while LogCapture holds what goes to syslog. In the
// differential test a Generator makes rules and parameters, runCheck makes the same call with the
// prepared and the raw rules, and expectSame compares the two Outcomes. The generator carries its
// random state along, so one extra draw changes every input after it.
bool isError(const RuleSetFinding& finding) {
  return finding.severity == RuleSetFinding::Severity::Error;
}

// ---------------------------------------------------------------------------
// Reading.

struct Refusal {
  std::string label;
  std::string text;
  std::size_t line;
  // Line and column count from 1, so the first byte of a text is at 1, 1.
  std::size_t column;
  // The place in the value that was being read: empty at the top level, a member name such as
  // field inside an object, and a name with an index inside an array. A comma after the first
  // group of has_one gives has_one[1], the element that should have followed.
  std::string path;
  std::string message;  // a part of the finding's message
};

TEST(RuleSetParse, RefusesWhatStrictJsonDoesNotAllowAtItsPosition) {
  // Bracket 257 is the first beyond the limit of 256, so the expected column is 257 although the
  // text goes on to 300 levels.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  std::string deepPath;
  // A reported path stops after 16 steps and ends in three dots, which keeps the finding short
  // however deep the text is.
  for (int i = 0; i < 16; ++i) {
    deepPath += "[0]";
  }
  deepPath += "...";
  // Positions follow a pattern. A fault inside a string is reported at the offending byte or at
  // the backslash of its escape, an unclosed string at its opening quote, and a bad number at its
  // first character. In the lone low surrogate row the x is at column 8 and the escape at column
  // 9.
  const std::vector<Refusal> refusals = {
      {"comment after", "{\"field\": {}} // the orders", 1, 15, "",
       "a comment"},
      {"comment before", "/* rules */ {}", 1, 1, "", "found a comment"},
      {"comment inside", "{\"field\": {\n  /* id */\n}}", 2, 3, "field",
       "found a comment"},
      {"line comment in object", "{\"field\": {} // x\n}", 1, 14, "",
       "found a comment"},
      {"trailing comma", "{\"field\": {\"a\": {\"type\": 1},}}", 1, 29, "field",
       "no trailing commas"},
      {"trailing comma in array", "{\"has_one\": [[\"a\"],]}", 1, 20,
       "has_one[1]", "no trailing commas"},
      {"trailing text", "{} {}", 1, 4, "", "text after the end"},
      {"empty", "", 1, 1, "", "empty"},
      {"only white space", " \n ", 2, 2, "", "empty"},
      {"byte-order mark", "\xEF\xBB\xBF{}", 1, 1, "", "byte-order mark"},
      {"single quotes", "{\"field\": 'x'}", 1, 11, "field", "expected a value"},
      {"bare name", "{field: {}}", 1, 2, "", "member name in double quotes"},
      {"missing colon", "{\"field\" {}}", 1, 10, "field", "expected ':'"},
      {"missing comma", "{\"a\": 1\n \"b\": 2}", 2, 2, "",
       "expected ',' or '}'"},
      {"unclosed", "{\"field\": {", 1, 12, "field", "member name"},
      {"unclosed string", "{\"fi", 1, 2, "", "closing"},
      {"leading zero", "{\"a\": 01}", 1, 7, "a", "leading zero"},
      {"bare minus", "{\"a\": -}", 1, 7, "a", "without digits"},
      {"word", "{\"a\": nul}", 1, 7, "a", "expected a value"},
      {"NaN", "{\"a\": NaN}", 1, 7, "a", "expected a value"},
      {"raw tab in a string", "{\"a\": \"x\ty\"}", 1, 9, "a", "control byte"},
      {"bad escape", "{\"a\": \"\\x41\"}", 1, 8, "a", "escape"},
      {"short \\u", "{\"a\": \"\\u12\"}", 1, 8, "a", "four hex digits"},
      {"stray byte", "{\"a\": \"\x80\"}", 1, 8, "a", "not UTF-8"},
      {"overlong", "{\"a\": \"\xC0\xAF\"}", 1, 8, "a", "not UTF-8"},
      {"encoded surrogate", "{\"a\": \"\xED\xA0\x80\"}", 1, 8, "a",
       "not UTF-8"},
      {"above U+10FFFF", "{\"a\": \"\xF4\x90\x80\x80\"}", 1, 8, "a",
       "not UTF-8"},
      {"truncated sequence", "{\"a\": \"\xE2\x82\"}", 1, 8, "a", "not UTF-8"},
      {"bad UTF-8 in a name", "{\"field\": {\"\xFF\": {}}}", 1, 13, "field",
       "not UTF-8"},
      {"lone high surrogate", "{\"a\": \"\\ud800\"}", 1, 8, "a", "surrogate"},
      {"lone low surrogate", "{\"a\": \"x\\udc00\"}", 1, 9, "a", "surrogate"},
      {"reversed pair", "{\"a\": \"\\udc00\\ud800\"}", 1, 8, "a", "surrogate"},
      {"number beyond a double", "{\"a\": -1e400}", 1, 7, "a",
       "beyond the range"},
      {"nested too deep", deep, 1, 257, deepPath, "nested deeper than 256"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    std::vector<RuleSetFinding> findings;
    const RuleSet rules = RuleSet::parse(refusal.text, &findings);
    EXPECT_FALSE(rules.ok());
    // Text that is not strict JSON leaves a null value, unlike text that parses but fails the
    // lint, whose value stays readable.
    EXPECT_TRUE(rules.json().isNull());
    // Reading stops at the first syntax error, so there is one finding. The assertion has to end
    // the test on a mismatch because the next lines index findings[0].
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_TRUE(isError(findings[0]));
    EXPECT_EQ(findings[0].path, refusal.path);
    EXPECT_THAT(findings[0].message, HasSubstr(refusal.message));
    const RuleSet::Position at =
        RuleSet::position(refusal.text, findings[0].offset);
    EXPECT_EQ(at.line, refusal.line);
    EXPECT_EQ(at.column, refusal.column);
  }
}

TEST(RuleSetParse, TakesWhatStrictJsonAllows) {
  // The last text nests 255 arrays, just inside the limit of 256. Some of these texts are no
  // usable rule sets, an array at the top for one; they are here for their syntax.
  const std::vector<std::string> texts = {
      "{}",
      " \t\r\n{\"field\": {}}\n",
      "{\"field\": {\"caf\xC3\xA9\": {\"type\": 4},"
      " \"\xF0\x9F\x98\x80\": {\"type\": 4}, \"\\u00e9\\ud83d\\ude00\": "
      "{\"type\": 4}, \"a\\u0000b\": {\"type\": 1}}}",
      "{\"field\": {\"n\": {\"type\": 3, \"description\": [-0, 1.5e-3, 2E+9,"
      " 1e-400, true, false, null, \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]}}}",
      std::string(255, '[') + std::string(255, ']'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    std::vector<RuleSetFinding> findings;
    const RuleSet rules = RuleSet::parse(text, &findings);
    // Lint findings are tolerated in this loop, so ok() is not checked. What must not appear is a
    // message that calls the text invalid JSON.
    for (const RuleSetFinding& finding : findings) {
      EXPECT_THAT(finding.message, testing::Not(HasSubstr("not valid JSON")));
    }
    EXPECT_FALSE(rules.json().isNull());
  }
  // Escapes decode as JsonCpp decodes them.
  const RuleSet rules = RuleSet::parse(texts[2]);
  EXPECT_TRUE(rules.ok());
  EXPECT_TRUE(rules.json()["field"].isMember("\xC3\xA9\xF0\x9F\x98\x80"));
  // The explicit length of 3 keeps the zero byte in the name; built from the literal alone, the
  // string would end after the a.
  EXPECT_TRUE(rules.json()["field"].isMember(std::string("a\0b", 3)));
}

// The lint's offsets and the checker's reading depend on every detail of
// the value: kinds of numbers, decoded strings, member order, offsets.
void expectSameValue(const Json::Value& mine, const Json::Value& theirs,
                     const std::string& where) {
  SCOPED_TRACE(where);
  // A fatal assertion in a helper returns from the helper alone. That is enough here: values of
  // different kinds are not taken apart further, while the caller goes on with the next member.
  ASSERT_EQ(mine.type(), theirs.type());
  // Start and limit are compared at every level of the recursion, so a container whose end is
  // misplaced shows up even when all its members agree.
  EXPECT_EQ(mine.getOffsetStart(), theirs.getOffsetStart());
  EXPECT_EQ(mine.getOffsetLimit(), theirs.getOffsetLimit());
  if (mine.isObject()) {
    // JsonCpp keeps members sorted by name, so equal lists mean equal sets of names. It must hold
    // before the loop, which looks up each name in both values.
    ASSERT_EQ(mine.getMemberNames(), theirs.getMemberNames());
    for (const std::string& name : mine.getMemberNames()) {
      expectSameValue(mine[name], theirs[name], where + "/" + name);
    }
  } else if (mine.isArray()) {
    ASSERT_EQ(mine.size(), theirs.size());
    for (Json::ArrayIndex i = 0; i < mine.size(); ++i) {
      expectSameValue(mine[i], theirs[i], where + "/" + std::to_string(i));
    }
  } else if (mine.isDouble() && !mine.isIntegral()) {
    EXPECT_EQ(std::signbit(mine.asDouble()), std::signbit(theirs.asDouble()));
    EXPECT_EQ(mine.asDouble(), theirs.asDouble());
  } else {
    EXPECT_EQ(mine, theirs);
  }
}

// The value JsonCpp's CharReader reads from a strict text.
Json::Value charReaderValue(const std::string& text) {
  Json::CharReaderBuilder builder;
  // Strict mode has to be set on the settings before the reader is made, since the builder hands
  // them to the reader it creates.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // newCharReader() returns a raw pointer that the caller owns.
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  // A non-fatal check, because the fatal form needs a function that returns void. After a failure
  // the comparison that follows fails too, and the reader's errors are printed here.
  EXPECT_TRUE(
      reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors;
  return value;
}

TEST(RuleSetParse, ReadsTheValueJsonCppsReaderReadsOffsetsIncluded) {
  // The texts vary what could shift an offset or change a kind: line breaks and tabs between
  // tokens, integers on both sides of the 32-bit and 64-bit limits, escapes that are longer than
  // what they decode to, and an empty name beside one holding a zero byte.
  const std::vector<std::string> texts = {
      R"({"field": {"id": {"type": 10, "necessary": true},
                    "name": {"type": 4}}, "has_one": [["id", "name"]]})",
      R"([0, -0, 1, -1, 2147483647, 2147483648, -2147483649,
          9223372036854775807, 9223372036854775808, -9223372036854775808,
          -9223372036854775809, 18446744073709551615, 18446744073709551616,
          123456789012345678901234567890, 0.5, -0.0, 1e3, 1E-3, 2.5e+2,
          1e-400, 4.9e-324, 1.7976931348623157e308, 3.0])",
      R"(["", "a\"b\\c\/d\b\f\n\r\t", "\u0000\u001f\u00e9\u20ac\ud83d\ude00",
          "caf)"
      "\xC3\xA9"
      R"(", {"": {}, "\u0000": [], "a": null, "A": true, "b": false}])",
      "  {\n\t\"z\" : [ 1 ,\r\n 2 ] , \"a\":{ } }  \n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::vector<RuleSetFinding> findings;
    const RuleSet rules = RuleSet::parse(text, &findings);
    // ok() is not asked here. Several of these texts are arrays, which the lint refuses, yet
    // json() still holds what was read.
    expectSameValue(rules.json(), charReaderValue(text), "");
  }
}

// Each number of the kind JsonCpp's CharReader (which paramcheck, the
// checker's callers and parseBody read with) gives it: signed up to 2^63 - 1,
// unsigned to 2^64 - 1, a real beyond and for every fraction or exponent.
TEST(RuleSetParse, StoresEachNumberOfTheKindJsonCppsCharReaderGives) {
  struct Row {
    const char* text;
    Json::ValueType kind;
  };
  const Row rows[] = {
      {"0", Json::intValue},
      {"-0", Json::intValue},
      {"2147483647", Json::intValue},
      {"2147483648", Json::intValue},
      {"4294967295", Json::intValue},
      {"4294967296", Json::intValue},
      {"9007199254740993", Json::intValue},
      {"9223372036854775807", Json::intValue},
      {"9223372036854775808", Json::uintValue},
      {"18446744073709551615", Json::uintValue},
      {"18446744073709551616", Json::realValue},
      {"100000000000000000000", Json::realValue},
      {"123456789012345678901234567890", Json::realValue},
      {"-1", Json::intValue},
      {"-2147483649", Json::intValue},
      {"-9223372036854775808", Json::intValue},
      {"-9223372036854775809", Json::realValue},
      {"-18446744073709551616", Json::realValue},
      {"3.0", Json::realValue},
      {"-0.0", Json::realValue},
      {"1e3", Json::realValue},
      {"1E-3", Json::realValue},
      {"2.5e+2", Json::realValue},
      {"1e20", Json::realValue},
      {"4.9e-324", Json::realValue},
      {"1.7976931348623157e308", Json::realValue},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The number is wrapped in an array because JsonCpp's strict mode accepts only an array or an
    // object at the top.
    const std::string text = std::string("[") + row.text + "]";
    const Json::Value theirs = charReaderValue(text);
    // json() returns a reference into the temporary rule set, so the value is copied; a reference
    // would dangle after this statement.
    const Json::Value mine = RuleSet::parse(text).json();
    // The table is checked against JsonCpp first. If a row is wrong for the library in use, this
    // line fails rather than leaving the two readers to agree on an unexpected kind.
    EXPECT_EQ(theirs[0].type(), row.kind);
    expectSameValue(mine, theirs, "");
  }
}

TEST(RuleSetParse, NameGivenTwiceIsAnErrorAtTheSecondWithTheFirstsPosition) {
  {
    const std::string text =
        R"({"field": {"id": {"type": 10}, "id": {"type": 4}}})";
    std::vector<RuleSetFinding> findings;
    const RuleSet rules = RuleSet::parse(text, &findings);
    EXPECT_FALSE(rules.ok());
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_TRUE(isError(findings[0]));
    EXPECT_EQ(findings[0].path, "field.id");
    // The first name starts at column 12, after the eleven characters that open the object and its
    // field member. The second starts at column 32, and the finding's own offset points there.
    EXPECT_EQ(findings[0].message,
              "given twice; the first is at line 1, column 12, and only one "
              "of them would be read");
    const RuleSet::Position at = RuleSet::position(text, findings[0].offset);
    EXPECT_EQ(at.line, 1U);
    EXPECT_EQ(at.column, 32U);
  }
  // Each name given twice is reported, at any depth, written with escapes
  // or not, in a small object and in one large enough to be indexed; the
  // same name in two objects is no duplicate.
  std::string text = "{\"field\": {\n";
  for (int i = 0; i < 40; ++i) {
    text += "\"k" + std::to_string(i) + "\": {\"type\": 1, \"a\": 1},\n";
  }
  text += "\"k7\": {\"type\": 1, \"type\": 2},\n";  // line 42
  text += "\"\\u006b3\": {\"type\": 1}},\n";        // line 43
  text += "\"has_one\": [[\"k1\"]], \"has_one\": []}";
  std::vector<RuleSetFinding> findings;
  const RuleSet rules = RuleSet::parse(text, &findings);
  EXPECT_FALSE(rules.ok());
  EXPECT_TRUE(rules.json().isNull());
  // Findings come in text order: the name k7 before the type repeated inside its object, then k3
  // and has_one. The three lists below rely on that order.
  ASSERT_EQ(findings.size(), 4U);
  const std::vector<std::string> paths = {"field.k7", "field.k7.type",
                                          "field.k3", "has_one"};
  const std::vector<std::string> firsts = {
      "line 9, column 1", "line 42, column 8", "line 5, column 1",
      "line 44, column 1"};
  const std::vector<std::size_t> lines = {42, 42, 43, 44};
  for (std::size_t i = 0; i < findings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(findings[i].path, paths[i]);
    EXPECT_THAT(findings[i].message, HasSubstr(firsts[i]));
    EXPECT_EQ(RuleSet::position(text, findings[i].offset).line, lines[i]);
  }
}

TEST(RuleSetParse, NamesGivenTwiceAreReportedUpToALimit) {
  // 10,000 copies of one name: each is a duplicate, only the first few are
  // looked up (a lookup scans the object), so reading stays linear.
  std::string text = "{";
  for (int i = 0; i < 10000; ++i) {
    text += i == 0 ? "\"a\": 1" : ", \"a\": 1";
  }
  text += "}";
  std::vector<RuleSetFinding> findings;
  EXPECT_FALSE(RuleSet::parse(text, &findings).ok());
  // Of the 9,999 repeated names, 32 are reported. Raising the limit in the library means changing
  // this number.
  EXPECT_EQ(findings.size(), 32U);
}

TEST(RuleSetParse, LintFindingsCarryOffsetsIntoTheText) {
  const std::string text =
      "{\n  \"field\": {\n    \"id\": {\"type\": 14},\n"
      "    \"name\": {\"type\": 4, \"necesary\": true}\n  }\n}\n";
  std::vector<RuleSetFinding> findings;
  const RuleSet rules = RuleSet::parse(text, &findings);
  EXPECT_FALSE(rules.ok());
  // A lint error does not discard the value: the rule set refuses checks, but what was read can
  // still be inspected. A syntax error or a repeated name leaves null instead.
  EXPECT_EQ(rules.json()["field"]["id"]["type"], 14);
  ASSERT_EQ(findings.size(), 2U);
  EXPECT_EQ(findings[0].path, "field.id.type");
  EXPECT_TRUE(isError(findings[0]));
  EXPECT_EQ(findings[1].path, "field.name.necesary");
  // An unknown member is a warning, so the failed ok() above comes from the type error alone.
  EXPECT_FALSE(isError(findings[1]));
  const RuleSet::Position type = RuleSet::position(text, findings[0].offset);
  EXPECT_EQ(type.line, 3U);
  // The offset of a lint finding is that of the member's value, not of its name: on this line the
  // name type starts at column 12 and the 14 at column 20.
  EXPECT_EQ(type.column, 20U);
  // A warning alone leaves the rule set usable.
  findings.clear();
  EXPECT_TRUE(
      RuleSet::parse(R"({"field": {"a": {"type": 1, "doc": 1}}})", &findings)
          .ok());
  EXPECT_EQ(findings.size(), 1U);
  // Findings are appended to what the caller holds.
  EXPECT_FALSE(RuleSet::parse("[]", &findings).ok());
  // One finding was left from the call before and this call added one. A caller that reuses the
  // vector has to clear it itself.
  EXPECT_EQ(findings.size(), 2U);
}

TEST(RuleSetParse, PositionOfAnOffset) {
  const std::string text = "ab\ncd\n\nef";
  const std::vector<std::pair<std::ptrdiff_t, RuleSet::Position>> cases = {
      {0, {1, 1}}, {2, {1, 3}}, {3, {2, 1}},   {6, {3, 1}},
      {7, {4, 1}}, {9, {4, 3}}, {100, {4, 3}}, {-1, {0, 0}},
  };
  for (const auto& [offset, expected] : cases) {
    const RuleSet::Position at = RuleSet::position(text, offset);
    EXPECT_EQ(at.line, expected.line) << offset;
    EXPECT_EQ(at.column, expected.column) << offset;
  }
}

TEST(RuleSetParse, DeepOrMangledTextNeverThrows) {
  // A million levels: refused at the limit, read without recursion.
  const std::string deep(1000000, '[');
  std::vector<RuleSetFinding> findings;
  EXPECT_NO_THROW(RuleSet::parse(deep, &findings));
  ASSERT_EQ(findings.size(), 1U);
  // Offsets count from 0, so the 257th bracket is at 256.
  EXPECT_EQ(findings[0].offset, 256);
  // Every prefix and a byte flipped at every place of a rule set.
  const std::string text =
      R"({"field": {"a\u00e9": {"type": 9, "necessary": true},)"
      R"( "b": {"type": 15}}, "has_one": [["a", "b"]], "x": [1.5e3, null]})";
  // The bound includes text.size(), so the last round reads the whole text and, with nothing
  // replaced below, the unmangled rule set too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    EXPECT_NO_THROW(RuleSet::parse(text.substr(0, i)));
    for (const char byte : {'\0', '"', '\\', '{', ']', ',', '\x80', '\xF4'}) {
      std::string mangled = text;
      if (i < mangled.size()) {
        mangled[i] = byte;
      }
      std::vector<RuleSetFinding> found;
      const RuleSet rules = RuleSet::parse(mangled, &found);
      // ok() and the findings must agree for any input: the rule set is usable exactly when no
      // finding is an error. Warnings do not count, and an empty list makes none_of true.
      EXPECT_EQ(rules.ok(), std::none_of(found.begin(), found.end(), isError));
    }
  }
}

TEST(RuleSetLoad, ReadsAFileOrSaysWhyNot) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/ruleset_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/rules.json";
  const std::string twice =
      "{\"field\": {\"id\": {\"type\": 10, \"necessary\": true},\n"
      "  \"id\": {\"type\": 4}}}\n";
  {
    // The inner block closes the stream and so flushes the text before load() opens the file.
    std::ofstream out(path);
    out << twice;
  }
  std::vector<RuleSetFinding> findings;
  EXPECT_FALSE(RuleSet::load(path, &findings).ok());
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].path, "field.id");
  // rfind gives the second of the two names. The offset counts in the text of the file, across the
  // line break, just as it would for parse().
  EXPECT_EQ(findings[0].offset,
            static_cast<std::ptrdiff_t>(twice.rfind("\"id\"")));
  {
    // Opening the file for writing truncates it, so nothing of the longer text before remains.
    std::ofstream out(path);
    out << R"({"field": {"id": {"type": 10, "necessary": true}}})";
  }
  findings.clear();
  const RuleSet rules = RuleSet::load(path, &findings);
  EXPECT_TRUE(rules.ok());
  EXPECT_TRUE(findings.empty());
  EXPECT_EQ(rules.json(),
            json(R"({"field": {"id": {"type": 10, "necessary": true}}})"));
  for (const std::string& unreadable :
       {std::string(dir) + "/none.json", std::string(dir)}) {
    SCOPED_TRACE(unreadable);
    findings.clear();
    const RuleSet none = RuleSet::load(unreadable, &findings);
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.json().isNull());
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_TRUE(isError(findings[0]));
    // No text was read, so the finding has no position. -1 is what RuleSet::position turns into 0,
    // 0.
    EXPECT_EQ(findings[0].offset, -1);
    EXPECT_THAT(findings[0].message, HasSubstr("cannot read the file: "));
  }
  // The file goes first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(RuleSetFromJson, LintsTheValueAsItIs) {
  std::vector<RuleSetFinding> findings;
  EXPECT_TRUE(
      RuleSet::fromJson(json(R"({"field": {"a": {"type": 1}}})"), &findings)
          .ok());
  EXPECT_TRUE(findings.empty());
  Json::Value built(Json::objectValue);
  // The type is the string 1 and not the number, which the lint refuses; nothing converts it on
  // the way in.
  built["field"]["a"]["type"] = "1";
  const RuleSet broken = RuleSet::fromJson(built, &findings);
  EXPECT_FALSE(broken.ok());
  // The broken value is kept unchanged, so a caller can show what was refused.
  EXPECT_EQ(broken.json(), built);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].path, "field.a.type");
  // A value given directly has no text to point into, so the path is all that locates the finding.
  EXPECT_EQ(findings[0].offset, -1);
}

// ---------------------------------------------------------------------------
// The empty, the broken and the shared rule set.

TEST(RuleSetCheck, EmptyRuleSetAcceptsAnythingWithoutAsking) {
  const RuleSet empty;
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(empty.json(), Json::Value(Json::objectValue));
  // Arrays and null are included because a rule set without rules must not even require the
  // parameters to be an object.
  for (const char* params : {"{}", R"({"a": 1, "b": [null]})", "[1]", "null"}) {
    SCOPED_TRACE(params);
    LogCapture capture;
    RecordingSource source(json(params));
    EXPECT_TRUE(ParameterChecker::check(source, empty));
    // The recording source shows that the verdict is reached without a single question to it.
    EXPECT_TRUE(source.calls().empty());
    EXPECT_TRUE(ParameterChecker::check(json(params), empty));
    KEST::APIRequest request(json(params));
    EXPECT_TRUE(ParameterChecker::check(&request, empty));
    CheckReport report;
    EXPECT_TRUE(ParameterChecker::check(json(params), empty, report,
                                        CheckOptions{true, true}));
    EXPECT_TRUE(report.failures.empty());
  }
}

TEST(RuleSetCheck, BrokenRuleSetRefusesEveryCheckWithOneBadRuleRecord) {
  // Five ways to be broken: a lint error, a name given twice, text cut short, an unreadable file,
  // and a value with an empty has_one group. Every check below has to treat them alike.
  const std::vector<RuleSet> broken = {
      RuleSet::parse(R"({"field": {"a": {"type": "4"}}})"),
      RuleSet::parse(R"({"field": {"a": {"type": 1}, "a": {"type": 4}}})"),
      RuleSet::parse("{"),
      RuleSet::load("/nonexistent/rules.json"),
      RuleSet::fromJson(json(R"({"has_one": [[]]})")),
  };
  const Json::Value params = json(R"({"a": 1})");
  for (std::size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    const RuleSet& rules = broken[i];
    ASSERT_FALSE(rules.ok());
    std::vector<std::function<bool()>> plain = {
        [&] {
          RecordingSource source(params);
          const bool verdict = ParameterChecker::check(source, rules);
          // The rule set is refused before any parameter is looked at, so the source records no
          // call.
          EXPECT_TRUE(source.calls().empty());
          return verdict;
        },
        [&] { return ParameterChecker::check(params, rules); },
        [&] {
          KEST::APIRequest request(params);
          return ParameterChecker::check(&request, rules);
        },
        [&] {
          return ParameterChecker::check(
              static_cast<KEST::APIRequest*>(nullptr), rules);
        },
    };
    for (const auto& call : plain) {
      LogCapture capture;
      // The verdict starts as true, so a call that throws cannot pass for a refusal.
      bool verdict = true;
      EXPECT_NO_THROW(verdict = call());
      EXPECT_FALSE(verdict);
      EXPECT_EQ(capture.take().size(), 1U);
    }
    for (const bool allKeys : {false, true}) {
      for (const bool syslog : {false, true}) {
        const CheckOptions options{allKeys, syslog};
        std::vector<std::function<bool(CheckReport&)>> withReport = {
            [&](CheckReport& report) {
              JSONArg source(params);
              return ParameterChecker::check(source, rules, report, options);
            },
            [&](CheckReport& report) {
              return ParameterChecker::check(params, rules, report, options);
            },
            [&](CheckReport& report) {
              KEST::APIRequest request(params);
              return ParameterChecker::check(&request, rules, report, options);
            },
        };
        for (const auto& call : withReport) {
          LogCapture capture;
          CheckReport report;
          report.failures.resize(3);  // cleared first
          bool verdict = true;
          EXPECT_NO_THROW(verdict = call(report));
          EXPECT_FALSE(verdict);
          ASSERT_EQ(report.failures.size(), 1U);
          const CheckFailure& failure = report.failures[0];
          EXPECT_EQ(failure.code, FailureCode::BadRule);
          // The fault lies in the rules and not in a parameter, so the record names no key and
          // points to no place in the request. serverFault() tells a caller the same.
          EXPECT_TRUE(failure.key.empty());
          EXPECT_TRUE(failure.pointer.empty());
          EXPECT_TRUE(report.serverFault());
          // Raw lines keep the source prefix that failure.logLine also carries, so the two can be
          // compared whole.
          const std::vector<testing_support::LogLine> lines = capture.takeRaw();
          // The syslog option decides whether the record is logged as well; the report is filled
          // either way. With it on, the one line equals the record's logLine and has error
          // priority.
          if (syslog) {
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines[0].text, failure.logLine);
            EXPECT_EQ(lines[0].priority, LOG_ERR);
          } else {
            EXPECT_TRUE(lines.empty());
          }
          // Searching backwards from position 0 can match only at the start, so this tests the
          // prefix.
          EXPECT_EQ(failure.logLine.rfind("parameterchecker.cpp:", 0), 0U);
        }
      }
    }
  }
}

TEST(RuleSetCheck, CopiesShareOnePreparedForm) {
  const RuleSet original =
      RuleSet::parse(R"({"field": {"a": {"type": 1, "necessary": true}}})");
  const RuleSet copy = original;  // NOLINT(performance-unnecessary-copy-*)
  RuleSet assigned;
  assigned = copy;
  // Equal addresses, not just equal values, prove that a copy takes no second tree. The check on
  // the assigned one then shows that the shared form is complete.
  EXPECT_EQ(&copy.json(), &original.json());
  EXPECT_EQ(&assigned.json(), &original.json());
  LogCapture capture;
  EXPECT_FALSE(ParameterChecker::check(json("{}"), assigned));
  EXPECT_EQ(capture.take(), std::vector<std::string>{"key[a] is necessary."});
}

// ---------------------------------------------------------------------------
// Differential: prepared against raw, on generated rule sets and parameters.

struct Outcome {
  // An exception is an outcome like any other: if the raw check throws, the prepared one has to
  // throw with the same text.
  bool threw = false;
  std::string what;
  bool verdict = false;
  std::vector<std::string> lines;  // as syslog got them, line numbers too
  // Stays empty for every route but OwnSource, since the other routes do not hand this source to
  // the checker.
  std::vector<std::string> calls;  // on the caller's own source
  std::vector<CheckFailure> failures;
};

void expectSame(const Outcome& prepared, const Outcome& raw) {
  EXPECT_EQ(prepared.threw, raw.threw);
  EXPECT_EQ(prepared.what, raw.what);
  EXPECT_EQ(prepared.verdict, raw.verdict);
  EXPECT_EQ(prepared.lines, raw.lines);
  EXPECT_EQ(prepared.calls, raw.calls);
  // Equal counts are required before the loop indexes both lists with the same i.
  ASSERT_EQ(prepared.failures.size(), raw.failures.size());
  for (std::size_t i = 0; i < raw.failures.size(); ++i) {
    const CheckFailure& p = prepared.failures[i];
    const CheckFailure& r = raw.failures[i];
    SCOPED_TRACE("record " + std::to_string(i) + ": " + r.logLine);
    EXPECT_EQ(p.code, r.code);
    EXPECT_EQ(p.key, r.key);
    EXPECT_EQ(p.names, r.names);
    EXPECT_EQ(p.typeCode, r.typeCode);
    EXPECT_EQ(p.got, r.got);
    EXPECT_EQ(p.hasIndex, r.hasIndex);
    EXPECT_EQ(p.index, r.index);
    EXPECT_EQ(p.pointer, r.pointer);
    EXPECT_EQ(p.message, r.message);
    EXPECT_EQ(p.logLine, r.logLine);
  }
}

// Which overload a call takes, and how.
enum class Via { OwnSource, JsonArg, Value, Request, NullRequest };

// Rules is either RuleSet or Json::Value, so one body makes both sides of each comparison and they
// cannot drift apart. Without options the overload that gives only a verdict is called, and the
// failures stay empty.
template <class Rules>
Outcome runCheck(Via via, const Json::Value& params, const Rules& rules,
                 const std::optional<CheckOptions>& options) {
  Outcome out;
  // The capture has to exist before the check runs, and each run has its own, so no line of one
  // side is counted for the other.
  LogCapture capture;
  CheckReport report;
  RecordingSource own(params);
  try {
    switch (via) {
      case Via::OwnSource:
        out.verdict =
            options ? ParameterChecker::check(own, rules, report, *options)
                    : ParameterChecker::check(own, rules);
        break;
      case Via::JsonArg: {
        JSONArg source(params);
        out.verdict =
            options ? ParameterChecker::check(source, rules, report, *options)
                    : ParameterChecker::check(source, rules);
        break;
      }
      case Via::Value: {
        // The check is given a value it may consume, so it gets a copy. The caller passes the same
        // params to the next run.
        Json::Value copy = params;
        out.verdict = options ? ParameterChecker::check(std::move(copy), rules,
                                                        report, *options)
                              : ParameterChecker::check(std::move(copy), rules);
        break;
      }
      case Via::Request:
      case Via::NullRequest: {
        KEST::APIRequest request(params);
        KEST::APIRequest* given = via == Via::Request ? &request : nullptr;
        out.verdict =
            options ? ParameterChecker::check(given, rules, report, *options)
                    : ParameterChecker::check(given, rules);
        break;
      }
    }
  } catch (const std::exception& error) {
    out.threw = true;
    out.what = error.what();
  }
  for (const testing_support::LogLine& line : capture.takeRaw()) {
    out.lines.push_back(line.text);
  }
  out.calls = own.calls();
  out.failures = report.failures;
  return out;
}

// A small generator of rule sets over a few names, with every member a key
// rule may have, mostly well formed, and of parameters around them.
class Generator {
 public:
  // The same seed gives the same inputs on every platform: the output of mt19937 is fixed by the
  // standard, and below() reduces it with a plain remainder rather than a library distribution,
  // whose results may differ.
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  Json::Value ruleSet(int depth = 0) {
    Json::Value rules(Json::objectValue);
    Json::Value& fields = rules["field"];
    fields = Json::Value(Json::objectValue);
    const int keys = below(6);
    // Names are drawn with repetition and a later draw replaces the earlier rule, so five draws
    // may leave fewer than five keys. No draws at all gives an empty field object.
    for (int i = 0; i < keys; ++i) {
      fields[pick(kNames)] = keyRule(depth);
    }
    if (chance(3)) {
      Json::Value& groups = rules["has_one"];
      groups = Json::Value(Json::arrayValue);
      // Counting down to 0 inclusive gives one to three groups, and the loop inside gives each one
      // to three names. An empty group would be a lint error and waste the rule set. Groups may
      // repeat a name or use one that has no key rule.
      for (int g = below(3); g >= 0; --g) {
        Json::Value group(Json::arrayValue);
        for (int n = below(3); n >= 0; --n) {
          group.append(pick(kNames));
        }
        groups.append(group);
      }
    }
    if (chance(4)) {
      rules["additionalProperties"] = chance(2);
    }
    return rules;
  }

  Json::Value params(const Json::Value& rules, int depth = 0) {
    Json::Value out(Json::objectValue);
    for (const std::string& name : kNames) {
      // Each name is present in about one case in three, so necessary keys and has_one groups
      // often go unmet.
      if (!chance(3)) {
        continue;
      }
      // On a const value, looking up a missing name yields null and adds nothing. A name without a
      // rule therefore counts as not nested.
      const Json::Value& keyRule = rules["field"][name];
      const bool nested = keyRule.isObject() && keyRule.isMember("field");
      // Half of the nested keys get a fitting object or array; the rest get an arbitrary value, so
      // that the refusal of a wrong kind is compared too.
      out[name] = nested && depth < 2 && chance(2) ? nestedValue(keyRule, depth)
                                                   : value();
    }
    if (chance(5)) {
      // No generated rule names this key, which gives additionalProperties something to decide.
      out["extra"] = value();
    }
    return out;
  }

 private:
  inline static const std::vector<std::string> kNames = {"a", "b", "id", "name",
                                                         "tags"};

  // Gives 0 to n - 1. n must be above zero, since the remainder by zero is undefined.
  int below(int n) {
    return static_cast<int>(random_() % static_cast<std::uint32_t>(n));
  }
  bool chance(int oneIn) { return below(oneIn) == 0; }
  // The list must not be empty. The result refers into it, so when the list is a temporary the
  // element has to be copied within the same statement, as the callers below do.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }

  Json::Value keyRule(int depth) {
    // 14 is left out because the lint refuses it as a type.
    static const std::vector<int> kCodes = {1, 2, 3,  4,  5,  6,  7,
                                            8, 9, 10, 11, 12, 13, 15};
    Json::Value rule(Json::objectValue);
    const int code = pick(kCodes);
    rule["type"] = code;
    if (chance(2)) {
      rule["necessary"] = chance(2);
    }
    const bool numeric = code == 1 || code == 2 || code == 3 || code == 10 ||
                         code == 11 || code == 15;
    const bool integral = numeric && code != 3;
    // The groups overlap: 8 and 9 are both text and list, 10 and 11 both numeric and list. Such a
    // key can get limits on its elements and on their number at once.
    const bool text = code == 4 || code == 8 || code == 9;
    const bool list = code == 6 || (code >= 8 && code <= 13);
    if (numeric && chance(2)) {
      // Lower limits run from -1 to 3 and upper limits from 5 to 104, so the range is never empty:
      // even with exclusive limits of 3 and 5 the value 4 remains.
      rule[chance(2) ? "minimum" : "exclusiveMinimum"] = below(5) - 1;
    }
    if (numeric && chance(2)) {
      rule[chance(2) ? "maximum" : "exclusiveMaximum"] = 5 + below(100);
    }
    if (integral && chance(4)) {
      rule["multipleOf"] = 1 + below(3);
    }
    if (text && chance(2)) {
      rule["minLength"] = below(2);
    }
    if (text && chance(2)) {
      // The lower limit is 0 or 1 and this one 1 to 4, so the two cannot contradict each other.
      // The item counts further down are chosen the same way.
      rule["maxLength"] = 1 + below(4);
    }
    if (text && chance(3)) {
      rule["pattern"] = pick(std::vector<std::string>{"^[a-z]+$", "\\d", "x"});
    }
    if ((numeric || text) && code != 3 && chance(4)) {
      Json::Value members(Json::arrayValue);
      if (text) {
        members.append("x");
        members.append("abc");
      } else {
        members.append(1);
        members.append(7);
      }
      rule["enum"] = members;
    }
    if (list && chance(3)) {
      rule["minItems"] = below(2);
    }
    if (list && chance(3)) {
      rule["maxItems"] = 1 + below(3);
    }
    if ((code >= 8 && code <= 11) && chance(3)) {
      rule["uniqueItems"] = true;
    }
    // Rules nest only while depth is below 2. Keys at depths 0 and 1 may hold inner rules and
    // those at depth 2 may not, which ends the recursion between ruleSet and keyRule.
    if ((code == 7 || code == 12 || code == 13) && depth < 2 && chance(2)) {
      const Json::Value inner = ruleSet(depth + 1);
      // Inner rules stand beside type in the key rule itself, not under a member of their own.
      // That is why params() can be given a key rule in place of a whole rule set.
      for (const char* member : {"field", "has_one", "additionalProperties"}) {
        if (inner.isMember(member)) {
          rule[member] = inner[member];
        }
      }
    }
    if (chance(8)) {
      rule["description"] = "a key";
    }
    return rule;
  }

  // Object or array is chosen without regard to the type code, so a key may get the wrong one of
  // the two. Repeating the same object in the array makes equal elements.
  Json::Value nestedValue(const Json::Value& keyRule, int depth) {
    const Json::Value object = params(keyRule, depth + 1);
    if (chance(2)) {
      return object;
    }
    Json::Value array(Json::arrayValue);
    array.append(object);
    array.append(chance(2) ? object : params(keyRule, depth + 1));
    return array;
  }

  Json::Value value() {
    // Cases 0 to 10 come once in sixteen each, and the remaining five in sixteen make an array.
    switch (below(16)) {
      case 0:
        return Json::Value();
      case 1:
        return below(200) - 50;
      case 2:
        // The largest unsigned 32-bit number, beyond the signed range. The next case is one below
        // the smallest signed 32-bit number, stored as a real.
        return Json::Value(Json::UInt{4294967295U});
      case 3:
        return Json::Value(-2147483649.0);
      case 4:
        return 2.5;
      case 5:
        // A real with an integral value, which a check by stored kind and a check by value would
        // judge differently.
        return Json::Value(7.0);
      case 6:
        return pick(std::vector<std::string>{"", "x", "abc", "abcdef"});
      case 7:
        // Digit strings at the edge of being numbers: leading zeros, a minus sign and a trailing
        // letter.
        return pick(std::vector<std::string>{"0", "007", "12", "-1", "1a"});
      case 8:
        // A letter followed by a combining accent, one character of four bytes, and bytes that are
        // not UTF-8, so that counting characters differs from counting bytes.
        return pick(std::vector<std::string>{
            "\xC3\xA9\xCC\x81", "\xF0\x9F\x98\x80", "\xC0\xAF", "true"});
      case 9:
        return chance(2);
      case 10:
        return Json::Value(Json::objectValue);
      default: {
        Json::Value array(Json::arrayValue);
        // One element is shared by the whole array, so repeats are common and uniqueItems is put
        // to the test.
        const Json::Value element =
            below(3) == 0 ? value() : Json::Value(below(9));
        // Up to three elements, about one in three freshly drawn. With the shared element that is
        // at most 1/3 + 3/3 further value() calls per array, and arrays are 5 in 16 of the values,
        // so the recursion dies out.
        for (int n = below(4); n > 0; --n) {
          array.append(chance(3) ? value() : element);
        }
        return array;
      }
    }
  }

  std::mt19937 random_;
};

TEST(RuleSetDifferential, PreparedChecksGiveWhatTheRawChecksGive) {
  constexpr int kRuleSets = 400;
  constexpr int kParamsEach = 4;
  Generator generator(20261224);
  int prepared = 0;
  for (int r = 0; r < kRuleSets; ++r) {
    const Json::Value raw = generator.ruleSet();
    const RuleSet rules = RuleSet::fromJson(raw);
    // Read back from text, the rule set is the same value.
    EXPECT_EQ(RuleSet::parse(raw.toStyledString()).json(), raw);
    // A broken rule set answers every check with a single bad-rule record, whatever the raw rules
    // would give, so it has no counterpart to compare with.
    if (!rules.ok()) {
      continue;
    }
    ++prepared;
    for (int p = 0; p < kParamsEach; ++p) {
      const Json::Value params = generator.params(raw);
      SCOPED_TRACE(raw.toStyledString() + "params: " + params.toStyledString());
      // Five routes, each with one call without a report and four with the option pairs, make 25
      // comparisons for each set of parameters.
      for (const Via via : {Via::OwnSource, Via::JsonArg, Via::Value,
                            Via::Request, Via::NullRequest}) {
        SCOPED_TRACE(static_cast<int>(via));
        expectSame(runCheck(via, params, rules, std::nullopt),
                   runCheck(via, params, raw, std::nullopt));
        for (const bool allKeys : {false, true}) {
          for (const bool syslog : {false, true}) {
            const CheckOptions options{allKeys, syslog};
            expectSame(runCheck(via, params, rules, options),
                       runCheck(via, params, raw, options));
          }
        }
        // HasFailure() covers the whole test so far, so a failed round trip through text above
        // also stops the run here.
        if (HasFailure()) {
          return;  // one input's differences are enough to read
        }
      }
    }
  }
  // The generator must keep most rule sets lint-clean, or the test proves
  // little.
  EXPECT_GE(prepared, kRuleSets / 2);
}

}  // namespace
