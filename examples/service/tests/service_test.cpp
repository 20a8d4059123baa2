// The handlers' decisions, without a server: what a body or a query string
// gets as a reply, and what goes to the service's log.

#include "service.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker/input.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A value no reply may carry: the replies never echo what a client sent.
constexpr char kClientValue[] = "zq-7f3-client-value";

// Reads replies and rule files alike. A function that returns a value cannot use ASSERT, so bad
// JSON records a failure and the caller goes on with whatever was read.
Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  const Json::CharReaderBuilder builder;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
  return value;
}

// ORDERS_EXAMPLES is a directory set by the build. A file that cannot be opened gives empty text,
// which `parse` then reports as a failure.
Json::Value shipped(const std::string& name) {
  std::ifstream file(std::string(ORDERS_EXAMPLES) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

paramcheck::RuleSet shippedRules(const std::string& name) {
  return paramcheck::RuleSet::fromJson(shipped(name));
}

OrdersService service(bool check = true) {
  return OrdersService(OrdersRules{shippedRules("search-orders.rules.json"),
                                   shippedRules("list-orders.rules.json"),
                                   shippedRules("order-id.rules.json"),
                                   shippedRules("update-order.rules.json")},
                       check);
}

// "pointer code" of each error of a problem reply.
std::vector<std::string> errorsOf(const Reply& reply) {
  // Keeps the reply's order, so comparing with a vector checks the order of the errors too. A
  // reply without "errors" gives an empty vector, as iterating a null value visits nothing.
  std::vector<std::string> out;
  const Json::Value problem = parse(reply.body);
  for (const Json::Value& error : problem["errors"]) {
    out.push_back(error["pointer"].asString() + " " + error["code"].asString());
  }
  return out;
}

TEST(OrdersService, AcceptsWithTheNamesOfTheKeysItJudged) {
  const Reply reply = service().searchOrders(
      R"({"api_key": "zq-7f3-client-value", "customer_id": 7})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "application/json");
  EXPECT_EQ(reply.body, R"({"accepted":["api_key","customer_id"]})");
  EXPECT_TRUE(reply.logLines.empty());

  const Reply listed = service().listOrders(
      "api_key=zq-7f3-client-value&status=paid&status=open");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body,
            R"({"accepted":["api_key","status"],"defaulted":["limit"]})");
}

TEST(OrdersService, RefusesWithEveryReasonAndLogsEachOnce) {
  const Reply reply = service().searchOrders(
      R"({"api_key": 5, "limit": "zq-7f3-client-value", "warehouse_ids": [1, "2"]})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.contentType, "application/problem+json");
  // Pointers count elements from zero, so the string "2", second in `warehouse_ids`, is "/1". A
  // bare "#" means the body as a whole, here for the group that has no member present.
  EXPECT_EQ(errorsOf(reply),
            (std::vector<std::string>{
                "#/api_key wrong_type", "#/limit wrong_type",
                "#/warehouse_ids/1 bad_element", "# missing_group"}));
  EXPECT_EQ(reply.body.find(kClientValue), std::string::npos);
  // Four errors, four log lines: one line for each reason in the reply.
  ASSERT_EQ(reply.logLines.size(), 4u);
  for (const std::string& line : reply.logLines) {
    // rfind from position 0 can match just at the start, so this is a prefix test; the text after
    // the colon is left open.
    EXPECT_EQ(
        line.rfind("POST /orders/search refused: parameterchecker.cpp:", 0), 0u)
        << line;
  }
}

// A body that parses to something other than an object has no members: it
// is judged, and refused for what it lacks.
TEST(OrdersService, JudgesABodyThatIsNotAnObject) {
  // "{}" is the baseline: the other four bodies must give the same two errors as an empty object.
  for (const char* body :
       {"[1, 2]", "\"zq-7f3-client-value\"", "null", "5", "{}"}) {
    SCOPED_TRACE(body);
    const Reply reply = service().searchOrders(body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(
        errorsOf(reply),
        (std::vector<std::string>{"#/api_key missing_key", "# missing_group"}));
  }
}

TEST(OrdersService, RefusesABodyThatIsNotJsonWithAProblemOfItsOwn) {
  const std::string deep(100000, '[');
  std::string many = "[1";
  for (int i = 0; i < 100000; ++i) many += ",1";
  many += "]";
  const struct {
    const char* description;
    std::string body;
  } rows[] = {
      {"empty", ""},
      {"cut short", R"({"api_key": "zq-7f3-client-value")"},
      {"text after the value", R"({"api_key": "k"} zq-7f3-client-value)"},
      {"a comment", "{} // zq-7f3-client-value"},
      {"a repeated member",
       R"({"zq-7f3-client-value": 1, "zq-7f3-client-value": 2})"},
      {"single quotes", "{'api_key': 'k'}"},
      {"deeper than 64", deep},
      {"a sign with no digits", R"({"api_key": "k", "limit": -})"},
      {"a plus sign", R"({"api_key": "k", "limit": +5})"},
      {"a leading zero", R"({"api_key": "k", "limit": 01})"},
      {"a point with no digits after it", R"({"api_key": "k", "limit": 1.})"},
      {"a comment between members",
       R"({"api_key": "k", /* zq-7f3-client-value */ "email": "a"})"},
      {"NUL and text after the value",
       std::string(R"({"api_key": "k"})") + '\0' + "zq-7f3-client-value"},
      {"a raw tab in a string", "{\"api_key\": \"k\tzq-7f3-client-value\"}"},
      {"a raw control byte in a string", "{\"api_key\": \"k\x01\"}"},
      {"more values than a body may hold", many},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    const Reply reply = service().searchOrders(row.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.contentType, "application/problem+json");
    const Json::Value problem = parse(reply.body);
    EXPECT_EQ(problem["status"], 400);
    EXPECT_EQ(problem["title"], "Bad Request");
    EXPECT_FALSE(problem.isMember("errors"));
    EXPECT_EQ(reply.body.find(kClientValue), std::string::npos) << reply.body;
  }
  // The detail is the parser's own sentence, which names no client text.
  Json::Value ignored;
  std::string error;
  ASSERT_FALSE(
      paramcheck::ParameterInput::parseBody("{\n  \"a\": ]", ignored, error));
  EXPECT_EQ(parse(service().searchOrders("{\n  \"a\": ]").body)["detail"],
            error);
}

// "%zq" is not a hex escape, so parsing fails; the absent "errors" shows that the reply does not
// come from judging the parameters.
TEST(OrdersService, RefusesAMalformedQueryString) {
  const Reply reply = service().listOrders("api_key=k&order_id=%zq");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.contentType, "application/problem+json");
  EXPECT_FALSE(parse(reply.body).isMember("errors"));
}

// A rule set the checker cannot use is the service's fault: 500, and nothing
// of the rule set in the reply; the reason goes to the log. (main() refuses
// to start on one; a service built otherwise still never judges with it.)
TEST(OrdersService, AnswersARuleSetFaultWith500AndNoDetail) {
  const paramcheck::RuleSet broken = paramcheck::RuleSet::fromJson(parse(
      R"({"field": {"api_key": {"necessary": true}, "limit": {"type": 14}}})"));
  ASSERT_FALSE(broken.ok());
  const OrdersService faulty(OrdersRules{broken, broken, broken, broken}, true);
  const struct {
    Reply reply;
    std::size_t lines;
  } rows[] = {
      {faulty.searchOrders(R"({"api_key": "k", "limit": 1})"), 1},
      {faulty.listOrders("api_key=k&limit=1"), 1},
      // The path's rule set and the body's, each at fault.
      {faulty.updateOrder("7", R"({"note": "n"})"), 2},
  };
  for (const auto& [reply, lines] : rows) {
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.contentType, "application/problem+json");
    EXPECT_EQ(
        reply.body,
        R"({"detail":"The service could not judge the request.",)"
        R"("status":500,"title":"Internal Server Error","type":"about:blank"})");
    ASSERT_EQ(reply.logLines.size(), lines);
    for (const std::string& line : reply.logLines) {
      EXPECT_NE(line.find("rule set is not usable"), std::string::npos);
    }
  }
}

// "in pointer code" of each error of a problem reply.
std::vector<std::string> placedErrorsOf(const Reply& reply) {
  std::vector<std::string> out;
  const Json::Value problem = parse(reply.body);
  for (const Json::Value& error : problem["errors"]) {
    out.push_back(error["in"].asString() + " " + error["pointer"].asString() +
                  " " + error["code"].asString());
  }
  return out;
}

// A row of decisions: what an endpoint is sent, and either the 200 reply's
// body or the refusal's reasons ("in pointer code"), in order.
struct Decision {
  const char* description;
  std::string request;
  std::string accepted;             // empty: refused with 400
  std::vector<std::string> errors;  // for a refusal
};

void expectDecision(const Decision& row, const Reply& reply) {
  SCOPED_TRACE(row.description);
  EXPECT_EQ(reply.body.find(kClientValue), std::string::npos) << reply.body;
  if (!row.accepted.empty()) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, row.accepted);
    return;
  }
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.contentType, "application/problem+json");
  EXPECT_EQ(placedErrorsOf(reply), row.errors) << reply.body;
  EXPECT_EQ(reply.logLines.size(), row.errors.size());
}

