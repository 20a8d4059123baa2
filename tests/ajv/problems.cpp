// Prints, as one JSON object, an OpenAPI document whose routes list codes of
// their handlers' own ("document"), and problem() of reports ("problems"):
// every kind of record a handler can send (the library's, the handler's,
// merged from three locations); a table that makes every failure code, every
// form of message with params and every kind of value found, under allKeys;
// and the failing checks of each case read from standard input, one JSON
// object a line, {"rules": TEXT, "params": [TEXT, ...]} (problems.mjs sends
// the Ajv stage's constraint cases). problems.mjs validates each against the
// document's problem component.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/fromtext.h>
#include <parameterchecker/openapi.h>
#include <parameterchecker/ruleset.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

bool read(const std::string& text, Json::Value& value) {
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

Json::Value parse(const std::string& text) {
  Json::Value value;
  if (!read(text, value)) {
    std::cerr << "problems: a test text does not parse: " << text << '\n';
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

// One check of the table: its rule set, its parameters and where they came
// from.
struct Row {
  const char* rules;
  const char* params;
  const char* location;
};

// At least one record of every code the checker makes from a JSON object,
// each form of message that fills params, and each kind of value a type
// message names.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      // The kinds of value found, under the codes that tell them apart.
      {R"({"field": {"a": {"type": 4}, "b": {"type": 4}, "c": {"type": 1},
                     "d": {"type": 5}, "e": {"type": 4}, "f": {"type": 1},
                     "g": {"type": 2}, "h": {"type": 1}, "i": {"type": 1},
                     "j": {"type": 11}, "k": {"type": 4}, "l": {"type": 4}}})",
       R"({"a": null, "b": true, "c": "x", "d": "yes", "e": 1, "f": 1.5,
           "g": -1, "h": 2147483648, "i": -2147483649, "j": 4294967296,
           "k": [], "l": {}})",
       "body"},
      {R"({"field": {"e": {"type": 15}, "n": {"type": 15, "maximum": 99},
                     "r": {"type": 3, "numeral": true}}})",
       R"({"e": "", "n": "12a", "r": "twelve"})", "query"},
      // A query key given twice, for a code that takes one value.
      {R"({"field": {"limit": {"type": 15, "minimum": 1, "maximum": 100},
                     "sort": {"type": 4}}})",
       R"({"limit": ["1", "2"], "sort": ["a", "b", "c"]})", "query"},
      // Code 3's type messages, by the bounds the rule gives.
      {R"({"field": {"a": {"type": 3, "minimum": 0},
                     "b": {"type": 3, "exclusiveMinimum": 0},
                     "c": {"type": 3, "maximum": 1},
                     "d": {"type": 3, "exclusiveMaximum": 1},
                     "e": {"type": 3, "minimum": 0, "maximum": 1},
                     "f": {"type": 3, "minimum": 0, "exclusiveMaximum": 1},
                     "g": {"type": 3, "exclusiveMinimum": 0, "maximum": 1},
                     "h": {"type": 3, "exclusiveMinimum": 0,
                           "exclusiveMaximum": 1}}})",
       R"({"a": "x", "b": "x", "c": "x", "d": "x", "e": "x", "f": "x",
           "g": "x", "h": "x"})",
       "body"},
      // Every type code refusing a value of the wrong kind, and each
      // element code refusing an element.
      {R"({"field": {"c1": {"type": 1}, "c2": {"type": 2}, "c3": {"type": 3},
                     "c4": {"type": 4}, "c5": {"type": 5}, "c6": {"type": 6},
                     "c7": {"type": 7}, "c8": {"type": 8}, "c9": {"type": 9},
                     "c10": {"type": 10}, "c11": {"type": 11},
                     "c12": {"type": 12}, "c13": {"type": 13},
                     "c15": {"type": 15},
                     "e8": {"type": 8}, "e9": {"type": 9}, "e10": {"type": 10},
                     "e11": {"type": 11}, "e12": {"type": 12},
                     "e13": {"type": 13}}})",
       R"({"c1": true, "c2": true, "c3": true, "c4": true, "c5": 2,
           "c6": true, "c7": true, "c8": "x", "c9": true, "c10": true,
           "c11": true, "c12": true, "c13": {}, "c15": true,
           "e8": ["a", 1], "e9": [1], "e10": ["x"], "e11": [-1],
           "e12": [1], "e13": ["x"]})",
       "body"},
      // The constraints, each broken once.
      {R"({"field": {"a": {"type": 1, "minimum": 5},
                     "b": {"type": 1, "exclusiveMinimum": 5},
                     "c": {"type": 1, "maximum": 5},
                     "d": {"type": 1, "exclusiveMaximum": 5},
                     "e": {"type": 3, "multipleOf": 0.5},
                     "f": {"type": 4, "minLength": 3},
                     "g": {"type": 4, "maxLength": 1},
                     "h": {"type": 4, "pattern": "^[a-z]+$"},
                     "i": {"type": 4, "enum": ["open", "paid"]},
                     "j": {"type": 8, "minItems": 2},
                     "k": {"type": 8, "maxItems": 1},
                     "l": {"type": 10, "uniqueItems": true},
                     "m": {"type": 4, "maxLength": 9}}})",
       R"({"a": 4, "b": 5, "c": 6, "d": 5, "e": 0.3, "f": "ab", "g": "ab",
           "h": "AB", "i": "x", "j": ["a"], "k": ["a", "b"], "l": [1, 2, 1],
           "m": "\udc00"})",
       "body"},
      {R"({"field": {"d": {"type": 4, "format": "date"},
                     "t": {"type": 4, "format": "time"},
                     "dt": {"type": 4, "format": "date-time"},
                     "e": {"type": 4, "format": "email"},
                     "u": {"type": 4, "format": "uuid"},
                     "uri": {"type": 4, "format": "uri"},
                     "v4": {"type": 4, "format": "ipv4"},
                     "v6": {"type": 4, "format": "ipv6"},
                     "h": {"type": 9, "format": "hostname"}}})",
       R"({"d": "x", "t": "x", "dt": "x", "e": "x", "u": "x", "uri": "x",
           "v4": "x", "v6": "x", "h": ["example.com", "-x"]})",
       "body"},
      // Presence: necessary keys, groups, counts, dependencies, exclusions,
      // unknown keys; at the top and nested.
      {R"({"field": {"id": {"type": 1, "necessary": true},
                     "a": {"type": 1}, "b": {"type": 1}, "c": {"type": 1},
                     "o": {"type": 7, "field": {"x": {"type": 1},
                                               "y": {"type": 1}},
                           "has_one": [["p", "q"]],
                           "minProperties": 3,
                           "at_most_one": [["x", "y"]],
                           "additionalProperties": false},
                     "p": {"type": 7, "maxProperties": 1}},
           "has_one": [["sku", "ean"], ["gtin"]],
           "minProperties": 9, "maxProperties": 2,
           "dependentRequired": {"a": ["b"]},
           "at_most_one": [["a", "c"]],
           "additionalProperties": false})",
       R"({"a": 1, "c": 1, "o": {"x": 1, "y": 1, "z": 1},
           "p": {"a": 1, "b": 2}, "extra": 1})",
       "body"},
      {R"({"field": {"o": {"type": 7, "has_one": [[]]}},
           "has_one": [[]]})",
       R"({"o": {}})", "body"},
      // The rule set's own faults.
      {R"({"field": {"a": {"necessary": false}, "b": {"type": 14},
                     "c": {"type": 4, "maxLength": "x"},
                     "d": {"ref": "none"}, "e": {"ref": 5},
                     "f": {"ref": "list"}, "g": {"ref": "loop"},
                     "o": {"type": 7, "minProperties": "x"}},
           "definitions": {"list": [1], "loop": {"ref": "loop"}}})",
       R"({"a": 1, "b": 1, "c": "x", "d": 1, "e": 1, "f": 1, "g": 1,
           "o": {}})",
       "body"},
      {R"({"minProperties": "x", "field": {"a": {"type": 1}}})", R"({"a": 1})",
       "body"},
      // A rule's own message, for failures of every kind on its key.
      {R"({"field": {
             "email": {"type": 4, "format": "email", "maxLength": 64,
                       "message": "must be a valid e-mail address"},
             "n": {"type": 2, "minimum": 3, "maximum": 9,
                   "message": "{key} takes {minimum} to {maximum}, not {found}"},
             "tags": {"type": 8, "maxItems": 2, "message": "holds short names"},
             "need": {"type": 4, "necessary": true,
                      "message": "names the {colour} order"}}})",
       R"({"email": "x", "n": 1, "tags": ["a", 1, "b"]})", "header"},
      {R"({"field": {"n": {"type": 2, "message": "is a count"}}})",
       R"({"n": "x"})", ""},
  };
  return rows;
}

