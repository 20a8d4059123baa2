// The rule-set walk, the key-rule frame and the parameter sources.

#include <gtest/gtest.h>
#include <parameterchecker.h>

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
using testing_support::RecordingSource;
using Lines = std::vector<std::string>;
using Calls = std::vector<std::string>;

// --- Parameter sources -----------------------------------------------------

TEST(Sources, PlainArgumentHasNoParameters) {
  // The base class is created directly here, so its own has and get answer, not those of a derived
  // source.
  Argument none;
  // The explicit length 3 keeps the zero byte and the "b" after it; a plain literal would end the
  // key at "a".
  for (const std::string& key :
       std::vector<std::string>{"", "id", std::string("a\0b", 3)}) {
    EXPECT_FALSE(none.has(key));
    EXPECT_TRUE(none.get(key).isNull());
  }
}

// Presence is about membership, not about the value: "a" is there although it holds null, so a
// null from get cannot tell a null member from a missing one.
TEST(Sources, JSONArgCountsANullMemberAsPresentAndComparesKeysExactly) {
  JSONArg source(json(R"({"a": null, "Id": 5})"));
  EXPECT_TRUE(source.has("a"));
  EXPECT_TRUE(source.get("a").isNull());
  EXPECT_TRUE(source.has("Id"));
  EXPECT_FALSE(source.has("id"));
  EXPECT_FALSE(source.has("ID"));
  EXPECT_EQ(source.get("Id"), Json::Value(5));
}

TEST(Sources, JSONArgGetOfAnAbsentKeyAddsItToItsOwnCopyOnly) {
  const Json::Value params = json(R"({"a": 1})");
  JSONArg source(params);
  EXPECT_FALSE(source.has("b"));
  // The order of these calls matters. This get inserts "b" as a null member, so has answers false
  // before it and true after it. Code that asks get first can no longer learn whether the key was
  // there.
  EXPECT_TRUE(source.get("b").isNull());
  EXPECT_TRUE(source.has("b"));
  // The source works on its own copy, so the insertion above does not show in params.
  EXPECT_FALSE(params.isMember("b"));
}

TEST(Sources, JSONArgOverNullHasNoMembers) {
  // Braces are needed: with parentheses this line would declare a function named source instead of
  // an object.
  JSONArg source{Json::Value()};
  EXPECT_FALSE(source.has("a"));
  EXPECT_FALSE(source.has(""));
}

// A client may send any JSON as the body; member lookup on an array or a
// scalar would throw inside JsonCpp, so such parameters simply have no members.
TEST(Sources, JSONArgOverAnArrayOrScalarHasNoMembersAndNeverThrows) {
  for (const char* params : {"[1, 2]", R"("text")", "7", "true"}) {
    SCOPED_TRACE(params);
    JSONArg source(json(params));
    EXPECT_FALSE(source.has("a"));
    EXPECT_TRUE(source.get("a").isNull());
    // Asked again after get because get on an object source adds the missing key; here nothing may
    // be added.
    EXPECT_FALSE(source.has("a"));
  }
}

TEST(Sources, APIArgAnswersWhatTheRequestCarries) {
  KEST::APIRequest request(json(R"({"id": 3, "none": null})"));
  // The source is given the request's address, so the request is declared first and outlives it.
  APIArg source(&request);
  EXPECT_TRUE(source.has("id"));
  EXPECT_TRUE(source.has("none"));
  EXPECT_FALSE(source.has("ID"));
  EXPECT_EQ(source.get("id"), Json::Value(3));
  EXPECT_TRUE(source.get("none").isNull());
  // An absent name gets the null default that get() hands the request.
  EXPECT_TRUE(source.get("missing").isNull());
  // Unlike JSONArg, asking get for a missing name leaves has unchanged.
  EXPECT_FALSE(source.has("missing"));
}

