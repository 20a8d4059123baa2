// The rule-set lint as a service calls it: on a value parsed by JsonCpp's
// reader (with offsets into the text), on one built in C++ (without), and on
// JSON of any shape (without throwing); and, where the lint's findings say
// what the checker does with a value, the checker's verdicts beside them.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/lint.h>
#include <parameterchecker/report.h>
#include <parameterchecker/ruleset.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using Severity = RuleSetFinding::Severity;

// Offsets in the findings are byte positions in the JSON text, so the text has to stay with the
// value. A test that kept the value alone could not show what an offset points at.
struct Parsed {
  std::string text;
  Json::Value value;
};

// Gives the lint the kind of value a service has: one made by JsonCpp's reader, whose values
// remember where they stood in the text. The text is copied into the result, and offsets count
// from its first byte, so they hold for the copy as well.
Parsed parse(const std::string& text) {
  Parsed parsed{text, Json::Value()};
  // newCharReader returns a raw pointer that the caller owns; the unique_ptr frees it on each way
  // out of the function.
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  // The reader takes a begin and an end pointer, so the length comes from the string and not from
  // a terminating zero.
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed.value,
                     &errors)) {
    // A fatal gtest assertion needs a function that returns void, so a bad text is recorded as a
    // non-fatal failure and the caller still gets a value back. The findings compared after that
    // mean little; this message is the one to read first.
    ADD_FAILURE() << "test rule set does not parse: " << errors;
  }
  return parsed;
}

// Puts severity, path and message into one string, so that a single comparison covers all three.
// At the root the path is empty, which is why expected strings for it read "error : not an
// object", with a space before the colon. The offset is left out and is tested on its own where it
// matters.
std::string describe(const RuleSetFinding& finding) {
  return std::string(finding.severity == Severity::Error ? "error "
                                                         : "warning ") +
         finding.path + ": " + finding.message;
}

// Comparing the whole list at once checks the number of findings and their order as well as their
// wording; an extra or missing finding fails the test just as a changed one does.
std::vector<std::string> describeAll(
    const std::vector<RuleSetFinding>& findings) {
  std::vector<std::string> out;
  for (const RuleSetFinding& finding : findings) {
    out.push_back(describe(finding));
  }
  return out;
}

// One row of the table below. The two vectors run in parallel: the finding at index i must point
// at the text at index i, so a finding added to one list needs its partner in the other.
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
  // The expected order is that of the offsets, not of the lint's checks: in the last row "has_one"
  // comes before "field" because the text has it so. A missing type has no place of its own and
  // takes the offset of its key rule, which starts before the members inside it. The "at" strings
  // keep the text's spelling where the message may not: 1E1 is reported as 10, and 1e20 as 1e+20.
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
        R"(warning field["a.b"].necesary: ignored: not a member the checker reads in a key rule (did you mean "necessary"? as written, the key is optional))"},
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
    // Kept as a named value because the loop below goes back to its text for each finding's
    // offset.
    const Parsed parsed = parse(c.ruleSet);
    const std::vector<RuleSetFinding> findings = lintRuleSet(parsed.value);
    // Non-fatal and placed before the size check, so that a wrong list is printed in full before
    // the fatal check can end the test.
    EXPECT_EQ(describeAll(findings), c.findings);
    // Guards c.at[i] in the loop: with more findings than expected texts the index would run past
    // the end. Being fatal, it ends the whole test and the later rows do not run.
    ASSERT_EQ(findings.size(), c.at.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      // Must come before the casts below: an offset of -1 turned into a size_t becomes a huge
      // position, and both compare and substr throw when the position lies past the end of the
      // text.
      ASSERT_GE(findings[i].offset, 0) << describe(findings[i]);
      // Compares just as many bytes as the expected text has, so it proves where the value starts
      // and not where it ends: an expected "14" would also match at the start of "14.0". The 20
      // bytes printed on a failure show what stands there instead.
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
  // Assigning through operator[] creates the objects on the way. JsonCpp keeps an object's members
  // sorted by name, so the keys are walked as big, flag, id, ratio, whatever the order of these
  // lines.
  Json::Value rules;
  // Stored as an unsigned value, unlike the signed 5 further down. No finding for field.id is
  // expected below, which is how the test shows that both kinds are read as codes.
  rules["field"]["id"]["type"] = 10u;
  rules["field"]["id"]["necessary"] = true;
  // 2^40 is 1099511627776, too large for 32 bits. The message must show it whole: a lint that
  // narrowed it to an int first would see 0 and report the wrong number.
  rules["field"]["big"]["type"] = Json::Value(Json::UInt64{1} << 40);
  rules["field"]["ratio"]["type"] = 3.0;
  rules["field"]["flag"]["type"] = 5;
  rules["field"]["flag"]["necessary"] = "yes";
  // Writing to index 1 of an empty array makes it two long and leaves index 0 null. The null is
  // reported as a group that is not an array, while the group at index 1 names the known key "id"
  // and gives no finding.
  rules["has_one"][1].append("id");  // index 0 is a hole: null
  rules["notes"] = "free text";

  const std::vector<RuleSetFinding> findings = lintRuleSet(rules);
  // Without offsets to sort by, the walk itself gives the order: here the unknown member of the
  // rule set, then the key rules by name, then the groups. The extra parentheses round the vector
  // keep the macro from taking the commas inside the braces as argument separators.
  EXPECT_EQ(
      describeAll(findings),
      (std::vector<std::string>{
          "warning notes: ignored: not a member the checker reads in a rule "
          "set",
          "error field.big.type: not one of 1 to 13 and 15 (got 1099511627776)",
          R"(error field.flag.necessary: not true or false (got the string "yes"))",
          "warning field.ratio.type: a real; the checker reads it as 3 (write "
          "3)",
          "error has_one[0]: not an array of names (got null)",
      }));
  // -1 is the mark for "no place in a text". Callers have to test for it before they use an offset
  // as an index.
  for (const RuleSetFinding& finding : findings) {
    EXPECT_EQ(finding.offset, -1) << describe(finding);
  }

  // A parsed value keeps its offsets through a copy; a member assigned
  // afterwards has none.
  Parsed parsed = parse(R"({"field": {"a": {"type": 0}}})");
  // Copied before the new member goes in, so parsed.value stays as the reader made it and
  // parsed.text still matches the offsets in the copy.
  Json::Value copy = parsed.value;
  copy["field"]["b"]["type"] = 14;
  // Both codes are errors, 0 and 14, so each key gives one finding and the two can be told apart
  // by path.
  const std::vector<RuleSetFinding> mixed = lintRuleSet(copy);
  // Fatal, since the lines below index both findings.
  ASSERT_EQ(mixed.size(), 2U);
  // By name "a" comes before "b", yet "b" is expected first: findings are ordered by offset, and
  // the -1 of the value assigned in C++ sorts ahead of any real position.
  EXPECT_EQ(mixed[0].path, "field.b.type");
  EXPECT_EQ(mixed[0].offset, -1);
  EXPECT_EQ(mixed[1].path, "field.a.type");
  // The offset found through the copy is used on the original text and has to land on the digit 0
  // there.
  EXPECT_EQ(parsed.text.substr(static_cast<std::size_t>(mixed[1].offset), 1),
            "0");
}

// Any JSON at all: no exception, and an error for every shape the checker
// cannot use. Names with bytes that need quoting stay readable in the path.
TEST(LintOddShapes, NeverThrowsAndNamesTheOddPart) {
  // The inputs are held as values and not as text, since some of them, such as the thousand
  // levels, are built in code. Only the path of the first finding is fixed; the others may be of
  // any number and wording.
  struct Odd {
    const char* description;
    Json::Value ruleSet;
    const char* firstPath;
  };
  // The value is grown from outside in, with a pointer to the innermost part. The first operator[]
  // turns the null value into an object, and the last one made stays null.
  Json::Value deep;
  Json::Value* at = &deep;
  for (int i = 0; i < 1000; ++i) {
    // Taking a member's address is sound here because each step adds to the newest object alone,
    // and a JsonCpp object does not move its members when others are added. The lint sees the
    // second "field" as a key of that name whose rule has no type, hence the expected path
    // field.field.type.
    at = &(*at)["field"];
  }
  Json::Value zeroByte;
  zeroByte["field"][std::string("a\0b", 3)]["type"] = "x";
  // The five kinds of root that are neither object nor array. Each finding about them is on the
  // root itself, so its path is the empty string.
  Json::Value rootScalars[] = {Json::Value(), Json::Value(7), Json::Value("s"),
                               Json::Value(true), Json::Value(2.5)};
  // The rows also fix which problem comes first. In the row with groups of objects the empty
  // object at has_one[0][0] is reported before the empty array in the second group. A key such as
  // "1x", which starts with a digit, is quoted in the path.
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
    // Declared outside the macro so that the result outlives the statement it is assigned in and
    // can be examined below.
    std::vector<RuleSetFinding> findings;
    ASSERT_NO_THROW(findings = lintRuleSet(o.ruleSet));
    // Fatal because findings[0] is read next, and because a silent lint would be as wrong here as
    // one that throws.
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].path, o.firstPath);
    // The severity is gathered over all findings, so the error does not have to be the first one:
    // a warning ahead of it is accepted.
    bool anyError = false;
    for (const RuleSetFinding& finding : findings) {
      anyError = anyError || finding.severity == Severity::Error;
    }
    EXPECT_TRUE(anyError);
  }
}

