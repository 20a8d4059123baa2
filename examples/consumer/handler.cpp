// A handler built against an installed ParameterChecker: it refuses a request
// whose parameters break its rule set, and answers for two requests. It lints
// its rule set first, as a service does when it starts.
#include <parameterchecker.h>
#include <parameterchecker/lint.h>

#include <iostream>

int handle(KEST::APIRequest* request, const Json::Value& rules) {
  return ParameterChecker::check(request, rules) ? 200 : 400;
}

int main() {
  Json::Value rules;
  rules["field"]["id"]["type"] = 10;  // an int, or an array of them
  rules["field"]["id"]["necessary"] = true;
  if (!paramcheck::lintRuleSet(rules).empty()) {
    std::cerr << "the rule set has problems\n";
    return 1;
  }
  Json::Value params;
  params["id"] = 42;
  KEST::APIRequest withId(params);
  KEST::APIRequest withoutId{Json::Value(Json::objectValue)};
  const int answers[] = {handle(&withId, rules), handle(&withoutId, rules)};
  std::cout << answers[0] << ' ' << answers[1] << '\n';
  return answers[0] == 200 && answers[1] == 400 ? 0 : 1;
}