TEST(Sources, RequestOverAnythingButAnObjectCarriesNoParameters) {
  for (const char* params : {"null", "[1]", R"("id")", "3"}) {
    SCOPED_TRACE(params);
    KEST::APIRequest request(json(params));
    EXPECT_FALSE(request.HasParam("id"));
    // "0" would be the position of the only element of [1]; array elements are not reachable as
    // parameters by their index.
    EXPECT_FALSE(request.HasParam("0"));
    // The default 9 differs from null and from the bodies above, so getting 9 back shows that the
    // default was used and not something read from the body.
    EXPECT_EQ(request.GetParam("id", Json::Value(9)), Json::Value(9));
  }
}

// --- The key-rule frame ----------------------------------------------------

struct FrameCase {
  const char* description;
  const char* params;
  const char* rule;
  bool valid;
  const char* line;  // nullptr: no line
  // The exact has and get calls expected of the check, in order, as RecordingSource writes them:
  // "has:k" stands for has("k").
  Calls calls;
};

// The table fixes the order of the steps: presence, then the type code, then the value. An absent
// key is settled by one has, and an undefined code such as 14 does not matter for it. A present
// key with a missing or unknown code is refused before any get. A passing value costs one get; a
// mismatch under code 1 or 4 costs a second one, for the report. The number after "t:" is
// JsonCpp's value type: 0 for null, 4 for a string, so "5" under code 1 logs t:4.
TEST(KeyRule, PresenceNecessaryAndType) {
  const FrameCase cases[] = {
      {"absent, no necessary", "{}", "{}", true, nullptr, {"has:k"}},
      {"absent, necessary false, undefined type",
       "{}",
       R"({"necessary": false, "type": 14})",
       true,
       nullptr,
       {"has:k"}},
      {"absent, necessary true",
       "{}",
       R"({"necessary": true, "type": 4})",
       false,
       "key[k] is necessary.",
       {"has:k"}},
      {"absent, necessary true, no type",
       "{}",
       R"({"necessary": true})",
       false,
       "key[k] is necessary.",
       {"has:k"}},
      {"absent, null rule", "{}", "null", true, nullptr, {"has:k"}},
      {"present, no type",
       R"({"k": 1})",
       R"({"necessary": true})",
       false,
       "k You need give me the type.",
       {"has:k"}},
      {"present, no type, not necessary",
       R"({"k": 1})",
       "{}",
       false,
       "k You need give me the type.",
       {"has:k"}},
      {"present, null rule",
       R"({"k": 1})",
       "null",
       false,
       "k You need give me the type.",
       {"has:k"}},
      {"present null value, no type",
       R"({"k": null})",
       "{}",
       false,
       "k You need give me the type.",
       {"has:k"}},
      {"type 0",
       R"({"k": 1})",
       R"({"type": 0})",
       false,
       "Unknown type 0",
       {"has:k"}},
      {"type 14",
       R"({"k": 1})",
       R"({"type": 14})",
       false,
       "Unknown type 14",
       {"has:k"}},
      {"type 16",
       R"({"k": 1})",
       R"({"type": 16})",
       false,
       "Unknown type 16",
       {"has:k"}},
      {"type -1",
       R"({"k": 1})",
       R"({"type": -1})",
       false,
       "Unknown type -1",
       {"has:k"}},
      {"type null reads as 0",
       R"({"k": 1})",
       R"({"type": null})",
       false,
       "Unknown type 0",
       {"has:k"}},
      {"null value under code 4",
       R"({"k": null})",
       R"({"type": 4})",
       false,
       "key [k] t:0 is not match it's type 4",
       {"has:k", "get:k", "get:k"}},
      {"string under code 1",
       R"({"k": "5"})",
       R"({"type": 1})",
       false,
       "key [k] t:4 is not match it's type 1",
       {"has:k", "get:k", "get:k"}},
      {"int under code 1",
       R"({"k": 5})",
       R"({"type": 1, "extra": 0})",
       true,
       nullptr,
       {"has:k", "get:k"}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.description);
    const Json::Value rule = json(c.rule);
    // A null line means that the log must stay empty, which differs from one empty line.
    const Lines expected = c.line ? Lines{c.line} : Lines{};
    {
      LogCapture log;
      RecordingSource source(json(c.params));
      EXPECT_EQ(ParameterChecker::isValid(source, "k", rule), c.valid);
      EXPECT_EQ(source.calls(), c.calls);
      EXPECT_EQ(log.take(), expected);
    }
    {
      // The same case again over JSONArg, which keeps no record of calls, so just the verdict and
      // the log are compared.
      LogCapture log;
      JSONArg source(json(c.params));
      EXPECT_EQ(ParameterChecker::isValid(source, "k", rule), c.valid);
      EXPECT_EQ(log.take(), expected);
    }
    // Both runs share one parsed rule. Comparing it with a fresh parse would reveal a member
    // lookup that had inserted missing names such as "type" into it.
    EXPECT_EQ(rule, json(c.rule)) << "the key rule was changed";
  }
}

