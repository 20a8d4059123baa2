// A host that uses the report and the lint, compiled by old-abi-link.sh once
// with each of libstdc++'s string ABIs. Built with the C++11 one it links;
// built with the old one it must not, since its strings are not the library's.
// It calls nothing else whose name depends on the string ABI, so a failure to
// link can only come from the report and lint types.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/lint.h>

int main() {
  Json::Value rules(Json::objectValue);
  paramcheck::CheckReport report;
  const bool accepted = ParameterChecker::check(Json::Value(), rules, report,
                                                paramcheck::CheckOptions());
  const bool sound = paramcheck::lintRuleSet(rules).empty();
  return accepted && sound && !report.serverFault() ? 0 : 1;
}