// 20 failing elements of one array: 16 records, then one counting 4.
std::string manyElements() {
  std::string params = R"({"ids": [)";
  for (int i = 0; i < 20; ++i) {
    params += i == 0 ? "\"x\"" : ", \"x\"";
  }
  return params + "]}";
}

// 300 keys that each fail: the report's 256th record counts the rest.
void manyKeys(Json::Value& rules, Json::Value& params) {
  for (int i = 0; i < 300; ++i) {
    const std::string key = "k" + std::to_string(i);
    rules["field"][key]["type"] = 1;
    params[key] = "x";
  }
}

// 20 keys no rule names, one of them (among the 16 named, which go in the
// order of the names) too long to name.
Json::Value unknownKeys() {
  Json::Value params(Json::objectValue);
  for (int i = 0; i < 19; ++i) {
    params["u" + std::to_string(i)] = 1;
  }
  params[std::string(200, 'a')] = 1;
  return params;
}

// Key rules of code 7 nested 33 deep: one rule set more than the checker
// reads.
std::string tooDeep() {
  std::string rules = R"({"field": {"o": )";
  std::string params = R"({"o": )";
  for (int i = 0; i < 33; ++i) {
    rules += R"({"type": 7, "field": {"o": )";
    params += R"({"o": )";
  }
  rules += R"({"type": 1})";
  params += "1";
  for (int i = 0; i < 33; ++i) {
    rules += "}}";
    params += "}";
  }
  return rules + "}}\n" + params + "}";
}

