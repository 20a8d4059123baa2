// A handler with global names of its own that the library's 1.x headers
// declared globally too: with every public header included, this compiles
// (warnings as errors) and runs, since the library's names are all in
// namespace paramcheck. Exits 0 when all is well.

#include <parameterchecker.h>
#include <parameterchecker/input.h>
#include <parameterchecker/jsonschema.h>
#include <parameterchecker/lint.h>
#include <parameterchecker/openapi.h>
#include <parameterchecker/report.h>
#include <parameterchecker/ruleset.h>

#include <string>

// The handler's own, in the global namespace.
int RuleSet() { return 1; }
struct CheckReport {
  int count = 2;
};
struct CheckFailure {
  int code = 3;
};
struct Failure {
  int code = 4;
};
struct BodyLimits {
  int bytes = 5;
};
bool openApiDocument(const std::string& path) { return !path.empty(); }

int main() {
  const CheckReport own;
  const CheckFailure ownFailure;
  const Failure ownOther;
  const BodyLimits ownLimits;
  paramcheck::CheckReport report;
  paramcheck::CheckOptions options;
  options.syslog = false;  // the test has no log daemon
  const paramcheck::RuleSet rules;
  const bool accepted = ParameterChecker::check(Json::Value(Json::objectValue),
                                                rules, report, options);
  const int sum =
      RuleSet() + own.count + ownFailure.code + ownOther.code + ownLimits.bytes;
  return accepted && sum == 15 && openApiDocument("x") ? 0 : 1;
}