// The value-constraint members: each error and warning, with its exact
// message, on a key rule of its own so that the findings do not mix.
// The lint reads bounds as long doubles, whose 64-bit significand holds
// every integer up to 2^64 exactly on this platform; valgrind computes them
// at a double's 53 bits, where 2^64 - 2 and 2^64 are one number. The rows
// that tell such bounds apart run only where the hardware's precision is
// there.
bool longDoubleIsExtended() {
  // volatile makes the program load the value and subtract while it runs. A compiler that folded
  // the sum would use its own precision and could answer 1 even where the running program works
  // with 53 bits.
  volatile long double odd = 9007199254740993.0L;  // 2^53 + 1
  const long double step = odd - 9007199254740992.0L;
  // With 64 bits of significand 2^53 + 1 is held exactly and the difference is 1. With 53 bits it
  // rounds to the even neighbour 2^53 and the difference is 0, so the function returns false.
  return step == 1.0L;
}

// Finds its row by the description, word for word. Rewording that description in the table without
// changing it here would make the row run, and fail, where the precision is missing.
bool needsExtendedPrecision(const std::string& description) {
  return description ==
         "large bounds that leave one integer: strict on both sides";
}

// The rule under test is the only one in its rule set, under the key "k", so each path begins with
// field.k. Where a row expects several findings they stand in the order of the text, which can put
// a warning about "minimum" and an error about the range before a warning about "maximum".
TEST(LintConstraints, FindsEachMisuseOfAMember) {
  // Differs from the Case above in that it holds a single key rule and no offsets; the loop at the
  // end wraps the rule into a rule set.
  struct Row {
    const char* description;
    const char* rule;  // a key rule, the rule set's only one, key "k"
    std::vector<std::string> findings;
  };
  // Fractions go to the nearest whole number inside the range: "minimum" 0.5 means 1,
  // "exclusiveMaximum" 2.5 means "maximum" 2, "exclusiveMinimum" -2.5 means "minimum" -2, and
  // "maximum" -0.5 means -1. With 0.25 to 0.75 that gives 1 to 0, so the range is empty. Strict
  // bounds 3 and 4 leave no integer but do leave reals. Enum members that can never pass are
  // warnings, while a member of the wrong kind, or one equal to an earlier member, is an error.
  const std::vector<Row> rows = {
      {"every member where it applies, lint clean",
       R"({"type": 10, "minimum": -5, "exclusiveMaximum": 9, "multipleOf": 2,
           "enum": [2, 4.0], "minItems": 1, "maxItems": 3,
           "uniqueItems": true, "description": "even, small"})",
       {}},
      {"string members, lint clean",
       R"({"type": 8, "minLength": 1, "maxLength": 8, "pattern": "^[a-z]+$",
           "enum": ["ab", "c"]})",
       {}},
      {"a member on a code it does not apply to",
       R"({"type": 4, "maximum": 5, "uniqueItems": true})",
       {"error field.k.maximum: does not apply to code 4; it applies to "
        "codes 1, 2, 3, 10, 11 and 15",
        "error field.k.uniqueItems: does not apply to code 4; it applies to "
        "codes 8, 9, 10 and 11"}},
      {"nested rule set members off codes 7, 12 and 13",
       R"({"type": 6, "field": {}, "has_one": [["a"]]})",
       {"error field.k.field: does not apply to code 6; it applies to codes "
        "7, 12 and 13",
        "error field.k.has_one: does not apply to code 6; it applies to "
        "codes 7, 12 and 13"}},
      {"values of the wrong type",
       R"({"type": 1, "minimum": "1", "multipleOf": -3})",
       {R"(error field.k.minimum: not a finite number (got the string "1"))",
        "error field.k.multipleOf: not a positive integer up to "
        "18446744073709551615 (got -3)"}},
      // The checker compares the bound exactly, and the values of an integer
      // code are whole: a warning naming the whole bound it amounts to.
      {"fractional bounds on integer codes",
       R"({"type": 1, "minimum": 0.5, "exclusiveMaximum": 2.5})",
       {"warning field.k.minimum: a fraction, while code 1 holds only "
        R"(integers: it means "minimum": 1 (got 0.5))",
        "warning field.k.exclusiveMaximum: a fraction, while code 1 holds "
        R"(only integers: it means "maximum": 2 (got 2.5))"}},
      {"fractional bounds, strict below and inclusive above, negative",
       R"({"type": 15, "exclusiveMinimum": -2.5, "maximum": -0.5})",
       {"warning field.k.exclusiveMinimum: a fraction, while code 15 holds "
        R"(only integers: it means "minimum": -2 (got -2.5))",
        "warning field.k.maximum: a fraction, while code 15 holds only "
        R"(integers: it means "maximum": -1 (got -0.5))"}},
      {"fractional bounds with no integer between",
       R"({"type": 11, "minimum": 0.25, "maximum": 0.75})",
       {"warning field.k.minimum: a fraction, while code 11 holds only "
        R"(integers: it means "minimum": 1 (got 0.25))",
        "error field.k.minimum: no value can pass between \"minimum\" and "
        "\"maximum\"",
        "warning field.k.maximum: a fraction, while code 11 holds only "
        R"(integers: it means "maximum": 0 (got 0.75))"}},
      {"a fractional bound on a real code is what it says",
       R"({"type": 3, "minimum": 0.5})",
       {}},
      {"lengths and counts out of range, uniqueItems not a boolean",
       R"({"type": 9, "minLength": -1, "maxLength": 1.5, "maxItems": 4294967296,
           "uniqueItems": 1})",
       {"error field.k.minLength: not an integer from 0 to 4294967295 (got "
        "-1)",
        "error field.k.maxLength: not an integer from 0 to 4294967295 (got "
        "1.5)",
        "error field.k.maxItems: not an integer from 0 to 4294967295 (got "
        "4294967296)",
        "error field.k.uniqueItems: not true or false (got 1)"}},
      {"enum: empty, then not an array",
       R"({"type": 4, "enum": []})",
       {"error field.k.enum: empty; no value can pass"}},
      {"enum: members of the wrong kind, and equal ones (1 equals 1.0)",
       R"({"type": 1, "enum": [1, 1.0, "2", 2147483648, 0.5]})",
       {"error field.k.enum[1]: equal to an earlier member; each member must "
        "differ",
        "error field.k.enum[2]: code 1 takes only an integer from "
        R"(-2147483648 to 2147483647 (got the string "2"))",
        "error field.k.enum[3]: code 1 takes only an integer from "
        "-2147483648 to 2147483647 (got 2147483648)",
        "error field.k.enum[4]: code 1 takes only an integer from "
        "-2147483648 to 2147483647 (got 0.5)"}},
      // Each member by its decimal value, a digit string's as a number's:
      // two spellings of one value are one member given twice.
      {"enum under code 15: numbers and digit strings",
       R"({"type": 15, "enum": [7, 12345678901234567890, "0042",
                                "1234567890123456789012345678901234567890"]})",
       {}},
      {"enum under code 15: one value spelt as a number and as digits",
       R"({"type": 15, "enum": [7, "0007", "42", "042", "12345678901234567890",
                                12345678901234567890]})",
       {"error field.k.enum[1]: equal to an earlier member; each member must "
        "differ",
        "error field.k.enum[3]: equal to an earlier member; each member must "
        "differ",
        "error field.k.enum[5]: equal to an earlier member; each member must "
        "differ"}},
      {"enum under code 15: strings that are no digit string, a repeat",
       R"({"type": 15, "enum": ["0042", "-42", "", "4.0", "0042", true]})",
       {"error field.k.enum[1]: code 15 takes only an integer of at least "
        "-2147483648 or a string of the digits 0 to 9 (got the string "
        R"("-42"))",
        "error field.k.enum[2]: code 15 takes only an integer of at least "
        R"(-2147483648 or a string of the digits 0 to 9 (got the string ""))",
        "error field.k.enum[3]: code 15 takes only an integer of at least "
        "-2147483648 or a string of the digits 0 to 9 (got the string "
        R"("4.0"))",
        "error field.k.enum[4]: equal to an earlier member; each member must "
        "differ",
        "error field.k.enum[5]: code 15 takes only an integer of at least "
        "-2147483648 or a string of the digits 0 to 9 (got true)"}},
      {"digit-string members against the bounds and multipleOf, exactly",
       R"({"type": 15, "exclusiveMaximum": 1e20, "minimum": 10, "multipleOf": 5,
           "enum": ["100000000000000000000", "099999999999999999995", "0005",
                    "00000000000000000000000000000000000000010", "12"]})",
       {R"(warning field.k.enum[0]: never passes: it fails "exclusiveMaximum")",
        R"(warning field.k.enum[2]: never passes: it fails "minimum")",
        R"(warning field.k.enum[4]: never passes: it fails "multipleOf")"}},
      {"enum members that fail the other constraints",
       R"({"type": 8, "maxLength": 3, "pattern": "^a[a-z]*$", "enum": ["abcd", "b", "ab"]})",
       {R"(warning field.k.enum[0]: never passes: it fails "maxLength")",
        R"(warning field.k.enum[1]: never passes: it fails "pattern")"}},
      {"numeric enum members out of bounds or not a multiple",
       R"({"type": 2, "exclusiveMinimum": 1, "multipleOf": 3, "enum": [1, 4, 6]})",
       {R"(warning field.k.enum[0]: never passes: it fails "exclusiveMinimum")",
        R"(warning field.k.enum[1]: never passes: it fails "multipleOf")"}},
      {"minimum above maximum",
       R"({"type": 3, "minimum": 2.5, "maximum": 2})",
       {"error field.k.minimum: no value can pass between \"minimum\" and "
        "\"maximum\""}},
      {"exclusive bounds that leave no integer",
       R"({"type": 11, "exclusiveMinimum": 3, "exclusiveMaximum": 4})",
       {"error field.k.exclusiveMinimum: no value can pass between "
        "\"exclusiveMinimum\" and \"exclusiveMaximum\""}},
      // Beyond 2^64 - 1 the bounds are doubles whose neighbours a long
      // double cannot hold: compared, never stepped by one.
      {"large bounds that leave no integer: inclusive and strict",
       R"({"type": 15, "minimum": 1e20, "exclusiveMaximum": 1e20})",
       {"error field.k.minimum: no value can pass between \"minimum\" and "
        "\"exclusiveMaximum\""}},
      {"large bounds that leave no integer: strict on both sides",
       R"({"type": 15, "exclusiveMinimum": 18446744073709551615,
           "exclusiveMaximum": 18446744073709551616})",
       {"error field.k.exclusiveMinimum: no value can pass between "
        "\"exclusiveMinimum\" and \"exclusiveMaximum\""}},
      {"large bounds that leave no integer: strict below, inclusive above",
       R"({"type": 15, "exclusiveMinimum": 1e30, "maximum": 1e30})",
       {"error field.k.exclusiveMinimum: no value can pass between "
        "\"exclusiveMinimum\" and \"maximum\""}},
      {"large bounds that leave one integer: strict on both sides",
       R"({"type": 15, "exclusiveMinimum": 18446744073709551614,
           "exclusiveMaximum": 18446744073709551616})",
       {}},
      {"large bounds that leave one integer: inclusive",
       R"({"type": 15, "minimum": 1e20, "maximum": 1e20})",
       {}},
      {"exclusive bounds that leave reals",
       R"({"type": 3, "exclusiveMinimum": 3,
           "exclusiveMaximum": 4})",
       {}},
      {"a range outside what the code holds",
       R"({"type": 1, "minimum": 2147483648})",
       {"error field.k.minimum: outside what code 1 can hold (-2147483648 to "
        "2147483647); no value can pass"}},
      {"code 15 holds digit strings beyond the int",
       R"({"type": 15, "minimum": 1e30})",
       {}},
      {"code 2 below zero",
       R"({"type": 2, "maximum": -1})",
       {"error field.k.maximum: outside what code 2 can hold (0 to "
        "4294967295); no value can pass"}},
      {"lengths and item counts that cross",
       R"({"type": 8, "minLength": 3, "maxLength": 2, "minItems": 5, "maxItems": 4})",
       {R"(error field.k.minLength: greater than "maxLength"; no string can pass)",
        R"(error field.k.minItems: greater than "maxItems"; no array can pass)"}},
      {"minItems of 2 on an X-or-list code",
       R"({"type": 10, "minItems": 2})",
       {"warning field.k.minItems: counts only an array: a single value "
        "passes, while an array of fewer elements is refused"}},
      {"misspelt constraints are errors; unknown members, and misspelt type "
       "and necessary as before, warnings",
       R"({"type": 4, "maxLenght": 5, "Pattern": "^a$", "Type": 4, "unit": "cm"})",
       {"error field.k.maxLenght: did you mean maxLength? it is not enforced",
        "error field.k.Pattern: did you mean pattern? it is not enforced",
        "warning field.k.Type: ignored: not a member the checker reads in a "
        "key rule (did you mean \"type\"?)",
        "warning field.k.unit: ignored: not a member the checker reads in a "
        "key rule"}},
      {"description is a string",
       R"({"type": 4, "description": 5})",
       {"error field.k.description: not a string (got 5)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    // At 53 bits 2^64 - 2 rounds to 2^64, the two strict bounds look equal, and the lint would
    // report an empty range where this row expects none. The neighbouring row with 2^64 - 1 needs
    // no such care: its range is empty at either precision. The test goes on with the rows that
    // follow.
    if (needsExtendedPrecision(row.description) && !longDoubleIsExtended()) {
      continue;  // valgrind: see longDoubleIsExtended()
    }
    // The rule's text is set between an opening and two closing braces, which end "field" and the
    // rule set. Parsing it, rather than building it in C++, gives the findings offsets and so the
    // order of the text.
    const Parsed parsed =
        parse(std::string(R"({"field": {"k": )") + row.rule + "}}");
    // An empty expected list is a real check as well: it demands that the lint find nothing at
    // all, not even a warning.
    EXPECT_EQ(describeAll(lintRuleSet(parsed.value)), row.findings);
  }
}

