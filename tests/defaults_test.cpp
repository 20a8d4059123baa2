// RuleSet::withDefaults: what a handler reads after a check, for keys the
// client left out; nested rule sets, arrays of objects, defaults through
// "ref", and nothing the client sent changed.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker/ruleset.h>

#include <string>
#include <vector>

#include "support.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using testing_support::json;

TEST(WithDefaults, SetsEachAbsentKeyAndNothingElse) {
  struct Row {
    const char* description;
    const char* rules;
    const char* params;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"absent keys get their defaults; present ones, null too, stay",
       R"({"field": {"limit": {"type": 15, "default": 20},
                     "sort": {"type": 4, "default": "date"},
                     "tags": {"type": 9, "default": ["a"]},
                     "q": {"type": 4, "nullable": true, "default": "x"},
                     "page": {"type": 15}}})",
       R"({"limit": 5, "q": null, "other": 1})",
       R"({"limit": 5, "sort": "date", "tags": ["a"], "q": null,
           "other": 1})"},
      {"a default that is itself null or an object is set as it is",
       R"({"field": {"a": {"type": 4, "nullable": true, "default": null},
                     "o": {"type": 7, "default": {"x": 1},
                           "field": {"x": {"type": 1, "default": 2},
                                     "y": {"type": 1, "default": 3}}}}})",
       R"({})", R"({"a": null, "o": {"x": 1}})"},
      {"a present object of code 7 and 12 is filled, at every depth",
       R"({"field": {"filter": {"type": 7, "field": {
                        "status": {"type": 4, "default": "open"},
                        "range": {"type": 12, "field": {
                            "from": {"type": 15, "default": 0}}}}}}})",
       R"({"filter": {"range": {"to": 9}}})",
       R"({"filter": {"status": "open", "range": {"from": 0, "to": 9}}})"},
      {"each object of an array under codes 12 and 13; other elements stay",
       R"({"field": {"items": {"type": 13, "field": {
                        "qty": {"type": 2, "default": 1}}},
                     "one": {"type": 12, "field": {
                        "qty": {"type": 2, "default": 1}}}}})",
       R"({"items": [{"qty": 3}, {}, 7, null], "one": [{}]})",
       R"({"items": [{"qty": 3}, {"qty": 1}, 7, null], "one": [{"qty": 1}]})"},
      {"a value of another kind than the rule set's is left alone",
       R"({"field": {"o": {"type": 7, "field": {"x": {"type": 1,
                                                       "default": 1}}},
                     "a": {"type": 13, "field": {"x": {"type": 1,
                                                        "default": 1}}}}})",
       R"({"o": [{}], "a": {}})", R"({"o": [{}], "a": {}})"},
      {"through ref: the definition's default, the key rule's over it",
       R"({"definitions": {"page": {"type": 15, "default": 1},
                           "size": {"ref": "page", "default": 50},
                           "node": {"type": 7, "field": {
                               "name": {"type": 4, "default": "leaf"},
                               "child": {"ref": "node"}}}},
           "field": {"p": {"ref": "page"}, "s": {"ref": "size"},
                     "t": {"ref": "page", "default": 2},
                     "tree": {"ref": "node"}}})",
       R"({"tree": {"child": {"child": {"name": "x"}}}})",
       R"({"p": 1, "s": 50, "t": 2,
           "tree": {"name": "leaf", "child": {"name": "leaf",
                                              "child": {"name": "x"}}}})"},
      {"a key whose name holds a zero byte",
       R"({"field": {"a\u0000b": {"type": 4, "default": "z"}}})", R"({"a": 1})",
       R"({"a": 1, "a\u0000b": "z"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    std::vector<RuleSetFinding> findings;
    const RuleSet rules = RuleSet::parse(row.rules, &findings);
    ASSERT_TRUE(rules.ok())
        << findings.front().path << ": " << findings.front().message;
    Json::Value params = json(row.params);
    rules.withDefaults(params);
    EXPECT_EQ(params, json(row.expected)) << params.toStyledString();
  }
}

// Params that are not an object, and a rule set that is not ok(), are left
// alone; a default is a copy, not shared with the rule set.
TEST(WithDefaults, LeavesWhatItCannotFill) {
  const RuleSet rules =
      RuleSet::parse(R"({"field": {"a": {"type": 6, "default": [1]}}})");
  ASSERT_TRUE(rules.ok());
  for (const char* text : {"null", "[{}]", "\"a\"", "5"}) {
    SCOPED_TRACE(text);
    Json::Value params = json(text);
    rules.withDefaults(params);
    EXPECT_EQ(params, json(text));
  }
  Json::Value params(Json::objectValue);
  rules.withDefaults(params);
  params["a"].append(2);
  EXPECT_EQ(rules.json()["field"]["a"]["default"], json("[1]"));

  // A lint error (here a default its own rule refuses) makes it not ok().
  const RuleSet broken = RuleSet::parse(
      R"({"field": {"a": {"type": 4, "default": "x"}, "b": {"type": 0}}})");
  ASSERT_FALSE(broken.ok());
  Json::Value untouched(Json::objectValue);
  broken.withDefaults(untouched);
  EXPECT_EQ(untouched, Json::Value(Json::objectValue));
}

// Objects nested deeper than the checker reads rule sets are not filled:
// 32 rule sets, the outermost one counted as 1.
TEST(WithDefaults, StopsAtTheNestingLimit) {
  Json::Value rulesJson(Json::objectValue);
  rulesJson["definitions"]["o"] =
      json(R"({"type": 7, "field": {"d": {"type": 4, "default": "x"},
                                    "o": {"ref": "o"}}})");
  rulesJson["field"]["o"]["ref"] = "o";
  const RuleSet rules = RuleSet::fromJson(rulesJson);
  ASSERT_TRUE(rules.ok());
  Json::Value params(Json::objectValue);
  Json::Value* at = &params;
  for (int i = 0; i < 40; ++i) {
    at = &(*at)["o"];
    *at = Json::Value(Json::objectValue);
  }
  rules.withDefaults(params);
  // The object of key "o" at level n is judged by the rule set n + 1 deep.
  const Json::Value* level = &params;
  for (int depth = 2; depth <= 40; ++depth) {
    level = &(*level)["o"];
    EXPECT_EQ(level->isMember("d"), depth <= 32) << depth;
  }
}

}  // namespace
