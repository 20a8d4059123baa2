// The type checks of every type code, value by value: the verdict, the one
// line a failure logs and how many times the value is fetched. Each row runs
// through a recording source, a JSONArg and a request, which must agree.

#include <gtest/gtest.h>
#include <parameterchecker.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support.h"
#include "zul5/apirequest.h"

namespace {
using testing_support::json;
using testing_support::LogCapture;
using testing_support::RecordingSource;
using Lines = std::vector<std::string>;
using Calls = std::vector<std::string>;

// One expected outcome for one value under one type code, the unit that the tables below are made
// of. A row is judged by expectOnEveryPath(), which builds the rule and the parameters from `code`
// and `value` and compares each path's verdict and log lines with `valid` and `line`. Build rows
// with pass() or fail(), so that `valid` and `line` cannot contradict each other.
struct Row {
  std::string description;
  // Goes into the rule's "type" entry as it stands.
  int code;
  Json::Value value;  // the value of the key "k"
  // The verdict all five paths must give; no path has an expectation of its own.
  bool valid;
  // Holds the text as LogCapture::take() returns it, so without the file and line prefix, and with
  // the key "k" already filled in.
  std::string line;  // empty: no line
  // Checked only over the RecordingSource. The one has() call before the fetches is not counted
  // here.
  int gets;          // calls of get() a source of its own sees
};

// A row that must be accepted in silence: the empty line makes expectOnEveryPath() expect no log
// output at all, so an accepted value that still logs something fails.
Row pass(std::string description, int code, Json::Value value, int gets) {
  return Row{std::move(description), code, std::move(value), true, "", gets};
}

// A row that must be refused with exactly one line. `line` must not be empty here, since an empty
// one would be taken to mean that nothing is logged.
Row fail(std::string description, int code, Json::Value value, std::string line,
         int gets) {
  return Row{std::move(description), code, std::move(value), false,
             std::move(line),        gets};
}

// Builds an array from ready-made values, for elements JSON text cannot give. For example,
// json("[0, 4294967295]") holds two signed-kind numbers, while arrayOf() over unsignedKind()
// results keeps both as unsigned.
Json::Value arrayOf(std::initializer_list<Json::Value> elements) {
  Json::Value array(Json::arrayValue);
  for (const Json::Value& element : elements) {
    array.append(element);
  }
  return array;
}

// JsonCpp's reader keeps every integer from 0 to 2^63-1 as a signed one; these
// make the same numbers as unsigned-kind values.
Json::Value unsignedKind(std::uint64_t number) {
  // The constructor chosen by the argument's type sets the kind, so the cast to Json::UInt64 is
  // what makes even 5 an unsigned-kind value.
  return Json::Value(static_cast<Json::UInt64>(number));
}

// An array with holes: elements only at `indices`, set to `element`. JsonCpp
// reports a size one past the last index, and the holes read as null.
Json::Value sparse(std::initializer_list<Json::ArrayIndex> indices,
                   const Json::Value& element) {
  Json::Value array(Json::arrayValue);
  for (const Json::ArrayIndex index : indices) {
    // Assigning by index stores that one element and leaves the gaps unfilled, which append()
    // could not do. With indices 0 and 3 the array stores two elements but has size 4, and a walk
    // by index meets the first hole at 1.
    array[index] = element;
  }
  return array;
}

// `count` copies of `element`, then `last`.
Json::Value longArray(int count, const Json::Value& element,
                      const Json::Value& last) {
  Json::Value array(Json::arrayValue);
  for (int i = 0; i < count; ++i) {
    array.append(element);
  }
  // `last` lands at index `count`, which is the index a failure line must name: longArray(12, "s",
  // 12) has 13 elements and the number 12 sits at k[12].
  array.append(last);
  return array;
}

// Bypasses the JSON reader, so a row can hold bytes that are awkward or not valid in JSON text,
// such as a lone 0xff. Taking a std::string keeps the length, so zero bytes inside the value
// survive.
Json::Value text(const std::string& bytes) { return Json::Value(bytes); }

// Judges the row through every way a handler can reach the checker; all must
// give the same verdict and the same line.
void expectOnEveryPath(const Row& row) {
  // Names the row in every failure reported below, since all rows of a table share the same EXPECT
  // lines.
  SCOPED_TRACE(row.description + " (code " + std::to_string(row.code) + ")");
  // The same rule is used in two shapes: isValid() takes the bare rule of one key, while check()
  // takes a rule set in which that rule sits under "field" and then under the key's name.
  Json::Value keyRule(Json::objectValue);
  keyRule["type"] = row.code;
  Json::Value ruleSet(Json::objectValue);
  // Indexing a missing member of a JsonCpp object creates it, so the "field" object comes into
  // being here.
  ruleSet["field"]["k"] = keyRule;
  Json::Value params(Json::objectValue);
  params["k"] = row.value;
  // Compared as a whole list, so a second line, or a line where none is due, fails as surely as a
  // wrong text.
  const Lines expected = row.line.empty() ? Lines{} : Lines{row.line};

  {
    // Each path has its own block so that its LogCapture ends before the next begins; only one may
    // live at a time. The blocks also keep a line logged on one path from being counted for
    // another.
    SCOPED_TRACE("isValid over a recording source");
    LogCapture log;
    RecordingSource source(params);
    EXPECT_EQ(ParameterChecker::isValid(source, "k", keyRule), row.valid);
    // The exact sequence is compared, not just the totals: one has() first, then only fetches.
    // With gets = 3 the list is has:k, get:k, get:k, get:k. A checker that fetched before asking,
    // or asked twice, would fail here even with the right verdict.
    Calls calls{"has:k"};
    calls.insert(calls.end(), static_cast<std::size_t>(row.gets), "get:k");
    EXPECT_EQ(source.calls(), calls);
    EXPECT_EQ(log.take(), expected);
  }
  {
    // From here on only the verdict and the line are compared, because these sources do not record
    // the calls made of them.
    SCOPED_TRACE("isValid over a JSONArg");
    LogCapture log;
    JSONArg source(params);
    EXPECT_EQ(ParameterChecker::isValid(source, "k", keyRule), row.valid);
    EXPECT_EQ(log.take(), expected);
  }
  {
    SCOPED_TRACE("check over a JSONArg");
    LogCapture log;
    JSONArg source(params);
    EXPECT_EQ(ParameterChecker::check(source, ruleSet), row.valid);
    EXPECT_EQ(log.take(), expected);
  }
  {
    SCOPED_TRACE("check over JSON parameters");
    LogCapture log;
    EXPECT_EQ(ParameterChecker::check(params, ruleSet), row.valid);
    EXPECT_EQ(log.take(), expected);
  }
  {
    SCOPED_TRACE("check over a request");
    // The capture starts before the request is built, so a line logged while building it would
    // show up as well.
    LogCapture log;
    KEST::APIRequest request(params);
    EXPECT_EQ(ParameterChecker::check(&request, ruleSet), row.valid);
    EXPECT_EQ(log.take(), expected);
  }
  // Runs after all five paths, as they all start from the same `params`; a change made by one
  // could also alter what a later one judges. The row's own value is const and serves as the
  // reference.
  EXPECT_EQ(params["k"], row.value) << "the parameters were changed";
}

// Runs the whole table even when a row fails, since the EXPECT macros do not stop the test; one
// run therefore shows every row that disagrees.
void expectOnEveryPath(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    expectOnEveryPath(row);
  }
}

