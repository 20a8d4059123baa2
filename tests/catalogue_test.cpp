// A product catalogue's handlers on the shipped rule sets
// (examples/catalogue/): listing with filters, creating, and a partial
// update, each judged by the rule sets alone but for one rule between two
// keys (min_price at most max_price), which the handler adds to the report.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/input.h>
#include <parameterchecker/ruleset.h>

#include <string>
#include <vector>

#include "support.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using testing_support::json;

// Loads a shipped rule set by its file name and expects it to give no error and no other finding,
// warnings included. These expectations do not stop the test, as a function that returns a value
// cannot use gtest's ASSERT macros. findings.front() is read only once the list has proved not to
// be empty.
RuleSet rules(const char* name) {
  std::vector<RuleSetFinding> findings;
  RuleSet set = RuleSet::load(
      std::string(PARAMETERCHECKER_SOURCE_DIR) + "/examples/catalogue/" + name,
      &findings);
  EXPECT_TRUE(set.ok()) << name;
  EXPECT_TRUE(findings.empty()) << name << ": " << findings.front().message;
  return set;
}

struct Reply {
  int status = 200;
  Json::Value body;  // the accepted parameters, or the problem details
};

Reply refuse(const CheckReport& report) {
  // A fault of the service, such as a rule set it cannot use, is answered with 500; what the
  // client got wrong is answered with 400.
  return {report.serverFault() ? 500 : 400, report.problem()};
}

// GET /products?QUERY
Reply listProducts(const std::string& query) {
  static const RuleSet kRules = rules("list-products.rules.json");
  Json::Value params;
  std::string error;
  if (!ParameterInput::parseQuery(query, params, error)) {
    return {400, Json::Value(error)};
  }
  CheckReport report;
  CheckOptions options(true, false);
  options.location = "query";
  ParameterChecker::check(params, kRules, report, options);
  // The one rule between keys: both are numerals the check accepted.
  if (report.failures.empty() && params.isMember("min_price") &&
      params.isMember("max_price") &&
      ParameterInput::readNumber(params["min_price"]) >
          ParameterInput::readNumber(params["max_price"])) {
    // Reached by min_price=30&max_price=20, as 30 is above 20; equal prices pass. The record goes
    // into the failures tested next, so the reply has the same form as for a failure of the rule
    // set.
    report.add("range_order", "/min_price",
               "min_price must not be above max_price");
  }
  if (!report.failures.empty()) {
    return refuse(report);
  }
  // Filled in only once the query is accepted: q=lamp comes back with limit 20 and offset 0,
  // though the client sent neither.
  kRules.withDefaults(params);
  return {200, params};
}

// POST /products, or PATCH /products/ID with `id` given.
Reply saveProduct(const std::string& body, const std::string* id = nullptr) {
  static const RuleSet kCreate = rules("create-product.rules.json");
  static const RuleSet kUpdate = rules("update-product.rules.json");
  static const RuleSet kId = rules("product-id.rules.json");
  CheckReport reply;
  CheckOptions options(true, false);
  if (id != nullptr) {
    Json::Value path;
    path["id"] = *id;
    options.location = "path";
    ParameterChecker::check(path, kId, reply, options);
  }
  Json::Value params;
  std::string error;
  if (!ParameterInput::parseBody(body, params, error)) {
    return {400, Json::Value(error)};
  }
  // The body gets a report of its own, merged behind the path's, so that one reply tells both: id
  // 0 with the body {} gives below_minimum for the path, then too_few_keys for the body.
  CheckReport bodyReport;
  options.location = "body";
  ParameterChecker::check(params, id != nullptr ? kUpdate : kCreate, bodyReport,
                          options);
  reply.merge(bodyReport);
  if (!reply.failures.empty()) {
    return refuse(reply);
  }
  return {200, params};
}

std::vector<std::string> codes(const Reply& reply) {
  std::vector<std::string> out;
  // Each record becomes its code, pointer and location, as in "too_short #/name body"; a failure
  // of the whole object has the pointer #. An accepted reply has no errors member, and the null
  // that a const lookup then gives yields an empty list, which is what the accepted rows expect.
  for (const Json::Value& error : reply.body["errors"]) {
    out.push_back(error["code"].asString() + " " + error["pointer"].asString() +
                  (error.isMember("in") ? " " + error["in"].asString() : ""));
  }
  return out;
}

TEST(Catalogue, Listing) {
  struct Row {
    const char* query;
    std::vector<std::string> codes;  // empty: accepted
  };
  // 9.99 against 9.999 and 2024-02-29 against 2023-02-29 stand on either side of a rule.
  // limit=0&offset=-1 expects two records, which needs a check that goes on after the first
  // failing key.
  const Row rows[] = {
      {"min_price=9.99&max_price=20&released_after=2024-02-29", {}},
      {"min_price=9.999", {"not_multiple #/min_price query"}},
      {"min_price=ten", {"not_a_number #/min_price query"}},
      {"released_after=2023-02-29", {"wrong_format #/released_after query"}},
      {"min_price=30&max_price=20", {"range_order #/min_price query"}},
      {"limit=0&offset=-1",
       {"below_minimum #/limit query", "non_digit #/offset query"}},
      {"colour=red", {"unknown_key #/colour query"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const Reply reply = listProducts(row.query);
    EXPECT_EQ(reply.status, row.codes.empty() ? 200 : 400);
    EXPECT_EQ(codes(reply), row.codes);
  }
  // The defaults are read after the check, in one value.
  const Reply plain = listProducts("q=lamp");
  EXPECT_EQ(plain.body, json(R"({"q":"lamp","limit":20,"offset":0})"));
}

TEST(Catalogue, CreatingAndUpdating) {
  const std::string id = "17";
  const std::string bad = "0";
  struct Row {
    const char* body;
    const std::string* id;  // null: create
    std::vector<std::string> codes;
  };
  // A price alone is enough for an update, while creating also asks for sku or ean, and for just
  // one of them. For a currency without a price the record points at #/price, the key that is
  // absent.
  const Row rows[] = {
      {R"({"name":"Lamp","price":19.99,"currency":"EUR","sku":"LMP-0001",
           "released":"2024-02-29","contact":null})",
       nullptr,
       {}},
      {R"({"name":"Lamp","price":19.999,"sku":"LMP-0001"})",
       nullptr,
       {"not_multiple #/price body"}},
      {R"({"name":"Lamp","price":1,"sku":"LMP-0001","ean":"4006381333931"})",
       nullptr,
       {"conflicting_keys # body"}},
      {R"({"name":"Lamp","price":1})", nullptr, {"missing_group # body"}},
      {R"({"name":"Lamp","price":1,"ean":"4006381333931",
           "contact":"a@b@c","released":"2023-02-29"})",
       nullptr,
       {"wrong_format #/contact body", "wrong_format #/released body"}},
      {R"({"price":5})", &id, {}},
      {R"({"currency":"EUR"})", &id, {"missing_dependency #/price body"}},
      {"{}", &bad, {"below_minimum #/id path", "too_few_keys # body"}},
      {R"({"name":""})", &id, {"too_short #/name body"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const Reply reply = saveProduct(row.body, row.id);
    EXPECT_EQ(reply.status, row.codes.empty() ? 200 : 400);
    EXPECT_EQ(codes(reply), row.codes);
  }
}

}  // namespace