// What the lint now admits (fractional bounds on integer codes, digit
// strings in code 15's enum) or refuses (a range beyond 2^64 that holds no
// integer), the checker reads so: on the raw and on the prepared path, each
// value's verdict as the lint's messages say.
TEST(LintConstraints, SaysWhatTheCheckerDoes) {
  // Ties the lint's opinion of one key rule to the checker's verdicts on sample values, so that
  // neither can change its reading of a rule without the other.
  struct Row {
    const char* rule;
    // Whether the lint gives at least one error for the rule. Warnings do not count: the
    // fractional bounds below are warned about and still have false here. It also decides whether
    // the prepared path is tried.
    bool lintErrors;
    // The first of each pair is JSON text, so the number 0 and the string "0" are two different
    // values; the second is whether the checker must accept it.
    std::vector<std::pair<const char*, bool>> values;  // value, verdict
  };
  // The values stand on both sides of each limit. For "exclusiveMinimum" -0.5 and "maximum" 2.5
  // under code 15, -1 fails, 0 and "0002" pass, and 3 fails both as a number and as digits. The
  // list [1, 0] fails under code 11 through its second element. The two 40-digit strings differ in
  // the last digit alone, so a comparison through a double would wrongly take them as equal.
  const Row rows[] = {
      // "minimum": 0.5 means 1, "exclusiveMaximum": 2.5 means "maximum": 2.
      {R"({"type": 1, "minimum": 0.5, "exclusiveMaximum": 2.5})",
       false,
       {{"0", false}, {"1", true}, {"2", true}, {"3", false}}},
      {R"({"type": 15, "exclusiveMinimum": -0.5, "maximum": 2.5})",
       false,
       {{"-1", false},
        {"0", true},
        {R"("0")", true},
        {R"("0002")", true},
        {R"("3")", false},
        {"3", false}}},
      {R"({"type": 11, "exclusiveMinimum": 0.5})",
       false,
       {{"0", false}, {"1", true}, {"[1, 0]", false}}},
      // Each member by its exact value: a digit-string member and a number
      // member alike pass the int and every spelling of their value.
      {R"({"type": 15, "enum": ["0042", 7]})",
       false,
       {{R"("0042")", true},
        {R"("42")", true},
        {R"("042")", true},
        {"42", true},
        {R"("43")", false},
        {"43", false},
        {"7", true},
        {R"("007")", true},
        {R"("7")", true}}},
      {R"({"type": 15, "enum": ["1234567890123456789012345678901234567890"]})",
       false,
       {{R"("1234567890123456789012345678901234567890")", true},
        {R"("1234567890123456789012345678901234567891")", false}}},
      // No integer is at least 1e20 and below it: every value fails.
      {R"({"type": 15, "minimum": 1e20, "exclusiveMaximum": 1e20})",
       true,
       {{R"("100000000000000000000")", false},
        {R"("99999999999999999999")", false},
        {R"("100000000000000000001")", false},
        {"5", false}}},
      {R"({"type": 15, "exclusiveMinimum": 18446744073709551615,
           "exclusiveMaximum": 18446744073709551616})",
       true,
       {{R"("18446744073709551615")", false},
        {R"("18446744073709551616")", false}}},
  };
  // One options object serves both paths, so a difference between their verdicts can come only
  // from the form of the rule set. Many of the values are meant to fail, and syslog is turned off
  // for all of them.
  CheckOptions quiet;
  quiet.syslog = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const Parsed rules =
        parse(std::string(R"({"field": {"k": )") + row.rule + "}}");
    // Reduces the findings to the one question the row asks: is there an error among them? What
    // the messages say is covered by the table test before this one.
    bool errors = false;
    for (const RuleSetFinding& finding : lintRuleSet(rules.value)) {
      errors = errors || finding.severity == Severity::Error;
    }
    EXPECT_EQ(errors, row.lintErrors);
    // Built once for each rule and used for all of its values, as a prepared rule set can be
    // reused between checks.
    const RuleSet prepared = RuleSet::fromJson(rules.value);
    for (const auto& [value, verdict] : row.values) {
      SCOPED_TRACE(value);
      // The value's text is pasted in as it stands, quotes included, so the reader decides its
      // type and the test need not convert anything.
      const Json::Value params =
          parse(std::string(R"({"k": )") + value + "}").value;
      // A new report for each call, so that nothing from an earlier value can be in it.
      CheckReport raw;
      // The return value is the verdict; what the report holds is not examined here.
      EXPECT_EQ(ParameterChecker::check(params, rules.value, raw, quiet),
                verdict);
      // Where the lint gives an error, the raw path alone is asked, and it must still refuse each
      // of the listed values: in both of those rows every verdict is false.
      if (!row.lintErrors) {
        CheckReport fromPrepared;
        EXPECT_EQ(
            ParameterChecker::check(params, prepared, fromPrepared, quiet),
            verdict);
      }
    }
  }
}