// Dates, decimal amounts that may come as a number or as its text, and
// order_id and customer_id, of which one at most may be given.
TEST(OrdersService, SearchJudgesDatesAmountsAndExclusiveKeys) {
  const std::string base = R"({"api_key": "k", "customer_id": 7, )";
  const Decision rows[] = {
      {"a date range and amounts as text and as numbers",
       base + R"("placed_from": "2024-02-29", "placed_to": "2024-03-31",
                 "min_total": "19.99", "max_total": 250.5})",
       R"({"accepted":["api_key","customer_id","max_total","min_total",)"
       R"("placed_from","placed_to"]})",
       {}},
      {"an amount's exact decimal: 0.3 is a multiple of 0.01",
       base + R"("min_total": 0.3, "max_total": "1e2"})",
       R"({"accepted":["api_key","customer_id","max_total","min_total"]})",
       {}},
      {"the day after February's last of a common year",
       base + R"("placed_from": "2023-02-29"})",
       "",
       {"body #/placed_from wrong_format"}},
      {"a date that is not one, and a time of day where a date goes",
       base +
           R"("placed_from": "zq-7f3-client-value", "placed_to": "12:00:00"})",
       "",
       {"body #/placed_from wrong_format", "body #/placed_to wrong_format"}},
      {"a tenth of a cent, as text and as a number",
       base + R"("min_total": "19.999", "max_total": 0.001})",
       "",
       {"body #/max_total not_multiple", "body #/min_total not_multiple"}},
      {"text that is no number, and a numeral with a space before it",
       base + R"("min_total": "zq-7f3-client-value", "max_total": " 1"})",
       "",
       {"body #/max_total not_a_number", "body #/min_total not_a_number"}},
      {"a negative amount as text is judged by its value",
       base + R"("min_total": "-0.01"})",
       "",
       {"body #/min_total below_minimum"}},
      {"an amount of another kind is still the wrong type",
       base + R"("min_total": true, "max_total": ["1"]})",
       "",
       {"body #/max_total wrong_type", "body #/min_total wrong_type"}},
      {"order_id and customer_id at once",
       R"({"api_key": "k", "order_id": 12, "customer_id": 7})",
       "",
       {"body # conflicting_keys"}},
      // Only the two of the group conflict: email besides either is fine.
      {"an email besides a customer_id",
       R"({"api_key": "k", "customer_id": 7, "email": "a@b"})",
       R"({"accepted":["api_key","customer_id","email"]})",
       {}},
  };
  for (const Decision& row : rows) {
    expectDecision(row, service().searchOrders(row.request));
  }
  // The conflict names the keys the client sent, which are the rule set's.
  const Json::Value problem = parse(
      service()
          .searchOrders(R"({"api_key": "k", "order_id": 12, "customer_id": 7})")
          .body);
  EXPECT_EQ(problem["errors"][0]["names"],
            parse(R"(["order_id", "customer_id"])"));
}

