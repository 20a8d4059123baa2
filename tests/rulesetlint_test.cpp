// The rule-set lint as a service calls it: on a value parsed by JsonCpp's
// reader (with offsets into the text), on one built in C++ (without), and on
// JSON of any shape (without throwing).

#include "rulesetlint.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Severity = RuleSetFinding::Severity;

struct Parsed {
  std::string text;
  Json::Value value;
};

Parsed parse(const std::string& text) {
  Parsed parsed{text, Json::Value()};
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed.value,
                     &errors)) {
    ADD_FAILURE() << "test rule set does not parse: " << errors;
  }
  return parsed;
}

std::string describe(const RuleSetFinding& finding) {
  return std::string(finding.severity == Severity::Error ? "error "
                                                         : "warning ") +
         finding.path + ": " + finding.message;
}

std::vector<std::string> describeAll(
    const std::vector<RuleSetFinding>& findings) {
  std::vector<std::string> out;
  for (const RuleSetFinding& finding : findings) {
    out.push_back(describe(finding));
  }
  return out;
}

struct Case {
  const char* description;
  const char* ruleSet;
  std::vector<std::string> findings;  // in the order of the text
  // The text each finding's offset points at, in the same order.
  std::vector<std::string> at;
};

// Each finding, and where in the text it points: at the value it is about,
// or at the parent of a member that is missing.
TEST(LintParsed, FindsEachProblemAndPointsAtItsValue) {
  const std::vector<Case> cases = {
      {"a sound rule set with a $schema line",
       R"({"$schema": "https://example.org/ruleset.schema.json",
           "field": {"id": {"type": 10, "necessary": true}},
           "has_one": [["id"]]})",
       {},
       {}},
      {"the rule set is not an object",
       R"([1])",
       {R"(error : not an object; a rule set is {"field": {...}, "has_one": [...]} (got an array))"},
       {"[1]"}},
      {"type codes: a string, a whole real, reals that are no code, 14",
       R"({"field": {"a": {"type": "4"}, "b": {"type": 3.0},
                     "c": {"type": 3.5}, "d": {"type": 14.0},
                     "e": {"type": 1e20}, "f": {"type": 14},
                     "g": {"type": true}, "h": {"type": 1E1}}})",
       {R"(error field.a.type: not an integer (got the string "4"))",
        "warning field.b.type: a real; the checker reads it as 3 (write 3)",
        "error field.c.type: not an integer (got 3.5)",
        "error field.d.type: not one of 1 to 13 and 15 (got 14.0)",
        "error field.e.type: not one of 1 to 13 and 15 (got 1e+20)",
        "error field.f.type: not one of 1 to 13 and 15 (got 14)",
        "error field.g.type: not an integer (got true)",
        "warning field.h.type: a real; the checker reads it as 10 (write 10)"},
       {R"("4")", "3.0", "3.5", "14.0", "1e20", "14", "true", "1E1"}},
      {"a missing type is named under its key rule, which it points at",
       R"({"field": {"a.b": {"necesary": true}}})",
       {R"(error field["a.b"].type: missing; the key is refused whenever it is present)",
        R"(error field["a.b"].necesary: did you mean necessary? it is not enforced; as written, the key is optional)"},
       {R"({"necesary": true})", "true"}},
      {"groups: an object, an empty group, a name that is not a string",
       R"({"field": {"a": {"type": 4}},
           "has_one": [["a", "b"], [], [7], {"x": 1}]})",
       {R"(warning has_one[0][1]: no "field" rule mentions "b")",
        "error has_one[1]: empty; a group with no names always fails",
        "error has_one[2][0]: not a string (got 7)",
        "error has_one[3]: not an array of names (got an object)"},
       {R"("b")", "[]", "7", R"({"x": 1})"}},
      {"has_one an object, field an array",
       R"({"has_one": {"g": ["a"]}, "field": []})",
       {"error has_one: not an array of groups (got an object)",
        "error field: not an object of key rules (got an array)"},
       {R"({"g": ["a"]})", "[]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const Parsed parsed = parse(c.ruleSet);
    const std::vector<RuleSetFinding> findings = lintRuleSet(parsed.value);
    EXPECT_EQ(describeAll(findings), c.findings);
    ASSERT_EQ(findings.size(), c.at.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      ASSERT_GE(findings[i].offset, 0) << describe(findings[i]);
      EXPECT_EQ(
          parsed.text.compare(static_cast<std::size_t>(findings[i].offset),
                              c.at[i].size(), c.at[i]),
          0)
          << describe(findings[i]) << " points at "
          << parsed.text.substr(static_cast<std::size_t>(findings[i].offset),
                                20);
    }
  }
}