TEST(KeyRule, AKeyPrintsUpToItsFirstZeroByte) {
  LogCapture log;
  RecordingSource source(json("{}"));
  // Length 5 keeps the bytes after the zero. The source must receive the whole key, while the log
  // line stops at "ab" because the key is printed through %s.
  const std::string key("ab\0cd", 5);
  EXPECT_FALSE(
      ParameterChecker::isValid(source, key, json(R"({"necessary": true})")));
  EXPECT_EQ(source.calls(), Calls{"has:" + key});
  EXPECT_EQ(log.take(), Lines{"key[ab] is necessary."});
}

TEST(KeyRule, LogsAtErrorPriorityWithTheFileBaseNameAndALineNumber) {
  LogCapture log;
  JSONArg source(json("{}"));
  EXPECT_FALSE(
      ParameterChecker::isValid(source, "id", json(R"({"necessary": true})")));
  // The raw form keeps the priority, the format and the leading file name and line number, which
  // the lines from take() do not show.
  const std::vector<testing_support::LogLine> lines = log.takeRaw();
  // An ASSERT, since the checks below read lines[0] and must not run on an empty vector.
  ASSERT_EQ(lines.size(), 1U);
  // 3 is LOG_ERR in syslog.
  EXPECT_EQ(lines[0].priority, 3);
  EXPECT_EQ(lines[0].format, "%s:%d key[%s] is necessary.");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // line number after the colon is left open, so that edits to the library do not break the test.
  EXPECT_TRUE(lines[0].text.rfind("parameterchecker.cpp:", 0) == 0)
      << lines[0].text;
}

// --- The rule-set walk -----------------------------------------------------

TEST(RuleSet, EmptyOrNullRuleSetAcceptsWithoutAskingTheSource) {
  for (const char* rules : {"{}", "null", R"({"other": 1})"}) {
    SCOPED_TRACE(rules);
    LogCapture log;
    RecordingSource source(json(R"({"a": 1})"));
    EXPECT_TRUE(ParameterChecker::check(source, json(rules)));
    EXPECT_TRUE(source.calls().empty());
  }
}

// A scalar in place of the whole list has no elements to walk, so nothing is asked and nothing
// fails. A scalar inside a has_one list is different: it counts as a group without names and
// fails.
TEST(RuleSet, FieldOrHasOneOfAScalarKindJudgesNothing) {
  for (const char* rules :
       {R"({"field": "a", "has_one": "b"})", R"({"field": 3, "has_one": 4})",
        R"({"field": true, "has_one": false})"}) {
    SCOPED_TRACE(rules);
    LogCapture log;
    RecordingSource source(json("{}"));
    EXPECT_TRUE(ParameterChecker::check(source, json(rules)));
    EXPECT_TRUE(source.calls().empty());
  }
}

TEST(RuleSet, KeysAreJudgedInByteOrderAndOnlyTheFirstFailureIsReported) {
  // Written out of order; "B" (0x42) sorts before "_" (0x5F) and "a" (0x61).
  const Json::Value rules = json(R"({"field": {
      "a": {"necessary": true, "type": 1},
      "_": {"type": 4},
      "B": {"necessary": true, "type": 1}}})");
  LogCapture log;
  // "a" is missing as well and would fail on its own, so the single has and the single line show
  // that the walk ended at "B".
  RecordingSource source(json(R"({"_": "x"})"));
  EXPECT_FALSE(ParameterChecker::check(source, rules));
  EXPECT_EQ(source.calls(), (Calls{"has:B"}));
  EXPECT_EQ(log.take(), Lines{"key[B] is necessary."});
}