// The tables below name the kind each number is held as; should a JsonCpp
// release read them otherwise, their bound rows would quietly test something
// else.
TEST(TypeChecks, JsonCppHoldsTheBoundNumbersAsTheTablesSay) {
  // These three numbers exceed the signed 32-bit range, two of them the unsigned one too, yet all
  // are signed-kind. Rows labelled "signed-kind" depend on it.
  EXPECT_EQ(json("4294967295").type(), Json::intValue);
  EXPECT_EQ(json("5000000000").type(), Json::intValue);
  EXPECT_EQ(json("9223372036854775807").type(), Json::intValue);
  // 2^64-1 is above 2^63-1 and so cannot be held signed. This is why the code 11 table can use
  // plain JSON text for its largest unsigned-kind number.
  EXPECT_EQ(json("18446744073709551615").type(), Json::uintValue);
  EXPECT_EQ(unsignedKind(4294967295U).type(), Json::uintValue);
  // The decimal point alone makes a number real, even a whole one; the "whole real" rows rest on
  // this.
  EXPECT_EQ(json("3.0").type(), Json::realValue);
  // Keep this const: JsonCpp's non-const operator[] inserts a missing element when it is read, so
  // looking at index 1 would fill the very hole being tested.
  const Json::Value holes = sparse({0, 3}, "x");
  EXPECT_EQ(holes.size(), 4U);
  EXPECT_TRUE(holes[1].isNull());
}