// Patterns: the syntax ECMA-262 and RE2 read alike passes (warned about
// only when unanchored); everything else is an error that says what to write.
TEST(LintConstraints, AdmitsOnlyThePortablePatternSyntax) {
  // These are C++ strings, mostly raw, with a backslash written once; the table of refused
  // patterns holds JSON text, where it is doubled. The last entry shows that alternatives count as
  // anchored when each branch has its own ^ and $.
  const std::vector<std::string> portable = {
      "^$",
      R"(^[a-z0-9._-]+@[a-z0-9.-]+$)",
      R"(^\d{3}-\d{4}$)",
      R"(^\w+\W\b\B\D$)",
      R"(^\t\n\r\f\v\x41$)",
      R"(^\p{Nd}\P{Nd}[\p{Nd}\d]$)",
      R"(^(?:ab|cd)*?x+?y??z{2}w{2,}v{1,100}$)",
      R"(^[^\]\[\\-]\.\*\+\?\(\)\{\}\|\/\^\$$)",
      "^\xC3\xA9\xF0\x9F\x98\x80+$",  // characters written as themselves
      "^(a|b)$|^c$",
  };
  for (const std::string& pattern : portable) {
    SCOPED_TRACE(pattern);
    // Built in C++ so that a pattern needs no JSON escaping on top of its own.
    Json::Value rules;
    rules["field"]["k"]["type"] = 4;
    rules["field"]["k"]["pattern"] = pattern;
    // Without a "maxLength" the lint would warn about the pattern's cost, and the list compared
    // below would not be empty.
    rules["field"]["k"]["maxLength"] = 64;
    // Empty means no warning either, so each pattern in the list has to be anchored as well as
    // portable.
    EXPECT_EQ(describeAll(lintRuleSet(rules)), std::vector<std::string>{});
  }

  struct Row {
    const char* pattern;  // as JSON text
    const char* message;
  };
  // The delimiter x is needed because several patterns hold a closing bracket followed by a quote,
  // which would end a plain raw string. One finding is expected for each row, so a pattern with a
  // syntax error such as "*a" is not also reported as unanchored. Two rows are warnings: "abc",
  // and "^a$|b", whose second branch has no anchors. The three nested counts of 1000 each pass the
  // limit by themselves; it is RE2 that refuses their product.
  const std::vector<Row> refused = {
      {R"x("^a.b$")x",
       R"(error field.k.pattern: "." skips other line ends in each engine; write a bracket class such as [^\n\r] instead)"},
      {R"x("^\\s$")x",
       R"(error field.k.pattern: "\s" means other spaces in each engine; write [ \t\n\r\f\v] instead)"},
      {R"x("^\\S$")x",
       R"(error field.k.pattern: "\S" means other spaces in each engine; write [^ \t\n\r\f\v] instead)"},
      {R"x("^\\u0041$")x",
       R"(error field.k.pattern: "\u" is not read by RE2; write the character itself, or \xHH below 0x100)"},
      {R"x("^(?=a)")x",
       "error field.k.pattern: lookaround is not read by RE2; match the text "
       "itself instead, with ^, $ and alternatives"},
      {R"x("(?<!a)b")x",
       "error field.k.pattern: lookaround is not read by RE2; match the text "
       "itself instead, with ^, $ and alternatives"},
      {R"x("^(a)\\1$")x",
       "error field.k.pattern: a backreference is not read by RE2; write out "
       "the alternatives instead"},
      {R"x("^(?<n>a)$")x",
       "error field.k.pattern: a named group; write (?: ) or ( ) instead"},
      {R"x("(?i)a")x",
       R"(error field.k.pattern: "(?i" is outside the portable pattern syntax; write (?: ) for a group)"},
      {R"x("^a{1001}$")x",
       "error field.k.pattern: a count above 1000, which RE2 does not read"},
      {R"x("^a**$")x",
       R"(error field.k.pattern: a quantifier after a quantifier ("*"); put the first in a group (?: ))"},
      {R"x("*a")x", R"(error field.k.pattern: nothing to repeat before "*")"},
      {R"x("^a{x}$")x",
       R"(error field.k.pattern: "{" starts no count {n}, {n,} or {n,m}; write "\{" for the character)"},
      {R"x("^[]a]$")x",
       R"(error field.k.pattern: an empty class, or "]" first in a class, is read otherwise by each engine; write "\]" for the character)"},
      {R"x("^[[:alpha:]]$")x",
       R"(error field.k.pattern: a "[" in a class; write "\[" for the character)"},
      {R"x("^[z-a]$")x",
       "error field.k.pattern: a range out of order in a class"},
      {R"x("^\\p{Greek}$")x",
       R"(error field.k.pattern: "\p{Greek}" is not a General_Category both engines read; write one such as \p{L}, \p{Lu} or \p{Nd})"},
      {R"x("^\\z$")x",
       R"(error field.k.pattern: "\z" is outside the portable pattern syntax; escape only syntax characters, or write the character itself)"},
      {R"x("^(a$")x", R"(error field.k.pattern: unbalanced "(")"},
      {R"x("\udc00")x", "error field.k.pattern: not valid UTF-8"},
      {R"x("^(?:(?:a{1000}){1000}){1000}$")x",
       "error field.k.pattern: refused by RE2: invalid repetition size: "
       "{1000}"},
      {R"x("abc")x",
       "warning field.k.pattern: not anchored: it passes any string that "
       "holds a match; write ^...$ to match the whole string"},
      {R"x("^a$|b")x",
       "warning field.k.pattern: not anchored: it passes any string that "
       "holds a match; write ^...$ to match the whole string"},
      {"7", "error field.k.pattern: not a string (got 7)"},
      // A program this large costs as many steps per byte where RE2's DFA
      // gives up: the cap refuses it, whatever its syntax.
      {R"x("^[a-t]*[a-q][^u-z]{1000}x[a-z]*$")x",
       "error field.k.pattern: compiles to 8006 instructions, more than 512: "
       "matching could cost as much for each byte of a value; the checker "
       "refuses it as a broken rule"},
      {R"x("^[a-t]*[a-q][a-z]{507}x[a-z]*$")x",
       "error field.k.pattern: compiles to 513 instructions, more than 512: "
       "matching could cost as much for each byte of a value; the checker "
       "refuses it as a broken rule"},
      {R"x("^\\p{L}$")x",
       "error field.k.pattern: compiles to 1195 instructions, more than 512: "
       "matching could cost as much for each byte of a value; the checker "
       "refuses it as a broken rule"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.pattern);
    // "maxLength" is given for the same reason as above: it keeps the warning about cost out of
    // the list, which must hold the one message of the row.
    const Parsed parsed = parse(
        std::string(
            R"({"field": {"k": {"type": 4, "maxLength": 64, "pattern": )") +
        row.pattern + "}}}");
    EXPECT_EQ(describeAll(lintRuleSet(parsed.value)),
              std::vector<std::string>{row.message});
  }
}

// A pattern's cost grows with the value's length: a key without maxLength
// is warned about, at the pattern, on every code that takes one; a pattern
// at the cap passes.
TEST(LintConstraints, WarnsOfAPatternWithoutMaxLength) {
  // One text for all three codes: the message names neither the code nor the pattern.
  const std::string warning =
      "warning field.k.pattern: without \"maxLength\" on the key: matching "
      "costs time in proportion to the value's length, which then only the "
      "size of the request bounds";
  // The codes to which "pattern" applies, the same three that the lint's own message for
  // "maxLength" lists.
  for (const int code : {4, 8, 9}) {
    SCOPED_TRACE(code);
    Json::Value rules;
    rules["field"]["k"]["type"] = code;
    // One repetition fewer than the 507 that the test above expects to be refused at 513
    // instructions. Together the two tests hold the cap from both sides: 512 passes and 513 does
    // not.
    rules["field"]["k"]["pattern"] = "^[a-t]*[a-q][a-z]{506}x[a-z]*$";
    EXPECT_EQ(describeAll(lintRuleSet(rules)),
              std::vector<std::string>{warning});
    // Added to the same rule set, so the one thing that differs between the two calls is this
    // member, and its presence alone must remove the warning.
    rules["field"]["k"]["maxLength"] = 254;
    EXPECT_EQ(describeAll(lintRuleSet(rules)), std::vector<std::string>{});
  }
}

// Nested rule sets are linted as the rule set itself, with the whole path;
// 32 deep is the limit; names must be UTF-8 at every depth.
TEST(LintConstraints, LintsNestedRuleSetsToTheLimit) {
  // Three levels: the top, the rule set of "items" under code 13, and that of "dims" under code 7.
  // The faulty "additionalProperties" of the top stands last in the text, so its finding comes
  // last although it belongs to the outermost level.
  const Parsed nested = parse(R"({"field": {"items": {"type": 13,
      "field": {"qty": {"type": "1"},
                "dims": {"type": 7, "additionalProperties": 0,
                         "has_one": [["w", "\udc00"]]}}}},
      "additionalProperties": null})");
  EXPECT_EQ(
      describeAll(lintRuleSet(nested.value)),
      (std::vector<std::string>{
          R"(error field.items.field.qty.type: not an integer (got the string "1"))",
          "error field.items.field.dims.additionalProperties: not true or "
          "false (got 0)",
          R"(warning field.items.field.dims.has_one[0][0]: no "field" rule mentions "w")",
          "error field.items.field.dims.has_one[0][1]: the name is not valid "
          "UTF-8, which the checker and a JSON Schema validator read "
          "differently (each bad byte is shown as U+FFFD)",
          "warning field.items.field.dims.has_one[0][1]: no \"field\" rule "
          "mentions \"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
          "error additionalProperties: not true or false (got null)",
      }));

  // Rule sets nested `depth` deep: the outermost one, then each key "o" of
  // code 7 holding the next.
  const auto deep = [](int depth) {
    // Grown from the outside in through a pointer, as with the odd shapes above; the pointer stays
    // valid because adding a member to one JsonCpp object does not move the others.
    Json::Value rules;
    Json::Value* at = &rules;
    // Starts at 1 because the outermost rule set is already one level: depth 32 gives 31 keys "o",
    // and depth 33 gives 32.
    for (int i = 1; i < depth; ++i) {
      Json::Value& rule = (*at)["field"]["o"];
      rule["type"] = 7;
      // The key rule is itself the next rule set: its "field" is a member beside its "type", so
      // the next round writes into this same object.
      at = &rule;
    }
    (*at)["additionalProperties"] = false;
    return rules;
  };
  // The limit itself is allowed and gives no finding; with the 33 below, the boundary is held from
  // both sides.
  EXPECT_TRUE(lintRuleSet(deep(32)).empty());
  std::string path = "field.o";
  // Adds 31 steps to the one already there, 32 in all. That is the path of the last key rule,
  // whose own members would be the 33rd rule set: the error is put on the rule that goes too deep,
  // and it is the only one.
  for (int i = 2; i <= 32; ++i) {
    path += ".field.o";
  }
  EXPECT_EQ(describeAll(lintRuleSet(deep(33))),
            std::vector<std::string>{
                "error " + path +
                ": a rule set nested deeper than 32; the checker refuses it "
                "as a broken rule"});
}

// With LintOptions::query, every code a query's strings cannot pass is a
// warning naming the code to use; without it, nothing changes.
TEST(LintConstraints, QueryOptionNamesTheCodeToUse) {
  // One key for each code from 1 to 13 and for 15, then three variants: code 3 with "numeral" true
  // and false, and code 4 with a format. Each of these rules is sound in itself, so whatever is
  // found later comes from the query option.
  const Parsed parsed = parse(R"({"field": {
      "a": {"type": 1}, "b": {"type": 2}, "c": {"type": 3}, "d": {"type": 4},
      "e": {"type": 5}, "f": {"type": 6}, "g": {"type": 7}, "h": {"type": 8},
      "i": {"type": 9}, "j": {"type": 10}, "k": {"type": 11},
      "l": {"type": 12}, "m": {"type": 13}, "n": {"type": 15},
      "o": {"type": 3, "numeral": true}, "p": {"type": 4, "format": "date"},
      "q": {"type": 3, "numeral": false}}})");
  // Without options and with default ones the result must be the same empty list; the query
  // warnings have to be asked for.
  EXPECT_TRUE(lintRuleSet(parsed.value).empty());
  EXPECT_TRUE(lintRuleSet(parsed.value, LintOptions{}).empty());
  LintOptions query;
  query.query = true;
  // The middle part that all the expected messages share; the code stands before it and the advice
  // after it.
  const std::string strings =
      " never passes in a query, whose values are strings; ";
  // Keys without a warning matter as much as those with one: codes 4, 5, 8, 9 and 15 are missing
  // from the list, and so is "o", where "numeral" is true. "q" has "numeral" false and is treated
  // exactly as "c", which lacks the member, so it is the value that counts and not its presence.
  EXPECT_EQ(describeAll(lintRuleSet(parsed.value, query)),
            (std::vector<std::string>{
                "warning field.a.type: code 1" + strings +
                    "use 15 (an integer or a digit string)",
                "warning field.b.type: code 2" + strings +
                    "use 15 (an integer or a digit string)",
                "warning field.c.type: code 3" + strings +
                    "add \"numeral\": true, which passes a number's text too",
                "warning field.f.type: code 6" + strings +
                    "use 9 (a string, or the strings of a repeated key)",
                "warning field.g.type: code 7" + strings +
                    "a query holds no objects; use 4 (a string)",
                "warning field.j.type: code 10" + strings +
                    "use 15 for one integer, or 9 for a repeated key",
                "warning field.k.type: code 11" + strings +
                    "use 15 for one integer, or 9 for a repeated key",
                "warning field.l.type: code 12" + strings +
                    "a query holds no objects; use 4 (a string)",
                "warning field.m.type: code 13" + strings +
                    "a query holds no objects; use 4 (a string)",
                "warning field.q.type: code 3" + strings +
                    "add \"numeral\": true, which passes a number's text too",
            }));
}