TEST(RuleSet, PassingKeysAreAllJudgedInOrder) {
  // "b" has no type, which would be an error if it were present; being absent and not necessary,
  // it passes after its has alone.
  const Json::Value rules = json(R"({"field": {
      "c": {"type": 1}, "a": {"type": 4}, "b": {"necessary": false}}})");
  LogCapture log;
  RecordingSource source(json(R"({"a": "x", "c": 2})"));
  EXPECT_TRUE(ParameterChecker::check(source, rules));
  EXPECT_EQ(source.calls(),
            (Calls{"has:a", "get:a", "has:b", "has:c", "get:c"}));
}

TEST(RuleSet, EveryHasOneGroupIsJudgedEvenAfterAFailingKey) {
  const Json::Value rules = json(R"({
      "field": {"a": {"necessary": true}, "b": {"necessary": true}},
      "has_one": [["x", "y"], ["p"], ["q", "r", "s"]]})");
  LogCapture log;
  RecordingSource source(json(R"({"p": 1})"));
  EXPECT_FALSE(ParameterChecker::check(source, rules));
  // "b" is necessary and absent too but is not asked for, because "a" already ended the walk over
  // the keys. The groups still run: both names of the first are tried, "p" satisfies the second,
  // and all three names of the last are tried.
  EXPECT_EQ(source.calls(), (Calls{"has:a", "has:x", "has:y", "has:p", "has:q",
                                   "has:r", "has:s"}));
  // Each name is written with ", " after it, so a list ends in ", ]".
  EXPECT_EQ(log.take(),
            (Lines{"key[a] is necessary.", "Need one of [x, y, ] is necessary",
                   "Need one of [q, r, s, ] is necessary"}));
}

TEST(RuleSet, AFailingKeyWithSatisfiedGroupsLogsOnlyTheKey) {
  const Json::Value rules = json(R"({
      "field": {"id": {"type": 1}},
      "has_one": [["id", "name"]]})");
  LogCapture log;
  // A group looks at presence only: "id" satisfies it even though its value "7" has the wrong type
  // for code 1.
  RecordingSource source(json(R"({"id": "7"})"));
  EXPECT_FALSE(ParameterChecker::check(source, rules));
  EXPECT_EQ(log.take(), Lines{"key [id] t:4 is not match it's type 1"});
}

TEST(RuleSet, AGroupStopsAskingAtItsFirstPresentName) {
  const Json::Value rules =
      json(R"({"has_one": [["a", "b", "c"], ["z", "b"]]})");
  LogCapture log;
  RecordingSource source(json(R"({"a": 1, "b": 2})"));
  EXPECT_TRUE(ParameterChecker::check(source, rules));
  // The first group ends at "a" without asking for "b". The second starts afresh: "z" is absent,
  // so "b" is asked for there.
  EXPECT_EQ(source.calls(), (Calls{"has:a", "has:z", "has:b"}));
}

TEST(RuleSet, GroupsWithoutNamesAlwaysFail) {
  // An empty group, and groups of a kind that has no elements.
  const Json::Value rules =
      json(R"({"has_one": [[], "a", 3, true, null, [""]]})");
  LogCapture log;
  // "a" is present, yet the bare string "a" in the list still fails: it is taken as a group
  // without elements, not as a name.
  RecordingSource source(json(R"({"a": 1})"));
  EXPECT_FALSE(ParameterChecker::check(source, rules));
  // The one call comes from the last group, whose single name is the empty string; the other five
  // have no name to ask for.
  EXPECT_EQ(source.calls(), Calls{"has:"});
  EXPECT_EQ(
      log.take(),
      (Lines{"Need one of [] is necessary", "Need one of [] is necessary",
             "Need one of [] is necessary", "Need one of [] is necessary",
             "Need one of [] is necessary", "Need one of [, ] is necessary"}));
}

