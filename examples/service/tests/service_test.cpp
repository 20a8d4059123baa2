// The handlers' decisions, without a server: what a body or a query string
// gets as a reply, and what goes to the service's log.

#include "service.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker/input.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A value no reply may carry: the replies never echo what a client sent.
constexpr char kClientValue[] = "zq-7f3-client-value";

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  const Json::CharReaderBuilder builder;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
  return value;
}

Json::Value shipped(const std::string& name) {
  std::ifstream file(std::string(ORDERS_EXAMPLES) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

OrdersService service(bool check = true) {
  return OrdersService(
      paramcheck::RuleSet::fromJson(shipped("search-orders.rules.json")),
      paramcheck::RuleSet::fromJson(shipped("list-orders.rules.json")), check);
}

// "pointer code" of each error of a problem reply.
std::vector<std::string> errorsOf(const Reply& reply) {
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
  EXPECT_EQ(listed.body, R"({"accepted":["api_key","status"]})");
}

TEST(OrdersService, RefusesWithEveryReasonAndLogsEachOnce) {
  const Reply reply = service().searchOrders(
      R"({"api_key": 5, "limit": "zq-7f3-client-value", "warehouse_ids": [1, "2"]})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.contentType, "application/problem+json");
  EXPECT_EQ(errorsOf(reply),
            (std::vector<std::string>{
                "#/api_key wrong_type", "#/limit wrong_type",
                "#/warehouse_ids/1 bad_element", "# missing_group"}));
  EXPECT_EQ(reply.body.find(kClientValue), std::string::npos);
  ASSERT_EQ(reply.logLines.size(), 4u);
  for (const std::string& line : reply.logLines) {
    EXPECT_EQ(
        line.rfind("POST /orders/search refused: parameterchecker.cpp:", 0), 0u)
        << line;
  }
}

// A body that parses to something other than an object has no members: it
// is judged, and refused for what it lacks.
TEST(OrdersService, JudgesABodyThatIsNotAnObject) {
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
  const OrdersService faulty(broken, broken, true);
  for (const Reply& reply :
       {faulty.searchOrders(R"({"api_key": "k", "limit": 1})"),
        faulty.listOrders("api_key=k&limit=1")}) {
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.contentType, "application/problem+json");
    EXPECT_EQ(
        reply.body,
        R"({"detail":"The service could not judge the request.",)"
        R"("status":500,"title":"Internal Server Error","type":"about:blank"})");
    ASSERT_EQ(reply.logLines.size(), 1u);
    EXPECT_NE(reply.logLines[0].find("rule set is not usable"),
              std::string::npos);
  }
}

TEST(OrdersService, ServesItsOpenApiDocumentOrNotFound) {
  const Resource* resource = findResource("/openapi.json");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->method, "GET");
  const OrdersService with(paramcheck::RuleSet(), paramcheck::RuleSet(), true,
                           R"({"openapi":"3.1.0"})");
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
  // Still only JSON is read.
  EXPECT_EQ(service(false).searchOrders("{").status, 400);
}

}  // namespace