// A rule set built in C++ has no text: the same findings, every offset -1,
// in the order of the walk. Codes built from unsigned values are codes too.
TEST(LintBuilt, GivesTheSameFindingsWithoutOffsets) {
  Json::Value rules;
  rules["field"]["id"]["type"] = 10u;
  rules["field"]["id"]["necessary"] = true;
  rules["field"]["big"]["type"] = Json::Value(Json::UInt64{1} << 40);
  rules["field"]["ratio"]["type"] = 3.0;
  rules["field"]["flag"]["type"] = 5;
  rules["field"]["flag"]["necessary"] = "yes";
  rules["has_one"][1].append("id");  // index 0 is a hole: null
  rules["notes"] = "free text";

  const std::vector<RuleSetFinding> findings = lintRuleSet(rules);
  EXPECT_EQ(
      describeAll(findings),
      (std::vector<std::string>{
          R"(warning notes: ignored: the checker reads only "field", "has_one" and "additionalProperties")",
          "error field.big.type: not one of 1 to 13 and 15 (got 1099511627776)",
          R"(error field.flag.necessary: not true or false (got the string "yes"))",
          "warning field.ratio.type: a real; the checker reads it as 3 (write "
          "3)",
          "error has_one[0]: not an array of names (got null)",
      }));
  for (const RuleSetFinding& finding : findings) {
    EXPECT_EQ(finding.offset, -1) << describe(finding);
  }

  // A parsed value keeps its offsets through a copy; a member assigned
  // afterwards has none.
  Parsed parsed = parse(R"({"field": {"a": {"type": 0}}})");
  Json::Value copy = parsed.value;
  copy["field"]["b"]["type"] = 14;
  const std::vector<RuleSetFinding> mixed = lintRuleSet(copy);
  ASSERT_EQ(mixed.size(), 2U);
  EXPECT_EQ(mixed[0].path, "field.b.type");
  EXPECT_EQ(mixed[0].offset, -1);
  EXPECT_EQ(mixed[1].path, "field.a.type");
  EXPECT_EQ(parsed.text.substr(static_cast<std::size_t>(mixed[1].offset), 1),
            "0");
}

// Any JSON at all: no exception, and an error for every shape the checker
// cannot use. Names with bytes that need quoting stay readable in the path.
TEST(LintOddShapes, NeverThrowsAndNamesTheOddPart) {
  struct Odd {
    const char* description;
    Json::Value ruleSet;
    const char* firstPath;
  };
  Json::Value deep;
  Json::Value* at = &deep;
  for (int i = 0; i < 1000; ++i) {
    at = &(*at)["field"];
  }
  Json::Value zeroByte;
  zeroByte["field"][std::string("a\0b", 3)]["type"] = "x";
  Json::Value rootScalars[] = {Json::Value(), Json::Value(7), Json::Value("s"),
                               Json::Value(true), Json::Value(2.5)};
  const std::vector<Odd> odd = {
      {"null", rootScalars[0], ""},
      {"an integer", rootScalars[1], ""},
      {"a string", rootScalars[2], ""},
      {"a boolean", rootScalars[3], ""},
      {"a real", rootScalars[4], ""},
      {"nested a thousand deep", deep, "field.field.type"},
      {"a key with a zero byte", zeroByte, "field[\"a\\u0000b\"].type"},
      {"a group of objects", parse(R"({"has_one": [[{}], [[]]]})").value,
       "has_one[0][0]"},
      {"key rule an array", parse(R"({"field": {"1x": [{"type": 1}]}})").value,
       "field[\"1x\"]"},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.description);
    std::vector<RuleSetFinding> findings;
    ASSERT_NO_THROW(findings = lintRuleSet(o.ruleSet));
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].path, o.firstPath);
    bool anyError = false;
    for (const RuleSetFinding& finding : findings) {
      anyError = anyError || finding.severity == Severity::Error;
    }
    EXPECT_TRUE(anyError);
  }
}

}  // namespace