// A whole rule set's findings, for the rows below.
struct RuleSetRow {
  // Unlike the rows of single key rules above, a row here holds a whole rule set, and its paths
  // start at the root. That leaves room for members of the rule set itself and for several keys at
  // once.
  const char* description;
  const char* ruleSet;
  std::vector<std::string> findings;
};

// Uses a non-fatal comparison, so one wrong row does not hide the rest, and the trace gives the
// description of the row that failed. The rule sets are parsed, which puts the findings in the
// order of the text; the offsets themselves are not compared.
void expectFindings(const std::vector<RuleSetRow>& rows) {
  for (const RuleSetRow& row : rows) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(describeAll(lintRuleSet(parse(row.ruleSet).value)), row.findings);
  }
}

// The members for formats, numerals, nulls and key counts: where each
// applies, the shape of its value, and a misspelling of each.
TEST(LintNewMembers, FindsEachMisuse) {
  // The list of names as the message prints it. A format added to the library changes this string
  // and with it the rows that use it.
  const std::string formats =
      "not one of date, time, date-time, email, uuid, uri, ipv4, ipv6, "
      "hostname";
  // "datetime" is near enough to a known name to get a suggestion, and "colour" is not. A step of
  // 0.5 is wrong on code 1, whose values are whole, while 0.01 is fine on code 3. Among
  // misspellings at the top, "maxPropertie" is an error and "feild" stays a warning. Counts are
  // compared with each other when both are valid: 3 and 2 are reported as crossed at
  // "minProperties", while -1 and 1.5 give a finding for their own shape alone.
  const std::vector<RuleSetRow> rows = {
      {"each where it applies, lint clean",
       R"({"field": {"d": {"type": 9, "format": "date-time"},
                     "n": {"type": 3, "numeral": true, "multipleOf": 0.01},
                     "o": {"type": 7, "nullable": true, "minProperties": 1,
                           "maxProperties": 1},
                     "i": {"type": 11, "multipleOf": 3}},
           "minProperties": 0, "maxProperties": 4})",
       {}},
      {"format: an unknown name, a number, a code it does not apply to",
       R"({"field": {"a": {"type": 4, "format": "datetime"},
                     "b": {"type": 8, "format": "colour"},
                     "c": {"type": 4, "format": 5},
                     "d": {"type": 1, "format": "date"}}})",
       {"error field.a.format: " + formats +
            R"( (got the string "datetime"); did you mean "date-time"?)",
        "error field.b.format: " + formats + R"( (got the string "colour"))",
        "error field.c.format: not the name of a format (got 5)",
        "error field.d.format: does not apply to code 1; it applies to codes "
        "4, 8 and 9"}},
      {"numeral and nullable are booleans; numeral only on code 3",
       R"({"field": {"a": {"type": 3, "numeral": "yes", "nullable": 1},
                     "b": {"type": 15, "numeral": true}}})",
       {R"(error field.a.numeral: not true or false (got the string "yes"))",
        "error field.a.nullable: not true or false (got 1)",
        "error field.b.numeral: does not apply to code 15; it applies to "
        "code 3"}},
      {"multipleOf: any positive number on code 3, an integer elsewhere",
       R"({"field": {"a": {"type": 3, "multipleOf": 0},
                     "b": {"type": 3, "multipleOf": "0.5"},
                     "c": {"type": 1, "multipleOf": 0.5},
                     "d": {"type": 4, "multipleOf": 2}}})",
       {"error field.a.multipleOf: not a positive number (got 0)",
        R"(error field.b.multipleOf: not a positive number (got the string "0.5"))",
        "error field.c.multipleOf: not a positive integer up to "
        "18446744073709551615 (got 0.5)",
        "error field.d.multipleOf: does not apply to code 4; it applies to "
        "codes 1, 2, 3, 10, 11 and 15"}},
      {"misspellings: in a key rule, and of the new rule-set members at the "
       "top (the older ones stay warnings)",
       R"({"field": {"a": {"type": 4, "nulable": true, "formt": "date"},
                     "b": {"type": 7, "dependantRequired": {}}},
           "definitons": {}, "maxPropertie": 3, "feild": {}})",
       {"error field.a.nulable: did you mean nullable? it is not enforced",
        "error field.a.formt: did you mean format? it is not enforced",
        "error field.b.dependantRequired: did you mean dependentRequired? it "
        "is not enforced",
        "error definitons: did you mean definitions? it is not enforced",
        "error maxPropertie: did you mean maxProperties? it is not enforced",
        "warning feild: ignored: not a member the checker reads in a rule set "
        R"((did you mean "field"?))"}},
      {"an empty member name is no member",
       R"({"field": {"a": {"type": 9, "": ["ab"]}}})",
       {"warning field.a[\"\"]: ignored: not a member the checker reads in "
        "a key rule"}},
      {"definitions below the top are not read",
       R"({"field": {"o": {"type": 7, "definitions": {"x": {"type": 4}}}}})",
       {"warning field.o.definitions: ignored: only the top rule set's "
        "\"definitions\" are read"}},
      {"key counts: not whole, negative, crossed, on a code without keys",
       R"({"minProperties": -1, "maxProperties": 1.5,
           "field": {"o": {"type": 12, "minProperties": 3, "maxProperties": 2},
                     "s": {"type": 4, "maxProperties": 2}}})",
       {"error minProperties: not an integer from 0 to 18446744073709551615 "
        "(got -1)",
        "error maxProperties: not an integer from 0 to 18446744073709551615 "
        "(got 1.5)",
        "error field.o.minProperties: greater than \"maxProperties\"; no "
        "object can pass",
        "error field.s.maxProperties: does not apply to code 4; it applies to "
        "codes 7, 12 and 13"}},
  };
  expectFindings(rows);
}