TEST(RuleSet, HasOneAsAnObjectUsesItsMembersAsGroups) {
  const Json::Value rules =
      json(R"({"has_one": {"first": ["a"], "second": ["b", "c"]}})");
  LogCapture log;
  // "a" satisfies the group under "first", so only the one under "second" is logged. The member
  // names themselves do not appear in the line.
  RecordingSource source(json(R"({"a": 1})"));
  EXPECT_FALSE(ParameterChecker::check(source, rules));
  EXPECT_EQ(log.take(), Lines{"Need one of [b, c, ] is necessary"});
}

TEST(RuleSet, TheThreeOverloadsAgree) {
  const Json::Value rules = json(R"({
      "field": {"id": {"type": 10, "necessary": true}, "tags": {"type": 9}},
      "has_one": [["email", "phone"]]})");
  struct Case {
    const char* params;
    bool accepted;
    Lines lines;
  };
  // The first case passes, with "tags" absent and optional. The second fails on a key while
  // "phone" satisfies the group. The third fails on both, so the order of the two lines, key
  // before group, is compared as well.
  const Case cases[] = {
      {R"({"id": 7, "email": "a@b"})", true, {}},
      {R"({"phone": "1"})", false, {"key[id] is necessary."}},
      {R"({"id": 1, "tags": [1]})",
       false,
       {"tags[0] is not string.", "Need one of [email, phone, ] is necessary"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Json::Value params = json(c.params);
    {
      LogCapture log;
      EXPECT_EQ(ParameterChecker::check(params, rules), c.accepted);
      EXPECT_EQ(log.take(), c.lines);
    }
    {
      LogCapture log;
      JSONArg source(params);
      EXPECT_EQ(ParameterChecker::check(source, rules), c.accepted);
      EXPECT_EQ(log.take(), c.lines);
    }
    {
      // The request is passed by address, which selects the overload that takes a request pointer.
      LogCapture log;
      KEST::APIRequest request(params);
      EXPECT_EQ(ParameterChecker::check(&request, rules), c.accepted);
      EXPECT_EQ(log.take(), c.lines);
    }
    {
      // The source overload once more, this time with a source of the tests' own instead of the
      // library's JSONArg.
      LogCapture log;
      RecordingSource source(params);
      EXPECT_EQ(ParameterChecker::check(source, rules), c.accepted);
      EXPECT_EQ(log.take(), c.lines);
    }
  }
}

TEST(RuleSet, LeavesTheCallersParametersAndRuleSetUnchanged) {
  const char* rulesText = R"({
      "field": {"a": {"type": 4}, "b": {"type": 8}, "c": {"necessary": false}},
      "has_one": [["d", "e"]]})";
  const char* paramsText = R"({"a": "x", "b": ["y", 2]})";
  const Json::Value rules = json(rulesText);
  Json::Value params = json(paramsText);
  LogCapture log;
  // Neither "d" nor "e" is given, so the group alone is enough to refuse these parameters in each
  // of the three calls.
  EXPECT_FALSE(ParameterChecker::check(params, rules));
  JSONArg source(params);
  EXPECT_FALSE(ParameterChecker::check(source, rules));
  // The source took its copy before this move, so it can still be inspected below; params itself
  // is not read again.
  EXPECT_FALSE(ParameterChecker::check(std::move(params), rules));
  EXPECT_EQ(rules, json(rulesText));
  EXPECT_EQ(source.get("a"), Json::Value("x"));
  // A get of the absent "c" would have inserted it into the source's copy, and has would then
  // answer true.
  EXPECT_FALSE(source.has("c")) << "the walk asked get() of an absent key";
  log.take();
}