// --- Codes 1 to 7: one JSON kind each ---------------------------------------

TEST(PlainTypes, PredicatesAndTheMismatchReport) {
  // The number after t: is JsonCpp's kind: 0 null, 1 int, 2 uint, 3 real, 4 string, 5 boolean, 6
  // array, 7 object. Except for code 5, a match costs one fetch and a mismatch a second for the
  // report. Code 5 has more to try: a boolean takes 1, "true" 3, "false" 4, any other string 5 and
  // any other kind 3. The text must match over its full length, so "true" followed by a zero byte
  // and more is refused.
  expectOnEveryPath({
      // Code 1: a number that fits a signed 32-bit int, whatever its kind.
      pass("int 7", 1, json("7"), 1),
      pass("int -7", 1, json("-7"), 1),
      pass("int 0", 1, json("0"), 1),
      pass("int max", 1, json("2147483647"), 1),
      pass("int min", 1, json("-2147483648"), 1),
      pass("small unsigned-kind value", 1, unsignedKind(5), 1),
      pass("whole real 3.0", 1, json("3.0"), 1),
      fail("int max + 1", 1, json("2147483648"),
           "key [k] t:1 is not match it's type 1", 2),
      fail("int min - 1", 1, json("-2147483649"),
           "key [k] t:1 is not match it's type 1", 2),
      fail("unsigned-kind 4294967295", 1, unsignedKind(4294967295U),
           "key [k] t:2 is not match it's type 1", 2),
      fail("real 2.5", 1, json("2.5"), "key [k] t:3 is not match it's type 1",
           2),
      fail("string 5", 1, json(R"("5")"),
           "key [k] t:4 is not match it's type 1", 2),
      fail("true", 1, json("true"), "key [k] t:5 is not match it's type 1", 2),
      fail("null", 1, json("null"), "key [k] t:0 is not match it's type 1", 2),
      fail("array", 1, json("[1]"), "key [k] t:6 is not match it's type 1", 2),
      fail("object", 1, json("{}"), "key [k] t:7 is not match it's type 1", 2),

      // Code 2: a number in [0, 4294967295], whatever its kind.
      pass("signed-kind 0", 2, json("0"), 1),
      pass("unsigned-kind 0", 2, unsignedKind(0), 1),
      pass("signed-kind 4294967295", 2, json("4294967295"), 1),
      pass("unsigned-kind 4294967295", 2, unsignedKind(4294967295U), 1),
      pass("whole real 3.0", 2, json("3.0"), 1),
      fail("-1", 2, json("-1"), "key [k] t:1 is not match it's type 2", 2),
      fail("signed-kind 4294967296", 2, json("4294967296"),
           "key [k] t:1 is not match it's type 2", 2),
      fail("unsigned-kind 4294967296", 2, unsignedKind(4294967296U),
           "key [k] t:2 is not match it's type 2", 2),
      fail("real -3.0", 2, json("-3.0"), "key [k] t:3 is not match it's type 2",
           2),
      fail("real 2.5", 2, json("2.5"), "key [k] t:3 is not match it's type 2",
           2),
      fail("string 5", 2, json(R"("5")"),
           "key [k] t:4 is not match it's type 2", 2),

      // Code 3: any number, integers too.
      pass("real 2.5", 3, json("2.5"), 1),
      pass("whole real 3.0", 3, json("3.0"), 1),
      pass("int 5", 3, json("5"), 1),
      pass("int -5", 3, json("-5"), 1),
      pass("unsigned-kind 4294967295", 3, unsignedKind(4294967295U), 1),
      pass("real 1e308", 3, json("1e308"), 1),
      fail("string 2.5", 3, json(R"("2.5")"),
           "key [k] t:4 is not match it's type 3", 2),
      fail("true", 3, json("true"), "key [k] t:5 is not match it's type 3", 2),
      fail("null", 3, json("null"), "key [k] t:0 is not match it's type 3", 2),

      // Code 4: any string, the empty one too.
      pass("empty string", 4, json(R"("")"), 1),
      pass("string abc", 4, json(R"("abc")"), 1),
      pass("string 5", 4, json(R"("5")"), 1),
      fail("int 5", 4, json("5"), "key [k] t:1 is not match it's type 4", 2),
      fail("false", 4, json("false"), "key [k] t:5 is not match it's type 4",
           2),
      fail("array of a string", 4, json(R"(["a"])"),
           "key [k] t:6 is not match it's type 4", 2),
      fail("object", 4, json("{}"), "key [k] t:7 is not match it's type 4", 2),
      fail("null", 4, json("null"), "key [k] t:0 is not match it's type 4", 2),

      // Code 5: a boolean, or exactly the text "true" or "false".
      pass("true", 5, json("true"), 1),
      pass("false", 5, json("false"), 1),
      pass("string true", 5, json(R"("true")"), 3),
      pass("string false", 5, json(R"("false")"), 4),
      fail("string True", 5, json(R"("True")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("string TRUE", 5, json(R"("TRUE")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("string False", 5, json(R"("False")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("string 1", 5, json(R"("1")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("string 0", 5, json(R"("0")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("string yes", 5, json(R"("yes")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("string no", 5, json(R"("no")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("empty string", 5, json(R"("")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("blank before true", 5, json(R"(" true")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("blank after false", 5, json(R"("false ")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("true, a zero byte, more", 5, text(std::string("true\0x", 6)),
           "key [k] t:4 is not match it's type 5", 5),
      fail("prefix of true", 5, json(R"("tru")"),
           "key [k] t:4 is not match it's type 5", 5),
      fail("int 1", 5, json("1"), "key [k] t:1 is not match it's type 5", 3),
      fail("int 0", 5, json("0"), "key [k] t:1 is not match it's type 5", 3),
      fail("real 1.5", 5, json("1.5"), "key [k] t:3 is not match it's type 5",
           3),
      fail("null", 5, json("null"), "key [k] t:0 is not match it's type 5", 3),
      fail("array of true", 5, json("[true]"),
           "key [k] t:6 is not match it's type 5", 3),
      fail("object", 5, json("{}"), "key [k] t:7 is not match it's type 5", 3),

      // Code 6: any array, the empty one too.
      pass("empty array", 6, json("[]"), 1),
      pass("mixed array", 6, json(R"([1, "a", null])"), 1),
      pass("nested array", 6, json("[[]]"), 1),
      pass("sparse array", 6, sparse({0, 3}, "x"), 1),
      fail("object", 6, json("{}"), "key [k] t:7 is not match it's type 6", 2),
      fail("null", 6, json("null"), "key [k] t:0 is not match it's type 6", 2),
      fail("string []", 6, json(R"("[]")"),
           "key [k] t:4 is not match it's type 6", 2),

      // Code 7: any object, the empty one too.
      pass("empty object", 7, json("{}"), 1),
      pass("object", 7, json(R"({"a": [1]})"), 1),
      fail("array", 7, json("[]"), "key [k] t:6 is not match it's type 7", 2),
      fail("null", 7, json("null"), "key [k] t:0 is not match it's type 7", 2),
      fail("string {}", 7, json(R"("{}")"),
           "key [k] t:4 is not match it's type 7", 2),
      fail("int 7", 7, json("7"), "key [k] t:1 is not match it's type 7", 2),
  });
}

// --- Codes 8, 9, 12 and 13: lists of strings or of objects -------------------

TEST(StringAndObjectLists, SingleValuesWholeValuesAndTheWalk) {
  // The fetch count shows how far a value got. The single kind is settled with 1, accepted by
  // codes 9 and 12 but refused by 8 and 13. A value that is neither that kind nor an array costs
  // 2. An array costs 3 whatever its length or outcome, so the bad element at index 1000 adds
  // none: elements are not fetched one by one. The walk stops at the first bad element, so [1, 2]
  // under code 8 logs k[0] alone. Holes count as null elements and are refused.
  expectOnEveryPath({
      // Code 8: an array of strings; a single string is refused.
      fail("single string", 8, json(R"("a")"), "k is string.", 1),
      fail("single empty string", 8, json(R"("")"), "k is string.", 1),
      pass("empty array", 8, json("[]"), 3),
      pass("strings a, b", 8, json(R"(["a", "b"])"), 3),
      pass("one empty string", 8, json(R"([""])"), 3),
      fail("number between strings", 8, json(R"(["a", 2, "c"])"),
           "k[1] is not string.", 3),
      fail("first two bad", 8, json("[1, 2]"), "k[0] is not string.", 3),
      fail("null element", 8, json("[null]"), "k[0] is not string.", 3),
      fail("null after a string", 8, json(R"(["a", null])"),
           "k[1] is not string.", 3),
      fail("nested array", 8, json(R"([["a"]])"), "k[0] is not string.", 3),
      fail("object element", 8, json("[{}]"), "k[0] is not string.", 3),
      fail("int", 8, json("5"), "key [k] is not string or string array", 2),
      fail("true", 8, json("true"), "key [k] is not string or string array", 2),
      fail("object", 8, json("{}"), "key [k] is not string or string array", 2),
      fail("null", 8, json("null"), "key [k] is not string or string array", 2),

      // Code 9: a string, or an array of strings.
      pass("single string", 9, json(R"("a")"), 1),
      pass("single empty string", 9, json(R"("")"), 1),
      pass("empty array", 9, json("[]"), 3),
      pass("strings a, b", 9, json(R"(["a", "b"])"), 3),
      pass("one empty string", 9, json(R"([""])"), 3),
      fail("number between strings", 9, json(R"(["a", 2, "c"])"),
           "k[1] is not string.", 3),
      fail("first two bad", 9, json("[true, false]"), "k[0] is not string.", 3),
      fail("null element", 9, json("[null]"), "k[0] is not string.", 3),
      fail("nested array", 9, json(R"([["a"]])"), "k[0] is not string.", 3),
      fail("sparse array, hole at 1", 9, sparse({0, 3}, "x"),
           "k[1] is not string.", 3),
      fail("bad element at index 12", 9, longArray(12, "s", 12),
           "k[12] is not string.", 3),
      fail("bad element at index 1000", 9, longArray(1000, "s", Json::Value()),
           "k[1000] is not string.", 3),
      fail("int", 9, json("5"), "key [k] is not string or string array", 2),
      fail("real", 9, json("2.5"), "key [k] is not string or string array", 2),
      fail("false", 9, json("false"), "key [k] is not string or string array",
           2),
      fail("object", 9, json(R"({"a": "b"})"),
           "key [k] is not string or string array", 2),
      fail("null", 9, json("null"), "key [k] is not string or string array", 2),

      // Code 12: an object, or an array of objects.
      pass("single object", 12, json(R"({"a": 1})"), 1),
      pass("single empty object", 12, json("{}"), 1),
      pass("empty array", 12, json("[]"), 3),
      pass("two empty objects", 12, json("[{}, {}]"), 3),
      fail("array after an object", 12, json("[{}, []]"), "k[1] is not object.",
           3),
      fail("array of arrays of objects", 12, json("[[{}]]"),
           "k[0] is not object.", 3),
      fail("null element", 12, json("[null]"), "k[0] is not object.", 3),
      fail("first two bad", 12, json(R"(["a", "b"])"), "k[0] is not object.",
           3),
      fail("sparse array, hole at 1", 12, sparse({0, 2}, Json::objectValue),
           "k[1] is not object.", 3),
      fail("string", 12, json(R"("a")"),
           "key [k] is not object or object array", 2),
      fail("int", 12, json("5"), "key [k] is not object or object array", 2),
      fail("true", 12, json("true"), "key [k] is not object or object array",
           2),
      fail("null", 12, json("null"), "key [k] is not object or object array",
           2),

      // Code 13: an array of objects; a single object is refused.
      fail("single object", 13, json(R"({"a": 1})"), "k is object.", 1),
      fail("single empty object", 13, json("{}"), "k is object.", 1),
      pass("empty array", 13, json("[]"), 3),
      pass("two empty objects", 13, json("[{}, {}]"), 3),
      fail("array after an object", 13, json("[{}, []]"), "k[1] is not object.",
           3),
      fail("array of arrays of objects", 13, json("[[{}]]"),
           "k[0] is not object.", 3),
      fail("null element", 13, json("[{}, null]"), "k[1] is not object.", 3),
      fail("string element", 13, json(R"(["a"])"), "k[0] is not object.", 3),
      fail("string", 13, json(R"("a")"),
           "key [k] is not object or object array", 2),
      fail("int", 13, json("5"), "key [k] is not object or object array", 2),
      fail("false", 13, json("false"), "key [k] is not object or object array",
           2),
      fail("null", 13, json("null"), "key [k] is not object or object array",
           2),
  });
}

// --- Codes 10, 11 and 15: integer lists and digit strings --------------------

TEST(IntegerListsAndDigitStrings, IntOrIntArray) {
  // A single int takes 1 fetch, a value that is neither int nor array 2, and an array 3. Elements
  // are held to the same signed 32-bit rule as a single value: 2147483648 is refused in both
  // places, but with different lines, the whole-value line when single and "k[0] is not int."
  // inside an array. Whole reals such as 3.0 count as ints in both, unlike under code 11.
  expectOnEveryPath({
      pass("int 7", 10, json("7"), 1),
      pass("int -7", 10, json("-7"), 1),
      pass("int 0", 10, json("0"), 1),
      pass("int max", 10, json("2147483647"), 1),
      pass("int min", 10, json("-2147483648"), 1),
      pass("whole real 3.0", 10, json("3.0"), 1),
      pass("small unsigned-kind value", 10, unsignedKind(5), 1),
      pass("empty array", 10, json("[]"), 3),
      pass("ints 1, 2, 3", 10, json("[1, 2, 3]"), 3),
      pass("whole real element", 10, json("[3.0, -1]"), 3),
      fail("string between ints", 10, json(R"([1, "2", 3])"),
           "k[1] is not int.", 3),
      fail("first two bad", 10, json(R"(["a", "b"])"), "k[0] is not int.", 3),
      fail("nested array", 10, json("[[1]]"), "k[0] is not int.", 3),
      fail("null element", 10, json("[null]"), "k[0] is not int.", 3),
      fail("real element", 10, json("[1, 2.5]"), "k[1] is not int.", 3),
      fail("element above int max", 10, json("[2147483648]"),
           "k[0] is not int.", 3),
      fail("sparse array, hole at 1", 10, sparse({0, 2}, 1), "k[1] is not int.",
           3),
      fail("string 5", 10, json(R"("5")"), "key [k] is not int or int array",
           2),
      fail("real 2.5", 10, json("2.5"), "key [k] is not int or int array", 2),
      fail("true", 10, json("true"), "key [k] is not int or int array", 2),
      fail("object", 10, json("{}"), "key [k] is not int or int array", 2),
      fail("null", 10, json("null"), "key [k] is not int or int array", 2),
      fail("int max + 1", 10, json("2147483648"),
           "key [k] is not int or int array", 2),
      fail("unsigned-kind 4294967295", 10, unsignedKind(4294967295U),
           "key [k] is not int or int array", 2),
  });
}

// The uint test takes one fetch per part it reaches (integral, not below 0,
// not above 4294967295); a value that fails it costs one more to learn it is
// no array. JsonCpp holds the same number as a signed or an unsigned kind, so
// each bound is tried in both.
TEST(IntegerListsAndDigitStrings, UIntOrUIntArray) {
  // Logged for a single value that is no uint, whichever part of the test it failed. Bad array
  // elements have their own line with the index.
  const std::string line = "key [k] is not uint or uint array";
  // Traced: 7 passes all three parts, 3 fetches. -1 fails at the second part and is then found to
  // be no array, 3. 5000000000 fails at the third, 4. 2.5 fails at the first, 2. An array also
  // fails at the first, is recognised by the second fetch and walked on the third, so arrays cost
  // 3 whether or not an element is bad. The count alone therefore does not tell acceptance from
  // refusal.
  expectOnEveryPath({
      pass("signed-kind 0", 11, json("0"), 3),
      pass("unsigned-kind 0", 11, unsignedKind(0), 3),
      pass("signed-kind 7", 11, json("7"), 3),
      pass("signed-kind 4294967295", 11, json("4294967295"), 3),
      pass("unsigned-kind 4294967295", 11, unsignedKind(4294967295U), 3),
      fail("signed-kind 4294967296", 11, json("4294967296"), line, 4),
      fail("unsigned-kind 4294967296", 11, unsignedKind(4294967296U), line, 4),
      fail("signed-kind 5000000000", 11, json("5000000000"), line, 4),
      fail("unsigned-kind 5000000000", 11, unsignedKind(5000000000U), line, 4),
      fail("signed-kind 2^63-1", 11, json("9223372036854775807"), line, 4),
      fail("unsigned-kind 2^64-1", 11, json("18446744073709551615"), line, 4),
      fail("-1", 11, json("-1"), line, 3),
      fail("int min", 11, json("-2147483648"), line, 3),
      fail("-2^63", 11, json("-9223372036854775808"), line, 3),
      // A whole real is integral to JsonCpp, and as a real it orders above
      // every signed and unsigned bound, whatever its sign.
      fail("whole real 3.0", 11, json("3.0"), line, 4),
      fail("whole real -3.0", 11, json("-3.0"), line, 4),
      fail("real 2.5", 11, json("2.5"), line, 2),
      fail("true", 11, json("true"), line, 2),
      fail("string 5", 11, json(R"("5")"), line, 2),
      fail("null", 11, json("null"), line, 2),
      fail("object", 11, json("{}"), line, 2),

      pass("empty array", 11, json("[]"), 3),
      pass("0, 1, 2", 11, json("[0, 1, 2]"), 3),
      pass("both bounds, signed kind", 11, json("[0, 4294967295]"), 3),
      pass("both bounds, unsigned kind", 11,
           arrayOf({unsignedKind(0), unsignedKind(4294967295U)}), 3),
      fail("-1 between", 11, json("[5, -1, 7]"), "k[1] is not uint.", 3),
      fail("signed-kind 4294967296 element", 11, json("[4294967296]"),
           "k[0] is not uint.", 3),
      fail("unsigned-kind 4294967296 element", 11,
           arrayOf({unsignedKind(4294967296U)}), "k[0] is not uint.", 3),
      fail("signed-kind 5000000000 element", 11, json("[1, 5000000000]"),
           "k[1] is not uint.", 3),
      fail("unsigned-kind 5000000000 element", 11,
           arrayOf({unsignedKind(1), unsignedKind(5000000000U)}),
           "k[1] is not uint.", 3),
      fail("-1 element", 11, json("[-1, -2]"), "k[0] is not uint.", 3),
      fail("whole real element", 11, json("[3.0]"), "k[0] is not uint.", 3),
      fail("true element", 11, json("[true]"), "k[0] is not uint.", 3),
      fail("string element", 11, json(R"([0, "1"])"), "k[1] is not uint.", 3),
      fail("null element", 11, json("[null]"), "k[0] is not uint.", 3),
      fail("nested array", 11, json("[[1]]"), "k[0] is not uint.", 3),
      fail("sparse array, hole at 1", 11, sparse({0, 2}, 1),
           "k[1] is not uint.", 3),
  });
}

// A string needs only to be made of digits; its size as a number is not limited. So forty nines
// pass, and "4294967295" passes as text although the same number as an unsigned-kind value is
// refused. A caller must not take a pass under code 15 as proof that the text fits an int.
TEST(IntegerListsAndDigitStrings, IntOrIntString) {
  // Covers strings with at least one byte that is not a digit; the empty string has a line of its
  // own.
  const std::string nonDigit =
      "key [k] is string but contain non-digit character";
  // Covers values that are neither a fitting int nor a string, including numbers that are too
  // large and an array holding a digit string.
  const std::string notIntNorString = "key [k] is not int nor int string";
  // An int takes 1 fetch, any string 3 and everything else 2. Only the bytes '0' to '9' count: '/'
  // and ':' are their direct neighbours in ASCII, and bytes from 0x80 up are negative where char
  // is signed, so both ends of the range are tried. The literal with the zero byte is split in two
  // because "\02" would be read as one octal escape.
  expectOnEveryPath({
      pass("int 42", 15, json("42"), 1),
      pass("int -42", 15, json("-42"), 1),
      pass("int 0", 15, json("0"), 1),
      pass("whole real 3.0", 15, json("3.0"), 1),
      pass("digits 0042", 15, json(R"("0042")"), 3),
      pass("digit 0", 15, json(R"("0")"), 3),
      pass("forty digits", 15, text(std::string(40, '9')), 3),
      pass("digits 4294967295", 15, json(R"("4294967295")"), 3),
      pass("every digit", 15, json(R"("0123456789")"), 3),
      fail("empty string", 15, json(R"("")"), "key [k] is empty string.", 3),
      fail("minus sign", 15, json(R"("-42")"), nonDigit, 3),
      fail("plus sign", 15, json(R"("+42")"), nonDigit, 3),
      fail("blank before", 15, json(R"(" 42")"), nonDigit, 3),
      fail("blank after", 15, json(R"("42 ")"), nonDigit, 3),
      fail("blank between", 15, json(R"("4 2")"), nonDigit, 3),
      fail("newline after", 15, json(R"("42\n")"), nonDigit, 3),
      fail("point", 15, json(R"("4.0")"), nonDigit, 3),
      fail("exponent", 15, json(R"("1e3")"), nonDigit, 3),
      fail("hex prefix", 15, json(R"("0x1F")"), nonDigit, 3),
      fail("byte below 0", 15, json(R"("1/")"), nonDigit, 3),
      fail("byte above 9", 15, json(R"("1:")"), nonDigit, 3),
      fail("zero byte between digits", 15,
           text(std::string("1\0"
                            "2",
                            3)),
           nonDigit, 3),
      fail("byte 0x80", 15, text("1\x80"), nonDigit, 3),
      fail("byte 0xff", 15, text("\xff"), nonDigit, 3),
      fail("Arabic-Indic digit one", 15, text("\xd9\xa1"), nonDigit, 3),
      fail("fullwidth digit one", 15, text("\xef\xbc\x91"), nonDigit, 3),
      fail("superscript two", 15, text("1\xc2\xb2"), nonDigit, 3),
      fail("int max + 1", 15, json("2147483648"), notIntNorString, 2),
      fail("unsigned-kind 4294967295", 15, unsignedKind(4294967295U),
           notIntNorString, 2),
      fail("real 2.5", 15, json("2.5"), notIntNorString, 2),
      fail("array", 15, json(R"(["1"])"), notIntNorString, 2),
      fail("object", 15, json("{}"), notIntNorString, 2),
      fail("true", 15, json("true"), notIntNorString, 2),
      fail("null", 15, json("null"), notIntNorString, 2),
  });
}

// Every line prints the key up to its first zero byte, the lists' own lines
// as much as the frame's.
TEST(TypeChecks, LinesPrintTheKeyUpToItsFirstZeroByte) {
  // The explicit length keeps all five bytes; without it the string would end at the zero byte and
  // be plain "ab".
  const std::string key("ab\0cd", 5);
  // Holds refusals only, so no verdict is stored. `value` is JSON text, parsed anew for each case.
  struct Case {
    int code;
    const char* value;
    const char* line;
  };
  // Code 11 appears twice because a bad single value and a bad element log different lines: -1
  // gives the whole-value line, [4294967296] the one with the index. Code 15 appears twice for the
  // same reason, with the empty string and a non-digit.
  const Case cases[] = {
      {1, R"("x")", "key [ab] t:4 is not match it's type 1"},
      {8, R"("x")", "ab is string."},
      {9, "5", "key [ab] is not string or string array"},
      {12, "[1]", "ab[0] is not object."},
      {13, "{}", "ab is object."},
      {10, "[1, null]", "ab[1] is not int."},
      {11, "-1", "key [ab] is not uint or uint array"},
      {11, "[4294967296]", "ab[0] is not uint."},
      {15, R"("")", "key [ab] is empty string."},
      {15, R"("x")", "key [ab] is string but contain non-digit character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Json::Value params(Json::objectValue);
    // Stored under the full five-byte key, so a lookup by the shortened "ab" would not find it.
    // The key is thus cut only in the printed line, not in the search.
    params[key] = json(c.value);
    Json::Value keyRule(Json::objectValue);
    keyRule["type"] = c.code;
    // One capture serves both calls below, so each take() must come straight after its own
    // isValid(). The second comparison expects a single line, which holds only because the first
    // take() has already removed its own.
    LogCapture log;
    RecordingSource recording(params);
    // The recorded calls are not compared here; the tables above cover fetch counts. This source
    // and the JSONArg are both tried to show that the line does not depend on the kind of source.
    EXPECT_FALSE(ParameterChecker::isValid(recording, key, keyRule));
    EXPECT_EQ(log.take(), Lines{c.line});
    JSONArg source(params);
    EXPECT_FALSE(ParameterChecker::isValid(source, key, keyRule));
    EXPECT_EQ(log.take(), Lines{c.line});
  }
}

}  // namespace