// "dependentRequired" and "at_most_one": their shapes, and the names they
// give against the keys the rule set knows (under "field" or in a has_one
// group), which "additionalProperties": false makes an error.
TEST(LintNewMembers, DependenciesAndExclusiveGroups) {
  // A has_one group makes a name known: "iban" has no key rule, yet "at_most_one" may use it even
  // where other keys are refused. For "dependentRequired" both sides are checked, the key itself
  // (z) and the names in its list (a[0]). The last row shows that a nested rule set does not look
  // outwards: "a" is a key of the outer set and is still unknown inside "f". A group with one name
  // or none is a warning, since it cannot fail.
  const std::vector<RuleSetRow> rows = {
      {"known names, has_one's among them",
       R"({"field": {"price": {"type": 3}, "currency": {"type": 4},
                     "card": {"type": 4}},
           "has_one": [["card", "iban"]],
           "dependentRequired": {"currency": ["price"]},
           "at_most_one": [["card", "iban"]], "additionalProperties": false})",
       {R"(warning has_one[0][1]: no "field" rule mentions "iban")"}},
      {"shapes",
       R"({"field": {"a": {"type": 4}, "c": {"type": 4}},
           "dependentRequired": {"a": "b", "c": [1]},
           "at_most_one": [["a"], "b", []]})",
       {"error dependentRequired.a: not an array of names (got the string "
        "\"b\")",
        "error dependentRequired.c[0]: not a string (got 1)",
        "warning at_most_one[0]: fewer than two names; the group can never "
        "fail",
        R"(error at_most_one[1]: not an array of names (got the string "b"))",
        "warning at_most_one[2]: fewer than two names; the group can never "
        "fail"}},
      {"not an object, not an array",
       R"({"dependentRequired": [["a"]], "at_most_one": {"a": ["b"]}})",
       {"error dependentRequired: not an object of arrays of names, such as "
        R"({"currency": ["price"]} (got an array))",
        "error at_most_one: not an array of groups (got an object)"}},
      {"unknown names when the others are refused",
       R"({"field": {"a": {"type": 4}}, "additionalProperties": false,
           "dependentRequired": {"a": ["b"], "z": ["a"]},
           "at_most_one": [["a", "y"]]})",
       {"error dependentRequired.a[0]: names a key the rule set does not "
        "know, which \"additionalProperties\": false refuses whenever it is "
        "present",
        "error dependentRequired.z: names a key the rule set does not know, "
        "which \"additionalProperties\": false refuses whenever it is present",
        "error at_most_one[0][1]: names a key the rule set does not know, "
        "which \"additionalProperties\": false refuses whenever it is "
        "present"}},
      {"unknown names when the others pass are only unusual",
       R"({"field": {"a": {"type": 4}},
           "dependentRequired": {"a": ["b"]}})",
       {R"(warning dependentRequired.a[0]: neither "field" nor "has_one" mentions "b")"}},
      {"in a nested rule set, against its own keys",
       R"({"field": {"a": {"type": 4},
                     "f": {"type": 7, "additionalProperties": false,
                           "field": {"b": {"type": 4}},
                           "at_most_one": [["a", "b"]]}}})",
       {"error field.f.at_most_one[0][0]: names a key the rule set does not "
        "know, which \"additionalProperties\": false refuses whenever it is "
        "present"}},
  };
  expectFindings(rows);
}