// A query's values are text: an amount arrives as a numeral, and a limit
// left out is given the rule set's default, which the reply names.
TEST(OrdersService, ListJudgesNumeralsAndFillsTheDefaultLimit) {
  const Decision rows[] = {
      {"no limit: the default is filled in",
       "api_key=k&placed_from=2024-01-01&min_total=19.99",
       R"({"accepted":["api_key","min_total","placed_from"],)"
       R"("defaulted":["limit"]})",
       {}},
      {"a limit given: nothing is filled in",
       "api_key=k&limit=5",
       R"({"accepted":["api_key","limit"]})",
       {}},
      {"a tenth of a cent",
       "api_key=k&limit=5&min_total=19.999",
       "",
       {"query #/min_total not_multiple"}},
      {"text that is no number",
       "api_key=k&min_total=zq-7f3-client-value",
       "",
       {"query #/min_total not_a_number"}},
      {"an empty amount",
       "api_key=k&min_total=",
       "",
       {"query #/min_total not_a_number"}},
      {"a leap day of a common year",
       "api_key=k&placed_to=2023-02-29",
       "",
       {"query #/placed_to wrong_format"}},
      // A refused query is not filled in: the missing key is all it gets.
      {"no api_key", "limit=5", "", {"query #/api_key missing_key"}},
  };
  for (const Decision& row : rows) {
    expectDecision(row, service().listOrders(row.request));
  }
}

