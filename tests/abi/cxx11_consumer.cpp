// A host built as C++11, JsonCpp's own minimum: the header compiles in that
// dialect, and a check with a report links and runs. Plain main(), since the
// test framework itself needs a later dialect. Exits 0 when all is well.

#include <json/json.h>
#include <parameterchecker.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  Json::Value rules(Json::objectValue);
  rules["field"]["limit"]["type"] = 2;
  rules["field"]["limit"]["necessary"] = true;
  Json::Value params(Json::objectValue);
  params["limit"] = "ten";

  paramcheck::CheckReport report;
  paramcheck::CheckOptions options;
  options.syslog = false;  // this host has no log daemon
  expect(!ParameterChecker::check(params, rules, report, options),
         "a string limit is refused");
  expect(report.failures.size() == 1, "one record");
  if (!report.failures.empty()) {
    const paramcheck::CheckFailure& failure = report.failures[0];
    expect(failure.code == paramcheck::FailureCode::WrongType, "code");
    expect(
        std::string(paramcheck::failureCodeName(failure.code)) == "wrong_type",
        "name");
    expect(failure.pointer == "/limit", "pointer");
    expect(failure.got == Json::stringValue, "got");
    expect(failure.message ==
               "limit must be an integer from 0 to 4294967295, not a string",
           "message");
  }
  expect(!report.serverFault(), "the client's fault");
  const Json::Value problem = report.problem();
  expect(problem["status"].asInt() == 400, "status");
  expect(problem["errors"][0u]["pointer"].asString() == "#/limit",
         "fragment pointer");

  // A record of the handler's own, located as the check was.
  options.location = "query";
  params["limit"] = "ten";
  ParameterChecker::check(params, rules, report, options);
  report.add("limit_window", "/limit", "limit must suit the window");
  expect(report.failures.size() == 2, "the added record follows");
  if (report.failures.size() == 2) {
    expect(std::string(report.failures[1].codeName()) == "limit_window",
           "the handler's name");
    expect(report.failures[1].location() == "query", "the check's location");
  }

  params["limit"] = 10;
  expect(ParameterChecker::check(params, rules, report),
         "an integer limit passes, with the default options");
  expect(report.failures.empty(), "the report is cleared");
  return failures == 0 ? 0 : 1;
}
