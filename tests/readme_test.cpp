// The README's handler, compiled as it is printed there (the build copies its
// first C++ block into readme_handler.inc), answering the example's requests
// as the README says: the refused one with the problem details printed below
// the handler.

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "readme_handler.inc"

namespace {

Json::Value parse(const std::string& text) {
  Json::Value value;
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  EXPECT_TRUE(
      reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors;
  return value;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Readme, TheHandlerAnswersAsPrinted) {
  ASSERT_TRUE(kSearchRules.ok()) << "run from the source tree";
  const Reply accepted =
      searchOrders(parse(contents("examples/search-orders.ok.json")));
  EXPECT_EQ(accepted.status, 200);

  const Reply refused =
      searchOrders(parse(contents("examples/search-orders.refused.json")));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.contentType, "application/problem+json");
  EXPECT_EQ(parse(refused.body), parse(contents(README_REPLY)));
}

// A rule set with an error makes every answer a 500 that says nothing of it.
TEST(Readme, ABrokenRuleSetIsAServerFault) {
  const paramcheck::RuleSet broken =
      paramcheck::RuleSet::load("no-such.rules.json");
  ASSERT_FALSE(broken.ok());
  paramcheck::CheckReport report;
  EXPECT_FALSE(
      ParameterChecker::check(Json::Value(Json::objectValue), broken, report));
  EXPECT_TRUE(report.serverFault());
}

}  // namespace
