// The raw query parser and its parameter source.

#include "query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the parser table. `params` is compared just for rows with `wellFormed` true, so the
// refused rows leave it empty.
struct QueryCase {
  const char* description;
  std::string query;
  bool wellFormed;
  QueryParams params;
};

TEST(ParseQuery, SplitsDecodesAndKeepsRepeatedKeysInOrder) {
  const QueryCase cases[] = {
      {"empty", "", true, {}},
      {"one pair", "a=1", true, {{"a", {"1"}}}},
      // cpp-httplib would keep only "12": the value runs to the next '&'.
      {"'=' inside a value",
       "order_id=abc=12",
       true,
       {{"order_id", {"abc=12"}}}},
      {"repeated key, in order",
       "status=paid&x=1&status=shipped",
       true,
       {{"status", {"paid", "shipped"}}, {"x", {"1"}}}},
      {"no '='", "include_items", true, {{"include_items", {""}}}},
      {"empty value", "order_id=", true, {{"order_id", {""}}}},
      {"empty key", "=5", true, {{"", {"5"}}}},
      {"empty pieces skipped", "&&a=1&&", true, {{"a", {"1"}}}},
      {"'+' is a space", "q=a+b", true, {{"q", {"a b"}}}},
      {"%2B is a '+'", "q=a%2Bb", true, {{"q", {"a+b"}}}},
      {"escapes in the key, both cases",
       "st%61tus=%7e%7E",
       true,
       {{"status", {"~~"}}}},
      {"escaped '&' and '=' stay data", "a=%26b%3Dc", true, {{"a", {"&b=c"}}}},
      {"a zero byte", "a=x%00y", true, {{"a", {std::string("x\0y", 3)}}}},
      {"bytes above 0x7f", "a=%C3%A9", true, {{"a", {"\xC3\xA9"}}}},
      {"'%' at the end", "a=1%", false, {}},
      {"'%' and one digit", "a=%4", false, {}},
      {"'%' and no hex", "a=%zz", false, {}},
      {"bad escape in a key", "%g1=1", false, {}},
  };
  for (const QueryCase& row : cases) {
    SCOPED_TRACE(row.description);
    // A fresh map for each row, so keys from one query cannot turn up in the next row's
    // comparison.
    QueryParams params;
    // ASSERT ends the whole test at the first wrong verdict, since the comparison below means
    // nothing without the right one; a wrong map lets the later rows run.
    ASSERT_EQ(parseQuery(row.query, params), row.wellFormed);
    if (row.wellFormed) {
      EXPECT_EQ(params, row.params);
    }
  }
}

// A missing '?' and a trailing one both give an empty query. Later question marks are data:
// "/orders?a=?&b" gives "a=?&b".
TEST(QueryOf, IsTheTextAfterTheFirstQuestionMark) {
  EXPECT_EQ(queryOf("/orders"), "");
  EXPECT_EQ(queryOf("/orders?"), "");
  EXPECT_EQ(queryOf("/orders?a=1"), "a=1");
  EXPECT_EQ(queryOf("/orders?a=?&b"), "a=?&b");
}

// The number of values picks the shape: `order_id` appears once and comes back as a string,
// `status` appears twice and comes back as an array in query order.
TEST(QueryArgument, GivesStringsAndArraysOfStrings) {
  QueryParams params;
  ASSERT_TRUE(
      parseQuery("order_id=42&status=paid&status=shipped&flag", params));
  QueryArgument source(params);

  EXPECT_TRUE(source.has("order_id"));
  EXPECT_FALSE(source.has("missing"));
  EXPECT_EQ(source.get("order_id"), Json::Value("42"));
  // A key without '=' is present with empty text, which differs from an absent key: that one gives
  // null.
  EXPECT_EQ(source.get("flag"), Json::Value(""));
  Json::Value both(Json::arrayValue);
  both.append("paid");
  both.append("shipped");
  EXPECT_EQ(source.get("status"), both);
  EXPECT_TRUE(source.get("missing").isNull());
}

// What the checker makes of text: digits pass code 15 as a string, "true"
// passes code 5, a repeated key is an array.
TEST(QueryArgument, IsJudgedAsText) {
  const Json::Value rules = [] {
    Json::Value r;
    r["field"]["order_id"]["type"] = 15;
    r["field"]["include_items"]["type"] = 5;
    r["field"]["status"]["type"] = 9;
    r["field"]["limit"]["type"] = 2;
    return r;
  }();
  struct Row {
    const char* query;
    bool accepted;
  } rows[] = {
      {"order_id=0042&include_items=true&status=a&status=b", true},
      {"order_id=abc=12", false},
      {"include_items=TRUE", false},
      {"limit=20", false},  // code 2 wants a number; text never is one
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    QueryParams params;
    // Each row must parse, so that a false below is the checker's verdict. "order_id=abc=12"
    // parses to the value "abc=12" and is then refused because it is not all digits.
    ASSERT_TRUE(parseQuery(row.query, params));
    QueryArgument source(params);
    CheckReport report;
    CheckOptions options;
    options.syslog = false;
    EXPECT_EQ(ParameterChecker::check(source, rules, report, options),
              row.accepted);
  }
}

}  // namespace