// The constraint cases problems.mjs sends: each failing check's problem().
void readCases(Json::Value& problems) {
  std::string line;
  while (std::getline(std::cin, line)) {
    Json::Value item;
    Json::Value rules;
    if (!read(line, item) || !read(item["rules"].asString(), rules)) {
      continue;  // a case the checker's reader does not take
    }
    for (const Json::Value& text : item["params"]) {
      Json::Value params;
      if (!read(text.asString(), params)) {
        continue;
      }
      paramcheck::CheckReport report;
      if (!ParameterChecker::check(std::move(params), rules, report,
                                   at("body"))) {
        problems.append(report.problem(400));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool cases = argc > 1 && std::string(argv[1]) == "--cases";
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

  for (const Row& row : table()) {
    paramcheck::CheckReport report;
    ParameterChecker::check(parse(row.params), parse(row.rules), report,
                            at(row.location));
    problems.append(report.problem(400));
  }
  {
    paramcheck::CheckReport report;
    ParameterChecker::check(parse(manyElements()),
                            parse(R"({"field": {"ids": {"type": 10}}})"),
                            report, at("body"));
    problems.append(report.problem(400));
    Json::Value many;
    Json::Value params;
    manyKeys(many, params);
    ParameterChecker::check(std::move(params), many, report, at("body"));
    problems.append(report.problem(400));
    ParameterChecker::check(
        unknownKeys(),
        parse(
            R"({"field": {"a": {"type": 1}}, "additionalProperties": false})"),
        report, at("query"));
    problems.append(report.problem(400));
    const std::string deep = tooDeep();
    const std::size_t split = deep.find('\n');
    ParameterChecker::check(parse(deep.substr(split + 1)),
                            parse(deep.substr(0, split)), report, at("body"));
    problems.append(report.problem(500));
  }
  {
    // The service's faults: no request, a source that cannot list or count
    // its keys, a prepared rule set with errors.
    paramcheck::CheckReport report;
    ParameterChecker::check(static_cast<KEST::APIRequest*>(nullptr), rules,
                            report, at(""));
    problems.append(report.problem(500));
    Argument opaque;
    ParameterChecker::check(
        opaque, parse(R"({"additionalProperties": false, "minProperties": 1})"),
        report, at("body"));
    problems.append(report.problem(500));
    const paramcheck::RuleSet broken =
        paramcheck::RuleSet::parse(R"({"field": {"k": {"type": 14}}})");
    ParameterChecker::check(parse("{}"), broken, report, at("body"));
    problems.append(report.problem(500));
  }
  {
    // The text's own faults, checked straight from the text.
    const paramcheck::RuleSet prepared = paramcheck::RuleSet::fromJson(rules);
    paramcheck::CheckReport report;
    for (const char* body : {"{\"id\": ", "[1, 2]"}) {
      paramcheck::checkBody(body, prepared, report, at("body"));
      problems.append(report.problem(400));
    }
    paramcheck::checkQuery("id=%zz", prepared, report, at("query"));
    problems.append(report.problem(400));
  }
  if (cases) {
    readCases(problems);
  }

  // A code no route lists: the component must refuse it.
  paramcheck::CheckReport unlisted;
  unlisted.add("not_listed", "/id", "a code the document does not name");
  out["unlisted"] = unlisted.problem(400);
  std::cout << Json::FastWriter().write(out);
  return 0;
}