TEST(OrdersService, FindsOneOrderAtASingleSegment) {
  const Resource* order = findResource("/orders/42");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->method, "PATCH");
  EXPECT_TRUE(order->takesBody);
  EXPECT_EQ(findResource("/orders/zq-7f3-client-value"), order);
  for (const char* path : {"/orders/", "/orders/42/", "/orders/42/items",
                           "/orders//42", "/ordersx/42"}) {
    EXPECT_EQ(findResource(path), nullptr) << path;
  }
  EXPECT_NE(findResource("/orders/search"), order);
  EXPECT_EQ(findResource("/orders/search")->method, "POST");
}

// PATCH /orders/{id}: the id judged as the path, the body by a rule set
// built from shared definitions; one reply holds both reports' reasons.
TEST(OrdersService, UpdateJudgesThePathThenTheBodyInOneReply) {
  const struct {
    const char* description;
    std::string id;
    Decision decision;
  } rows[] = {
      {"one key",
       "42",
       {"", R"({"status": "shipped"})", R"({"accepted":["status"]})", {}}},
      {"every editable key, a note cleared with null",
       "0042",
       {"",
        R"({"status": "paid", "note": null, "total": "42.50",
            "currency": "EUR", "deliver_by": "2024-12-24",
            "shipping_address": {"line1": "1 High St", "city": "Leeds",
                                 "postcode": "LS1 1AA", "country": "GB"}})",
        R"({"accepted":["currency","deliver_by","note","shipping_address",)"
        R"("status","total"]})",
        {}}},
      {"a bad id and a bad body, each reason where it came from",
       "zq-7f3-client-value",
       {"",
        R"({"status": "lost", "total": "1.005", "currency": "EUR"})",
        "",
        {"path #/id non_digit", "body #/status not_in_enum",
         "body #/total not_multiple"}}},
      {"id 0 and nothing to change",
       "0",
       {"", "{}", "", {"path #/id below_minimum", "body # too_few_keys"}}},
      {"an empty body", "7", {"", "{}", "", {"body # too_few_keys"}}},
      {"a body that is not an object holds no keys",
       "7",
       {"", "[1]", "", {"body # too_few_keys"}}},
      {"a total without its currency",
       "7",
       {"", R"({"total": 10})", "", {"body #/currency missing_dependency"}}},
      {"null where the rule does not allow it",
       "7",
       {"",
        R"({"status": null, "deliver_by": "2024-13-01"})",
        "",
        {"body #/deliver_by wrong_format", "body #/status wrong_type"}}},
      {"an address judged by its own rule set",
       "7",
       {"",
        R"({"shipping_address": {"line1": "1 High St", "city": "Leeds",
            "country": "gb", "floor": 2}})",
        "",
        {"body #/shipping_address/country no_match",
         "body #/shipping_address/postcode missing_key",
         "body #/shipping_address/floor unknown_key"}}},
      {"the id in the body, where the rule set does not name it",
       "7",
       {"", R"({"id": 7, "note": "n"})", "", {"body #/id unknown_key"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    expectDecision(row.decision,
                   service().updateOrder(row.id, row.decision.request));
  }
  const Reply reply = service().updateOrder("x", "{}");
  ASSERT_EQ(reply.logLines.size(), 2u);
  for (const std::string& line : reply.logLines) {
    EXPECT_EQ(
        line.rfind("PATCH /orders/{id} refused: parameterchecker.cpp:", 0), 0u)
        << line;
  }
  // Through serve(), the id is the target's one segment, query aside.
  const Resource* order = findResource("/orders/42");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(placedErrorsOf(
                service().serve(*order, "/orders/0?id=7", R"({"note": "n"})")),
            (std::vector<std::string>{"path #/id below_minimum"}));
  EXPECT_EQ(
      service().serve(*order, "/orders/7?id=0", R"({"note": "n"})").status,
      200);
  // A body that is not JSON is a problem of its own, whatever the id.
  const Reply unread = service().updateOrder("0", "{");
  EXPECT_EQ(unread.status, 400);
  EXPECT_FALSE(parse(unread.body).isMember("errors"));
}

TEST(OrdersService, ServesItsOpenApiDocumentOrNotFound) {
  const Resource* resource = findResource("/openapi.json");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->method, "GET");
  const OrdersService with(OrdersRules{}, true, R"({"openapi":"3.1.0"})");
  const Reply reply = with.serve(*resource, "/openapi.json", "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "application/json");
  EXPECT_EQ(reply.body, R"({"openapi":"3.1.0"})");
  EXPECT_EQ(service().serve(*resource, "/openapi.json", "").status, 404);
}

TEST(OrdersService, WithoutTheCheckAcceptsWhatTheCheckRefuses) {
  const Reply reply = service(false).searchOrders(R"({"limit": "20"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"accepted":["limit"]})");
  EXPECT_EQ(service(false).listOrders("order_id=x").status, 200);
  EXPECT_EQ(service(false).updateOrder("x", "{}").status, 200);
  // Still only JSON is read.
  EXPECT_EQ(service(false).searchOrders("{").status, 400);
}

// Which language a request's Accept-Language picks among English (the
// service's first) and German.
TEST(Languages, TheHighestWeightThenTheFirstListedThenEnglish) {
  const std::vector<std::string> languages = {"en", "de"};
  std::string many;
  for (std::size_t i = 0; i < kMaxLanguageRanges; ++i) many += "fr, ";
  const struct {
    std::string accepted;
    const char* language;
  } rows[] = {
      {"", "en"},
      {"de", "de"},
      {"de-CH;q=0.9, en;q=0.8", "de"},  // a more specific range than ours
      {"de-CH-1996", "de"},
      {"en-GB", "en"},
      {"en-GB, de", "en"},  // equal weights: the first listed
      {"de, en-GB", "de"},
      {"en;q=0.5, de;q=0.500", "en"},
      {"en;q=0.5, de;q=0.501", "de"},
      {"EN;q=0.4, De-cH;Q=0.5", "de"},  // tags in any case
      {"de;q=0.001", "de"},
      // "*" is any language: the service's own first, but none refused.
      {"fr, *;q=0.1", "en"},
      {"*", "en"},
      {"en;q=0, *", "de"},
      {"en;q=0, *;q=0.2, fr", "de"},
      // q=0 refuses a language, and no other range brings it back.
      {"de;q=0", "en"},
      {"de;q=0, *", "en"},
      {"de-CH, de;q=0", "en"},  // "de" names our German closer than de-CH
      {"de;q=0, de-CH", "en"},
      {"*;q=0", "en"},
      // Subtags match whole: neither "deu" nor "d" is German.
      {"deu", "en"},
      {"d", "en"},
      {"de-", "en"},
      // What is not a range with a weight is skipped, the rest still read.
      {"de;q=1.5", "en"},
      {"de;q=0.5;q=1", "en"},
      {"de;level=1", "en"},
      {"de;q=0.1234", "en"},
      {"de;q=", "en"},
      {"@@@, ;;;, de-toolongsubtag, 1de, =", "en"},
      {"@@@, de;q=0.3", "de"},
      {" ,, \t, de \t; q=0.7 , ", "de"},
      {"zq-7f3-client-value", "en"},
      // Past the ranges read, nothing counts.
      {many + "de", "en"},
      {many.substr(4) + "de", "de"},
      {",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,de", "de"},  // empty ones
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.accepted);
    EXPECT_EQ(languages[pickLanguage(row.accepted, languages, 0)],
              row.language);
  }
  // A catalogue of a region: "de" asks for it too; "de-CH" does not.
  const std::vector<std::string> regional = {"en", "de-AT"};
  EXPECT_EQ(pickLanguage("de", regional, 0), 1u);
  EXPECT_EQ(pickLanguage("de-at;q=0.5", regional, 0), 1u);
  EXPECT_EQ(pickLanguage("de-CH", regional, 0), 0u);
}