// References: a key rule is linted as the rule it merges to, each
// definition once (its faults given there alone), and a recursion through a
// nested rule set ends.
TEST(LintReferences, LintsTheMergedRuleOnce) {
  // The key's own members win over those of its definition: "forest" takes type 13 although "node"
  // says 7. Faults that arise from the merge are reported at the key, even for a member written
  // elsewhere, as with field.b.minimum, where 0 comes from "money" and -1 from the key. In the
  // cycle row "cost" leads into the loop but is not part of it, so neither it nor the key "a" is
  // reported. The tree refers to itself through a nested rule set and is therefore no cycle.
  const std::vector<RuleSetRow> rows = {
      {"a definition's type and bounds count, lint clean",
       R"({"definitions": {"money": {"type": 3, "minimum": 0},
                           "short": {"maxLength": 8}},
           "field": {"price": {"ref": "money", "maximum": 10,
                               "necessary": true},
                     "name": {"ref": "short", "type": 4}}})",
       {}},
      {"members that meet the merged code",
       R"({"definitions": {"money": {"type": 3, "minimum": 0},
                           "short": {"maxLength": 8}},
           "field": {"a": {"ref": "money", "maxLength": 3},
                     "b": {"ref": "money", "maximum": -1},
                     "c": {"ref": "short", "type": 1},
                     "d": {"ref": "short"}}})",
       {"error field.a.maxLength: does not apply to code 3; it applies to "
        "codes 4, 8 and 9",
        "error field.b.minimum: no value can pass between \"minimum\" and "
        "\"maximum\"",
        "error field.c.maxLength: does not apply to code 1; it applies to "
        "codes 4, 8 and 9",
        "error field.d.type: missing; the key is refused whenever it is "
        "present"}},
      {"a definition's fault once, however many keys refer to it",
       R"({"definitions": {"m": {"type": 3, "minimum": "0", "unit": "EUR"}},
           "field": {"a": {"ref": "m"}, "b": {"ref": "m", "necessary": true}}})",
       {R"(error definitions.m.minimum: not a finite number (got the string "0"))",
        "warning definitions.m.unit: ignored: not a member the checker reads "
        "in a key rule"}},
      {"names that are no definition, with a did-you-mean",
       R"({"definitions": {"money": {"type": 3}, "bad": 5},
           "field": {"a": {"ref": "mony"}, "b": {"ref": 5},
                     "c": {"ref": "bad"}, "d": {"ref": "zzzzzzzz"}}})",
       {"error definitions.bad: not an object; a definition is a key rule, "
        "such as {\"type\": 3, \"minimum\": 0} (got 5)",
        R"(error field.a.ref: refers to no definition (did you mean "money"?))",
        "error field.b.ref: not the name of a definition (got 5)",
        "error field.c.ref: refers to a definition that is not a key rule",
        "error field.d.ref: refers to no definition"}},
      {"a ref without definitions",
       R"({"field": {"a": {"ref": "money"}}})",
       {"error field.a.ref: refers to no definition; the rule set has no "
        "\"definitions\""}},
      {"definitions not an object",
       R"({"definitions": [], "field": {"a": {"ref": "money"}}})",
       {"error definitions: not an object of key rules, by name (got an "
        "array)",
        "error field.a.ref: refers to no definition; the rule set has no "
        "\"definitions\""}},
      {"a cycle of refs alone: at each definition in it, not at its users",
       R"({"definitions": {"money": {"ref": "price"},
                           "price": {"ref": "money"},
                           "cost": {"ref": "money"}},
           "field": {"a": {"ref": "cost"}}})",
       {"error definitions.money.ref: a cycle: the refs come back to this "
        "rule without a nested rule set between; the checker refuses it as a "
        "broken rule",
        "error definitions.price.ref: a cycle: the refs come back to this "
        "rule without a nested rule set between; the checker refuses it as a "
        "broken rule"}},
      {"a definition that refers to itself",
       R"({"definitions": {"me": {"type": 4, "ref": "me"}}})",
       {"error definitions.me.ref: a cycle: the refs come back to this rule "
        "without a nested rule set between; the checker refuses it as a "
        "broken rule"}},
      {"a tree: a definition whose nested rule set refers to it again",
       R"({"definitions": {"node": {"type": 7, "additionalProperties": false,
                                    "field": {"name": {"type": 4},
                                              "children": {"type": 13,
                                                           "ref": "node"}}}},
           "field": {"root": {"ref": "node", "necessary": true},
                     "forest": {"ref": "node", "type": 13, "maxItems": 8}}})",
       {}},
  };
  expectFindings(rows);

  // A chain one longer than the checker follows, and one at the limit.
  const auto chain = [](int links) {
    // Makes d0 refer to d1, d1 to d2 and so on for the given number of refs; there is one
    // definition more than there are links.
    Json::Value rules;
    for (int i = 0; i < links; ++i) {
      rules["definitions"]["d" + std::to_string(i)]["ref"] =
          "d" + std::to_string(i + 1);
    }
    // The end of the chain holds the type, so it reaches every definition before it through the
    // merge. Without it they would all resolve to a rule with no type.
    rules["definitions"]["d" + std::to_string(links)]["type"] = 4;
    return rules;
  };
  // From d0 there are exactly 32 refs to follow, which is still within the limit.
  EXPECT_TRUE(lintRuleSet(chain(32)).empty());
  // With 33 links only d0 is too far from the end: d1 has 32 refs left and is allowed. Hence one
  // finding, and not one for each definition.
  EXPECT_EQ(describeAll(lintRuleSet(chain(33))),
            std::vector<std::string>{
                "error definitions.d0.ref: a chain of more than 32 refs; the "
                "checker refuses it as a broken rule"});
}

// The lint stays linear through references: a tree of definitions that
// each refer to the next through a nested rule set and each referred to by
// many keys gives findings in proportion to the rule set, once per fault.
TEST(LintReferences, EachFaultOnceAcrossManyReferences) {
  Json::Value rules;
  // Large enough for repeated work to show in the number of findings: 200 keys that each walked
  // round all 200 definitions afresh could report up to 40000 faults.
  constexpr int kDefinitions = 200;
  for (int i = 0; i < kDefinitions; ++i) {
    // The reference stays valid although the last line of the loop adds to "field" of the same
    // rule set: JsonCpp does not move an object's members when others are added.
    Json::Value& rule = rules["definitions"]["n" + std::to_string(i)];
    rule["type"] = 7;
    // The modulo closes the ring: n199 refers back to n0. As the ref sits inside a nested rule set
    // of code 7, this is an allowed recursion and not a cycle, so the lint has to notice by itself
    // that it has been there before.
    rule["field"]["next"]["ref"] = "n" + std::to_string((i + 1) % kDefinitions);
    // 0 is no valid code, so each definition carries exactly one fault.
    rule["field"]["bad"]["type"] = 0;
    // Gives each definition a second user besides its neighbour in the ring, so it can be reached
    // by more than one way.
    rules["field"]["k" + std::to_string(i)]["ref"] = "n" + std::to_string(i);
  }
  const std::vector<RuleSetFinding> findings = lintRuleSet(rules);
  // One finding for each definition, 200 in all, however many refs lead to it.
  EXPECT_EQ(findings.size(), static_cast<std::size_t>(kDefinitions));
  for (const RuleSetFinding& finding : findings) {
    // rfind with position 0 can match only at the very start, so this asks whether the path begins
    // with the prefix. A fault reported under a key such as field.k5 would fail here.
    EXPECT_EQ(finding.path.rfind("definitions.n", 0), 0U) << finding.path;
  }
}

// "default": judged by the checker against its own key rule (merged
// through "ref", nested rule sets included), and a default that cannot be
// used.
TEST(LintDefaults, JudgesEachDefaultByItsKeyRule) {
  // The common end of the messages for refused defaults. The part before it names the checker's
  // reason for refusing.
  const std::string refused =
      ": a request given the default would fail the "
      "check";
  // The limit from the definition "small" shows that the merged rule is the judge: 10 passes and
  // 11 is above the maximum. For an object the nested rules count too, so an empty default fails
  // where "e" is necessary. A default inherited from a definition is reported there once, while
  // "b", with its own default 2, passes. In the last row the rules themselves are faulty, and the
  // default 5 gets no finding of its own.
  const std::vector<RuleSetRow> rows = {
      {"defaults their rules pass",
       R"({"definitions": {"small": {"type": 1, "maximum": 10}},
           "field": {"a": {"type": 15, "default": "0042"},
                     "b": {"type": 9, "default": ["x", "y"]},
                     "c": {"ref": "small", "default": 10},
                     "d": {"type": 7, "field": {"e": {"type": 4}},
                           "default": {"e": "x"}}}})",
       {}},
      {"defaults their rules refuse",
       R"({"definitions": {"small": {"type": 1, "maximum": 10}},
           "field": {"a": {"type": 1, "default": "5"},
                     "b": {"type": 4, "maxLength": 2, "default": "abc"},
                     "c": {"ref": "small", "default": 11},
                     "d": {"type": 7, "field": {"e": {"type": 4,
                                                     "necessary": true}},
                           "default": {}}}})",
       {"error field.a.default: refused by its own key rule (wrong_type)" +
            refused,
        "error field.b.default: refused by its own key rule (too_long)" +
            refused,
        "error field.c.default: refused by its own key rule (above_maximum)" +
            refused,
        "error field.d.default: refused by its own key rule (missing_key)" +
            refused}},
      {"a default in a nested rule set, and one in a definition once",
       R"({"definitions": {"m": {"type": 3, "default": "x"}},
           "field": {"f": {"type": 7, "field": {"g": {"type": 5,
                                                     "default": 1}}},
                     "a": {"ref": "m"}, "b": {"ref": "m", "default": 2}}})",
       {"error definitions.m.default: refused by its own key rule "
        "(wrong_type)" +
            refused,
        "error field.f.field.g.default: refused by its own key rule "
        "(wrong_type)" +
            refused}},
      {"beside necessary: never used",
       R"({"field": {"a": {"type": 4, "necessary": true, "default": "x"}}})",
       {"warning field.a.default: never used: the key is necessary, so a "
        "request without it is refused before a default could fill it"}},
      {"on a broken rule only the rule's own fault",
       R"({"field": {"a": {"type": 1, "minimum": "x", "default": 5},
                     "b": {"default": 5}}})",
       {R"(error field.a.minimum: not a finite number (got the string "x"))",
        "error field.b.type: missing; the key is refused whenever it is "
        "present"}},
  };
  expectFindings(rows);
}