TEST(RuleSet, ArrayOrScalarParametersHaveNoKeys) {
  const Json::Value rules = json(R"({
      "field": {"a": {"necessary": true, "type": 1}, "b": {"type": 1}}})");
  // The string "a" has the same text as the necessary key, yet it must not count as that key.
  for (const char* params : {"[1, 2]", "\"a\"", "5"}) {
    SCOPED_TRACE(params);
    LogCapture log;
    EXPECT_FALSE(ParameterChecker::check(json(params), rules));
    EXPECT_EQ(log.take(), Lines{"key[a] is necessary."});
    JSONArg source(json(params));
    EXPECT_FALSE(ParameterChecker::check(source, rules));
    // take() empties the capture, so this second check starts from no lines and must log its own.
    EXPECT_EQ(log.take(), Lines{"key[a] is necessary."});
  }
}

TEST(RuleSet, ANullRequestIsRefusedWithALine) {
  LogCapture log;
  // An empty rule set accepts any parameters, so the refusal can only come from the null pointer.
  // The cast states which overload is meant.
  EXPECT_FALSE(ParameterChecker::check(static_cast<KEST::APIRequest*>(nullptr),
                                       json("{}")));
  EXPECT_EQ(log.take(), Lines{"request is missing."});
}

// A caller's source whose n-th call throws (never, for 0), counting its calls.
class ThrowingSource : public Argument {
 public:
  explicit ThrowingSource(int failAt) : failAt_(failAt) {}
  bool has(std::string key) override {
    tick();
    // Every name but "absent" is present, so a test can choose between the two outcomes by the key
    // alone.
    return key != "absent";
  }
  Json::Value get(std::string /*key*/) override {
    tick();
    // A string is JsonCpp type 4, which is the t:4 in the line expected below.
    return Json::Value("text");
  }
  int calls() const { return calls_; }

 private:
  void tick() {
    // The count goes up before the comparison, so the first call is number 1 and a failAt of 0
    // never matches. The throwing call is counted too, so calls() equals failAt after a throw.
    if (++calls_ == failAt_) throw std::runtime_error("source failed");
  }
  int failAt_;
  int calls_ = 0;
};

TEST(RuleSet, AnExceptionFromTheSourceReachesTheCaller) {
  const Json::Value rules = json(R"({
      "field": {"a": {"type": 5}, "absent": {}},
      "has_one": [["absent", "b"]]})");
  // has a, five gets (code 5 on a string that is neither "true" nor "false",
  // then the report), has absent, has b.
  int total = 0;
  {
    // A run without a throw first measures how many calls the walk makes; the loop below then
    // fails each of them in turn.
    LogCapture log;
    ThrowingSource source(0);
    EXPECT_FALSE(ParameterChecker::check(source, rules));
    total = source.calls();
    EXPECT_EQ(log.take(), Lines{"key [a] t:4 is not match it's type 5"});
  }
  // 1 has for "a", 5 gets, then 2 has calls from the group make 8. The field rule for "absent"
  // adds none, because "a" failed before it.
  EXPECT_EQ(total, 8);
  for (int failAt = 1; failAt <= total; ++failAt) {
    SCOPED_TRACE(failAt);
    LogCapture log;
    ThrowingSource source(failAt);
    EXPECT_THROW(ParameterChecker::check(source, rules), std::runtime_error);
    // The count stays at the failing call, so the source is not asked again after its exception.
    EXPECT_EQ(source.calls(), failAt);
    log.take();
  }
}

TEST(RuleSet, JsonCppExceptionsOnAMalformedRuleSetReachTheCaller) {
  LogCapture log;
  JSONArg source(json(R"({"a": 1})"));
  // The key is present, so its type code is needed, and JsonCpp throws when asked for an integer
  // from the string "one".
  EXPECT_THROW(ParameterChecker::check(
                   source, json(R"({"field": {"a": {"type": "one"}}})")),
               Json::Exception);
  // Here the key is absent, so "necessary" decides, and JsonCpp does not convert a string to a
  // bool.
  EXPECT_THROW(
      ParameterChecker::check(
          json("{}"), json(R"({"field": {"a": {"necessary": "yes"}}})")),
      Json::Exception);
}

}  // namespace