OrdersService serviceWithGerman() {
  std::vector<paramcheck::RuleSetFinding> findings;
  paramcheck::Catalogue german = paramcheck::Catalogue::load(
      std::string(ORDERS_MESSAGES) + "/de.json", &findings);
  EXPECT_TRUE(german.ok());
  EXPECT_TRUE(findings.empty());
  return OrdersService(OrdersRules{shippedRules("search-orders.rules.json"),
                                   shippedRules("list-orders.rules.json"),
                                   shippedRules("order-id.rules.json"),
                                   shippedRules("update-order.rules.json")},
                       true, std::string(), {std::move(german)});
}

TEST(Languages, ARefusalIsInTheLanguageAskedForAndSaysWhich) {
  const OrdersService service = serviceWithGerman();
  const char* body = R"({"api_key": 5})";
  const Reply german = service.searchOrders(body, "de-CH;q=0.9, en;q=0.8");
  const Reply english = service.searchOrders(body, "fr");
  EXPECT_EQ(german.contentLanguage, "de");
  EXPECT_EQ(english.contentLanguage, "en");
  EXPECT_EQ(errorsOf(german), errorsOf(english));
  const Json::Value problem = parse(german.body);
  EXPECT_EQ(problem["title"], "Ungültige Anfrage");
  EXPECT_EQ(problem["detail"], "Bei den Parametern wurden 2 Fehler gefunden.");
  EXPECT_EQ(parse(english.body)["title"], "Bad Request");
  EXPECT_NE(parse(english.body)["errors"], problem["errors"]);
  // The log stays in the library's English, whatever the client reads.
  EXPECT_EQ(german.logLines, english.logLines);

  // Every endpoint, through serve() as the server calls it.
  const Reply listed =
      service.serve(*findResource("/orders"), "/orders?limit=x", "", "de");
  EXPECT_EQ(listed.contentLanguage, "de");
  const Reply updated =
      service.serve(*findResource("/orders/0"), "/orders/0", "{}", "de");
  EXPECT_EQ(updated.contentLanguage, "de");
  EXPECT_EQ(parse(updated.body)["title"], "Ungültige Anfrage");

  // A reply the check's records did not make names no language: what was
  // accepted, a body that is not JSON, a fault of the rule set.
  EXPECT_EQ(service.searchOrders(R"({"api_key": "k", "customer_id": 7})", "de")
                .contentLanguage,
            "");
  EXPECT_EQ(service.searchOrders("{", "de").contentLanguage, "");
  // The header is never echoed.
  const Reply odd = service.searchOrders(body, kClientValue);
  EXPECT_EQ(odd.contentLanguage, "en");
  EXPECT_EQ(odd.body.find(kClientValue), std::string::npos);
}

}  // namespace