// A key rule's own "message": a UTF-8 string on any code, whose
// placeholders a record fills; a name no record has is a warning, since the
// message reads on without it, and a definition's is said where written.
TEST(LintMessages, FindsEachMisuse) {
  // What follows the placeholder in each of these warnings. The placeholder comes first, in its
  // braces, as the message's text has it.
  const std::string unknown =
      " is no placeholder, so the message leaves it out: a placeholder is "
      "{key} or a name of the record's params, such as {minimum}";
  // A name runs from "{" to the next "}", so "{x{y}" is one unknown name, "x{y", and "{open" with
  // no end is plain text. "{MinLength}" is unknown although "{minLength}" is not: case counts.
  // "{colour}" appears twice in the message and once in the findings. The long name is cut after
  // 32 characters. A misspelt "Message" beside a proper "message" gets a shorter warning, since
  // the proper one is in use.
  const std::vector<RuleSetRow> rows = {
      {"on every kind of code, with known placeholders, lint clean",
       R"({"field": {"a": {"type": 2, "maximum": 9,
                           "message": "{key} counts up to {maximum}, not {found}"},
                     "b": {"type": 7, "field": {}, "message": "is an address"},
                     "c": {"type": 8, "message": "{minItems} {maxItems} {index} {repeats} {names} {count}"},
                     "d": {"type": 4, "message": "x { y"}}})",
       {}},
      {"not a string, an empty object, null",
       R"({"field": {"a": {"type": 4, "message": ["must be short"]},
                     "b": {"type": 1, "message": {}},
                     "c": {"type": 5, "message": null}}})",
       {"error field.a.message: not a string; the library's words are shown "
        "(got an array)",
        "error field.b.message: not a string; the library's words are shown "
        "(got an object)",
        "error field.c.message: not a string; the library's words are shown "
        "(got null)"}},
      {"not UTF-8 (\\udc00 is stored as a lone surrogate's bytes)",
       R"({"field": {"a": {"type": 4, "message": "bad \udc00"}}})",
       {"error field.a.message: not valid UTF-8"}},
      // Scanned as the renderer scans: "{" to the next "}", each unknown
      // name once, a "{" with no "}" after it plain text.
      {"unknown placeholders, each once, the empty one, a case that differs",
       R"({"field": {"a": {"type": 4, "minLength": 2,
                           "message": "{colour} {minLength} {size}{colour} {} {MinLength} {x{y} {open"}}})",
       {"warning field.a.message: {colour}" + unknown,
        "warning field.a.message: {size}" + unknown,
        "warning field.a.message: {}" + unknown,
        "warning field.a.message: {MinLength}" + unknown,
        "warning field.a.message: {x{y}" + unknown}},
      {"a long unknown name is cut",
       R"({"field": {"a": {"type": 4, "message": "{abcdefghijklmnopqrstuvwxyz0123456789}"}}})",
       {"warning field.a.message: {abcdefghijklmnopqrstuvwxyz012345...}" +
        unknown}},
      {"on a definition: said once, where it is written",
       R"({"definitions": {"n": {"type": 1, "message": 5}},
           "field": {"a": {"ref": "n"}, "b": {"ref": "n", "message": "{kind}"}}})",
       {"error definitions.n.message: not a string; the library's words are "
        "shown (got 5)",
        "warning field.b.message: {kind}" + unknown}},
      {"misspelt: a warning, since the library's words are shown instead",
       R"({"field": {"a": {"type": 4, "mesage": "too long"},
                     "b": {"type": 4, "Message": "x", "message": "y"}}})",
       {"warning field.a.mesage: ignored: not a member the checker reads in a "
        "key rule (did you mean \"message\"? as written, a client reads the "
        "library's words)",
        "warning field.b.Message: ignored: not a member the checker reads in a "
        "key rule (did you mean \"message\"?)"}},
  };
  expectFindings(rows);
}

// What the lint says of a message is what a client reads: the key put first
// unless the text places it, known placeholders filled (and left out where
// the failure has none), unknown ones left out; for every failure of the
// key, on the plain and the prepared path.
TEST(LintMessages, TheCheckerReadsThemAsTheLintSays) {
  // The value is taken out of the parse result; no text is needed, as nothing below looks at
  // offsets. Of the three messages, one uses an unknown placeholder, one places the key itself,
  // and one has no placeholder at all.
  const Json::Value rules = parse(R"({"field": {
      "n": {"type": 2, "minimum": 3, "maximum": 9,
            "message": "takes {minimum} to {maximum} {colour}items"},
      "s": {"type": 4, "necessary": true, "maxLength": 2,
            "message": "{key}: at most {maxLength}, not {found}{minimum}"},
      "t": {"type": 8, "message": "holds names"}}})")
                                .value;
  std::vector<RuleSetFinding> findings;
  // Lints while it prepares: the findings come back through the pointer, so there is no separate
  // call to lintRuleSet.
  const RuleSet prepared = RuleSet::fromJson(rules, &findings);
  // The set has a warning and must still be usable: a warning alone does not make ok() false.
  // Fatal, because the checks below depend on the prepared rules.
  ASSERT_TRUE(prepared.ok());
  ASSERT_EQ(describeAll(findings).size(), 1U);  // {colour}
  struct Row {
    const char* params;
    std::vector<std::string> messages;
  };
  // With n = 1 the maximum has no value, so "{maximum}" leaves nothing and two spaces remain in "3
  // to  items". "{colour}" vanishes in the same way before "items". In the second row the failing
  // elements of "t" are named by their index, 1 and 3. In the third "s" is absent altogether, and
  // its message still serves for the missing key, with both placeholders empty.
  const std::vector<Row> rows = {
      // below_minimum's params hold the minimum alone, too_long's the
      // maxLength; the type's failure holds the range and the kind found.
      {R"({"n": 1, "s": "abc"})",
       {"n takes 3 to  items", "s: at most 2, not "}},
      {R"({"n": "x", "s": 1, "t": ["a", 2, "b", 3]})",
       {"n takes 3 to 9 items", "s: at most , not a number", "t[1] holds names",
        "t[3] holds names"}},
      {R"({"t": "a"})", {"s: at most , not ", "t holds names"}},
  };
  // Keeps the order of the failures, so the comparisons below check which failure comes first as
  // well as the wording.
  const auto messagesOf = [](const CheckReport& report) {
    std::vector<std::string> messages;
    for (const CheckFailure& failure : report.failures) {
      messages.push_back(failure.message);
    }
    return messages;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    CheckReport plain;
    // The rule set goes in as a plain JSON value here and as the prepared object further down,
    // with equal options, so both must give the same messages. The verdict is not looked at: each
    // of these params fails, and the words are the subject.
    ParameterChecker::check(parse(row.params).value, rules, plain,
                            CheckOptions(true, false));
    EXPECT_EQ(messagesOf(plain), row.messages);
    CheckReport report;
    ParameterChecker::check(parse(row.params).value, prepared, report,
                            CheckOptions(true, false));
    EXPECT_EQ(messagesOf(report), row.messages);
  }
  // A message that is not a string (a lint error) is passed over.
  CheckReport report;
  // The raw rule set is used, so the checker itself meets the number 7 where it expects text. It
  // must neither throw nor print the number.
  ParameterChecker::check(
      parse(R"({"m": 1})").value,
      parse(R"({"field": {"m": {"type": 4, "message": 7}}})").value, report,
      CheckOptions(true, false));
  // Fatal because the first failure is read next.
  ASSERT_EQ(report.failures.size(), 1U);
  // The library's own sentence, which begins with the key just as a custom message without "{key}"
  // does.
  EXPECT_EQ(report.failures[0].message, "m must be a string, not a number");
}

// A name that is not UTF-8 (JsonCpp stores "\udc00" as the bytes ED B0 80)
// is an error, and no path or message copies its bytes.
TEST(LintConstraints, NamesThatAreNotUtf8) {
  // Bad names in three places: as a key, as an enum member, and in a group after a good letter.
  // The reader accepts these lone surrogates and stores three bytes for each.
  const Parsed parsed = parse(
      R"({"field": {"\udc00": {"type": 4}, "ok": {"type": 4, "enum": ["\udc00"]}},
          "has_one": [["ok", "x\udfff"]]})");
  // Each bad byte becomes one replacement character, three for a surrogate, and the good "x"
  // before them is kept. The enum member is reported without being quoted, so its bytes do not
  // appear either. The name in the group gives two findings at one place, as it is also unknown.
  EXPECT_EQ(
      describeAll(lintRuleSet(parsed.value)),
      (std::vector<std::string>{
          "error field[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]: the "
          "name is not valid UTF-8, which the checker and a JSON Schema "
          "validator read differently (each bad byte is shown as U+FFFD)",
          "error field.ok.enum[0]: not valid UTF-8",
          "error has_one[0][1]: the name is not valid UTF-8, which the "
          "checker and a JSON Schema validator read differently (each bad "
          "byte is shown as U+FFFD)",
          "warning has_one[0][1]: no \"field\" rule mentions "
          "\"x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
      }));
  // A long string cut for "(got ...)" is cut between characters.
  Json::Value rules;
  // The 31 letters are followed by a character of two bytes, which fills bytes 32 and 33. A cut
  // after 32 bytes would keep half of it and put invalid UTF-8 into the message.
  rules["field"]["k"]["type"] = std::string(31, 'a') + "\xC3\xA9" + "tail";
  const std::vector<RuleSetFinding> findings = lintRuleSet(rules);
  ASSERT_EQ(findings.size(), 1U);
  // The whole character is dropped: the quoted part ends after the 31 letters, and the dots stand
  // for the rest.
  EXPECT_EQ(findings[0].message, "not an integer (got the string \"" +
                                     std::string(31, 'a') + "...\")");
}

}  // namespace
