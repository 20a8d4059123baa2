// A handler that keeps its parameters in its own container: it checks them
// through a parameter source of its own and a JSONArg, and never names the
// host's request class.
#include <parameterchecker.h>

#include <iostream>
#include <map>
#include <string>
#include <utility>

using Query = std::map<std::string, std::string>;

// A query string already split into names and values.
class QueryArg : public Argument {
 public:
  explicit QueryArg(Query query) : query_(std::move(query)) {}
  bool has(std::string key) override { return query_.count(key) != 0; }
  Json::Value get(std::string key) override {
    auto found = query_.find(key);
    return found == query_.end() ? Json::Value() : Json::Value(found->second);
  }

 private:
  Query query_;
};

int main() {
  Json::Value rules;
  rules["field"]["page"]["type"] = 15;  // an int, or a string of digits
  rules["field"]["page"]["necessary"] = true;
  rules["has_one"][0][0] = "email";
  rules["has_one"][0][1] = "phone";

  QueryArg good(Query{{"page", "3"}, {"email", "a@example.org"}});
  QueryArg bad(Query{{"page", "three"}});
  Json::Value body;
  body["page"] = 3;
  body["phone"] = "555";
  JSONArg fromBody(body);

  const bool answers[] = {ParameterChecker::check(good, rules),
                          ParameterChecker::check(bad, rules),
                          ParameterChecker::check(fromBody, rules)};
  std::cout << answers[0] << ' ' << answers[1] << ' ' << answers[2] << '\n';
  return answers[0] && !answers[1] && answers[2] ? 0 : 1;
}