namespace {

// The names an accepted reply gives, as the built value has them: the rule
// set's keys that are members of the parsed body, in the rule set's order.
std::string namesOfBuiltValue(const std::string& body) {
  Json::Value params;
  std::string error;
  if (!paramcheck::ParameterInput::parseBody(body, params, error)) return "";
  const Json::Value field = shipped("search-orders.rules.json")["field"];
  Json::Value accepted(Json::arrayValue);
  for (auto it = field.begin(); it != field.end(); ++it) {
    if (params.isObject() && params.isMember(it.name())) {
      accepted.append(it.name());
    }
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  Json::Value reply(Json::objectValue);
  reply["accepted"] = accepted;
  return Json::writeString(writer, reply);
}

}  // namespace

// The reply's names are read from the body's text: escaped names, names
// nested deeper or inside strings, and every kind of value between members
// must give what the parsed value gives. Without the check, so that any
// member is taken.
TEST(OrdersService, NamesTheMembersOfTheTextAsItsValueHasThem) {
  const std::string bodies[] = {
      R"({"api_key":"k","limit":20})",
      " \t\r\n{ \"api_key\" : \"k\" , \"limit\" :\n20 } \n",
      R"({"\u0061pi_key": "k", "lim\u0069t": 1, "e\/mail": 2})",
      R"({"email\u0000": 1, "\u00e9mail": 2, "\ud83d\ude00": 3, "items": 4})",
      R"({"x": {"api_key": 1, "limit": [2, {"email": 3}]}, "status": []})",
      R"({"x": "\"api_key\": 1, \\", "email": "}]{[", "items": {}})",
      R"({"a": true, "b": false, "c": null, "d": -1.5e+3, "limit": [[]]})",
      R"({"api_key\\": 1, "\\limit": 2, "placed_to": 3})",
      "{}",
      "[{\"api_key\": 1}]",
      "\"api_key\"",
  };
  const OrdersService unchecked = service(false);
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const Reply reply = unchecked.searchOrders(body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, namesOfBuiltValue(body));
  }
  // With the check, an accepted body's names are the same.
  const std::string typical = R"({"api_key": "k", "customer_id": 7,
      "items": [{"sku": "a", "qty": 1}], "status": ["paid"]})";
  EXPECT_EQ(service().searchOrders(typical).body, namesOfBuiltValue(typical));
}
