// Prints, as one JSON object, an OpenAPI document whose routes list codes of
// their handlers' own ("document"), and problem() of reports that hold every
// kind of record a handler can send ("problems"): the library's, the
// handler's, merged from three locations. problems.mjs validates each
// against the document's problem component.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/openapi.h>

#include <iostream>
#include <string>

namespace {

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    std::cerr << "problems: " << errors;
    std::exit(2);
  }
  return value;
}

paramcheck::CheckOptions at(const char* location) {
  paramcheck::CheckOptions options;
  options.allKeys = true;
  options.syslog = false;
  options.location = location;
  return options;
}

}  // namespace

int main() {
  const Json::Value rules = parse(R"({
      "field": {"id": {"type": 1, "necessary": true},
                "min_price": {"type": 3}, "max_price": {"type": 3},
                "tags": {"type": 8, "maxItems": 2}},
      "has_one": [["sku", "ean"]]})");
  Json::Value ruleSets;
  ruleSets["products.rules.json"] = rules;
  const Json::Value service = parse(R"({
      "info": {"title": "Products", "version": "2.0.0"},
      "routes": [
        {"method": "get", "path": "/products", "in": "query",
         "rules": "products.rules.json", "codes": ["price_range"]},
        {"method": "post", "path": "/products", "in": "body",
         "rules": "products.rules.json",
         "codes": ["id_exists", "price_range"]}]})");
  Json::Value out;
  std::string error;
  if (!paramcheck::openApiDocument(service, ruleSets, out["document"], error)) {
    std::cerr << "problems: " << error << '\n';
    return 2;
  }

  Json::Value& problems = out["problems"] = Json::Value(Json::arrayValue);
  paramcheck::CheckReport all;
  ParameterChecker::check(parse(R"({"id": "x"})"), rules, all, at("path"));
  paramcheck::CheckReport part;
  ParameterChecker::check(parse(R"({"tags": ["a", 1, "b"]})"), rules, part,
                          at("query"));
  all.merge(part);
  ParameterChecker::check(parse(R"({"id": 1, "sku": 2})"), rules, part,
                          at("body"));
  all.merge(part);
  all.add("price_range", "/min_price", "min_price must not exceed max_price",
          parse(R"({"max_price": 20})"));
  all.add("id_exists", "", "no product has this id");
  problems.append(all.problem(400));
  problems.append(all.problem(422));
  problems.append(paramcheck::CheckReport().problem(400));
  paramcheck::CheckReport unlocated;
  ParameterChecker::check(parse("{}"), rules, unlocated, at(""));
  problems.append(unlocated.problem(400));

  // A code no route lists: the component must refuse it.
  paramcheck::CheckReport unlisted;
  unlisted.add("not_listed", "/id", "a code the document does not name");
  out["unlisted"] = unlisted.problem(400);
  std::cout << Json::FastWriter().write(out);
  return 0;
}
