// The OpenAPI document on values: what the file reader and the tool's golden
// cases (tools/tests/cases/openapi.case) do not show by themselves.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/jsonschema.h>
#include <parameterchecker/openapi.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

// The EXPECT here records a failure and lets the function go on, since a fatal ASSERT cannot be
// used in a function that returns a value. A malformed literal therefore fails the calling test
// with the reader's message, and the caller still gets whatever the reader left in the value.
Json::Value parse(const std::string& text) {
  Json::Value value;
  // newCharReader hands over a raw pointer that the caller owns, so the unique_ptr frees it. The
  // builder is a temporary that is gone after this statement; the reader does not need it any
  // longer.
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  EXPECT_TRUE(
      reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors;
  return value;
}

// The tests lean on the differences between the two keys: "id" is necessary and "tags" is not, so
// a parameter's required flag must come out true for one and false for the other. The has_one
// group gives the tests a rule that belongs to no single key.
const char kRules[] = R"({
  "field": {"id": {"type": 11, "necessary": true}, "tags": {"type": 9}},
  "has_one": [["id", "tags"]]})";

// `in` is pasted into the JSON text without escaping, so it must be a plain word such as "body" or
// "query". The tests that need a different service change members of the value returned here,
// which is a new one on every call.
Json::Value service(const std::string& in) {
  return parse(R"({"info": {"title": "t", "version": "1"},
                   "routes": [{"method": "post", "path": "/p", "in": ")" +
               in + R"(", "rules": "r.json"}]})");
}

// The member name has to be the same string as the route's "rules" in service(), because rule sets
// are looked up by that name. With an empty object in its place the document is refused with: no
// rule set "r.json".
Json::Value ruleSets() {
  Json::Value sets(Json::objectValue);
  sets["r.json"] = parse(kRules);
  return sets;
}

// A path that cannot be opened leaves the stream without text, the parse fails, and the failure
// message starts with the path. As in parse(), the test goes on after that with the value as it
// stands.
Json::Value readFile(const std::string& path) {
  std::ifstream in(path);
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(
      Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors))
      << path << ": " << errors;
  return value;
}

// The file reader gives what the values give, for the shipped service.
TEST(OpenApi, FileAndValuesAgree) {
  // The macro must expand to a string literal, since it is joined to the next one by the compiler.
  // The trailing slash matters too: file names are appended to `dir` as they are.
  const std::string dir = PARAMETERCHECKER_SOURCE_DIR "/examples/service/";
  Json::Value fromFile;
  std::string error;
  ASSERT_TRUE(openApiDocument(dir + "orders.service.json", fromFile, error))
      << error;
  const Json::Value description = readFile(dir + "orders.service.json");
  // This collects under its bare name every rule-set file the routes mention, so that the call on
  // values works from the same material as the call on the file. A name left out here would make
  // the second call fail on a rule set it was not given.
  Json::Value sets(Json::objectValue);
  for (const Json::Value& route : description["routes"]) {
    // One file, or one for each place the route's parameters come from.
    Json::Value names(Json::arrayValue);
    if (route["rules"].isObject()) {
      // Iterating over a JSON object gives the member values and not the names, so {"path":
      // "a.json", "query": "b.json"} adds a.json and b.json.
      for (const Json::Value& name : route["rules"]) names.append(name);
    } else {
      names.append(route["rules"]);
    }
    for (const Json::Value& name : names) {
      // Two routes may share a file. It is then read again and stored under the same name with the
      // same content, so no check for duplicates is needed.
      sets[name.asString()] = readFile(dir + name.asString());
    }
  }
  Json::Value fromValues;
  ASSERT_TRUE(openApiDocument(description, sets, fromValues, error)) << error;
  // The whole documents are compared. JsonCpp keeps object members sorted by name, so the order in
  // which they were added cannot make a difference, while the order of array elements does count.
  EXPECT_EQ(fromFile, fromValues);
}

// Each key's schema, and a body's, is the export's; only "$schema" goes.
TEST(OpenApi, SchemasAreTheExport) {
  // The expected schema comes from the library's own export of the same rules. The test thus pins
  // that the two outputs agree, and it stays valid when the export itself changes.
  const Json::Value schema = parametersSchema(parse(kRules));
  Json::Value document;
  std::string error;

  ASSERT_TRUE(openApiDocument(service("body"), ruleSets(), document, error));
  // Only this copy loses "$schema". The untouched `schema` is needed again below, for the
  // properties of the query parameters.
  Json::Value body = schema;
  body.removeMember("$schema");
  EXPECT_EQ(document["paths"]["/p"]["post"]["requestBody"]["content"]
                    ["application/json"]["schema"],
            body);

  // The same `document` is filled a second time. `operation` is a reference into it, so it may be
  // taken only after this call.
  ASSERT_TRUE(openApiDocument(service("query"), ruleSets(), document, error));
  const Json::Value& operation = document["paths"]["/p"]["post"];
  // The size is asserted first because the loop below would pass without checking a thing if the
  // array were empty.
  ASSERT_EQ(operation["parameters"].size(), 2U);
  for (const Json::Value& parameter : operation["parameters"]) {
    SCOPED_TRACE(parameter["name"].asString());
    EXPECT_EQ(parameter["schema"],
              schema["properties"][parameter["name"].asString()]);
    // The flag follows "necessary" in kRules: it must be true for "id" and false for "tags".
    EXPECT_EQ(parameter["required"].asBool(),
              parameter["name"].asString() == "id");
  }
  // The group is expected twice: in the extension, as the same nested array the rules hold, and in
  // the description, with its names joined by a comma and a space.
  EXPECT_EQ(operation["x-paramcheck-has-one"], parse(R"([["id", "tags"]])"));
  EXPECT_NE(operation["description"].asString().find("id, tags"),
            std::string::npos);
}

// A list filter's rule set has no required key and no group, so its schema
// lets a non-object through at the top; each query parameter still gets its
// key's schema and description, never a null one.
TEST(OpenApi, QueryParametersOfARuleSetWithNothingRequiredKeepTheirSchemas) {
  Json::Value sets(Json::objectValue);
  // Neither key is marked necessary and there is no has_one. The keys are also in alphabetical
  // order, "limit" before "q", which is the order the index checks at the end of the test rely on.
  sets["r.json"] = parse(R"({"field": {
      "limit": {"type": 15, "minimum": 1, "maximum": 100,
                "description": "Page size."},
      "q": {"type": 4, "maxLength": 64}}})");
  Json::Value document;
  std::string error;
  ASSERT_TRUE(openApiDocument(service("query"), sets, document, error))
      << error;
  const Json::Value& parameters = document["paths"]["/p"]["post"]["parameters"];
  ASSERT_EQ(parameters.size(), 2U);
  for (const Json::Value& parameter : parameters) {
    SCOPED_TRACE(parameter["name"].asString());
    ASSERT_TRUE(parameter["schema"].isObject());
    // An empty object would be a valid schema that allows everything, so being an object is not
    // enough: it must also hold something.
    EXPECT_FALSE(parameter["schema"].empty());
  }
  // The text of the rule is expected in two places, on the parameter itself and inside its schema.
  EXPECT_EQ(parameters[0U]["description"], "Page size.");
  EXPECT_EQ(parameters[0U]["schema"]["description"], "Page size.");
  EXPECT_EQ(parameters[1U]["schema"]["maxLength"], 64);
}

// What problem() writes is what the shared component describes: every member
// it names, every code in the enum. A new code or member fails here first.
TEST(OpenApi, ProblemComponentDescribesTheReport) {
  Json::Value document;
  std::string error;
  ASSERT_TRUE(openApiDocument(service("body"), ruleSets(), document, error));
  const Json::Value& component =
      document["components"]["schemas"]["ParameterProblem"];
  const Json::Value& item = component["properties"]["errors"]["items"];
  // The set serves for lookups here and for a check of repeats below: it drops duplicates, so it
  // is as large as the enum only if no code is listed twice.
  std::set<std::string> codes;
  for (const Json::Value& code : item["properties"]["code"]["enum"]) {
    codes.insert(code.asString());
  }
  // The loop counts up from 0 and ends at the first number for which failureCodeName returns null.
  // It therefore depends on the codes being numbered without gaps; behind a gap with no name,
  // later codes would not be visited.
  for (int code = 0; failureCodeName(static_cast<FailureCode>(code)); ++code) {
    EXPECT_EQ(codes.count(failureCodeName(static_cast<FailureCode>(code))), 1U)
        << code;
  }
  EXPECT_EQ(codes.size(), item["properties"]["code"]["enum"].size());
  EXPECT_EQ(item["properties"]["in"]["enum"],
            parse(R"(["path", "query", "body", "header"])"));

  CheckReport report;
  CheckOptions options;
  options.allKeys = true;
  options.syslog = false;
  ASSERT_FALSE(ParameterChecker::check(parse(R"({"id": "x", "tags": [1]})"),
                                       parse(kRules), report, options));
  CheckFailure group;  // a has_one record, whose entry adds "names"
  group.code = FailureCode::MissingGroup;
  // The checked parameters hold both "id" and "tags", so the check has no missing group to report.
  // This record is made by hand to bring "names" into the problem that is written next.
  group.names = {"a", "b"};
  report.failures.push_back(group);
  const Json::Value refused = report.problem(400);
  // The comparison runs from what is written to what is described: a member of the output that the
  // component lacks fails, while a described member that this report does not use is accepted.
  for (const std::string& member : refused.getMemberNames()) {
    EXPECT_TRUE(component["properties"].isMember(member)) << member;
  }
  for (const Json::Value& entry : refused["errors"]) {
    for (const std::string& member : entry.getMemberNames()) {
      EXPECT_TRUE(item["properties"].isMember(member)) << member;
    }
    EXPECT_EQ(codes.count(entry["code"].asString()), 1U);
  }
}

// A route's places at once: each path template a required in: path
// parameter; a query's keys with their own schemas and descriptions (a
// key that refers to a definition through its component); what no single
// parameter can say in sentences and extensions, never in a schema.
TEST(OpenApi, PathTemplatesAndPlacesGiveTheirParameters) {
  Json::Value sets(Json::objectValue);
  // "shop" comes second here in name order but first in the route's path. The parameters are
  // expected in the order of the path, so index 0 is "shop" and index 1 is "id".
  sets["path.json"] = parse(R"({"field": {"id": {"type": 15,
      "description": "The item."}, "shop": {"type": 4}}})");
  sets["query.json"] = parse(R"({
      "definitions": {"money": {"type": 3, "minimum": 0,
                                "description": "An amount."}},
      "field": {"price": {"ref": "money", "type": 3},
                "sku": {"type": 4}, "ean": {"type": 4}, "currency": {"type": 4}},
      "has_one": [["sku", "ean"]], "at_most_one": [["sku", "ean"]],
      "dependentRequired": {"currency": ["price"]}})");
  const Json::Value service = parse(R"({"info": {"title": "t", "version": "1"},
      "routes": [{"method": "get", "path": "/s/{shop}/i/{id}",
                  "rules": {"path": "path.json", "query": "query.json"}}]})");
  Json::Value document;
  std::string error;
  ASSERT_TRUE(openApiDocument(service, sets, document, error)) << error;
  const Json::Value& operation = document["paths"]["/s/{shop}/i/{id}"]["get"];
  const Json::Value& parameters = operation["parameters"];
  // Two path templates and four query keys make six. The query keys follow in name order,
  // currency, ean, price, sku, at indexes 2 to 5, which puts "price" at index 4.
  ASSERT_EQ(parameters.size(), 6U);
  EXPECT_EQ(parameters[0U]["name"], "shop");
  EXPECT_EQ(parameters[1U]["name"], "id");
  EXPECT_EQ(parameters[1U]["description"], "The item.");
  for (Json::ArrayIndex i = 0; i < parameters.size(); ++i) {
    const Json::Value& parameter = parameters[i];
    SCOPED_TRACE(parameter["name"].asString());
    EXPECT_EQ(parameter["in"], i < 2 ? "path" : "query");
    // No rule in this test is marked necessary. The two path parameters must be required all the
    // same, because a path cannot be matched without them, and the four query parameters must not
    // be.
    EXPECT_EQ(parameter["required"].asBool(), i < 2);
    const Json::Value& schema = parameter["schema"];
    EXPECT_FALSE(schema.isMember("required"));
    if (schema.isMember("$ref")) {
      const std::string ref = schema["$ref"].asString();
      // The prefix "#/components/schemas/" is 21 characters long. The check is fatal because
      // substr(21) below throws on a shorter string, and its result is the definition's name in
      // the components.
      ASSERT_EQ(ref.compare(0, 21, "#/components/schemas/"), 0) << ref;
      const Json::Value& target =
          document["components"]["schemas"][ref.substr(21)];
      EXPECT_EQ(target["minimum"], 0) << ref;
      EXPECT_EQ(parameter["description"], "An amount.");
    } else {
      // `schema` is const, so looking up an absent "type" gives null instead of adding a member.
      // That is what is expected of "id", whose code 15 has no single type to name; the other
      // inline schemas are of code 4 and say "string".
      EXPECT_EQ(schema["type"], i == 1 ? Json::Value() : Json::Value("string"));
    }
  }
  EXPECT_EQ(parameters[4U]["name"], "price");
  // The branch for references in the loop above runs only where a "$ref" exists. This line makes
  // sure that it did run for "price".
  EXPECT_TRUE(parameters[4U]["schema"].isMember("$ref"));
  EXPECT_EQ(operation["x-paramcheck-at_most_one"],
            parse(R"([["sku", "ean"]])"));
  EXPECT_EQ(operation["x-paramcheck-dependentRequired"],
            parse(R"({"currency": ["price"]})"));
  EXPECT_EQ(operation["x-paramcheck-has-one"], parse(R"([["sku", "ean"]])"));
  const std::string description = operation["description"].asString();
  for (const char* sentence :
       {"At least one of the query parameters sku, ean is required",
        "At most one of the query parameters sku, ean may be given",
        "The query parameter price is required with currency"}) {
    EXPECT_NE(description.find(sentence), std::string::npos) << description;
  }
}

// A description or rule set that cannot make a document: false, `error`
// says why, the document is left as it was.
TEST(OpenApi, RefusesWhatCannotBeADocument) {
  // `error` is a fragment that the message must contain, so the wording around it may change
  // without touching the table.
  struct Row {
    const char* description;
    Json::Value service;
    Json::Value ruleSets;
    const char* error;
  };
  Json::Value noSets(Json::objectValue);
  Json::Value lintError(Json::objectValue);
  // The code is given as the string "4" where a number belongs. The lint error is then expected to
  // point to the spot as field.id.type.
  lintError["r.json"] = parse(R"({"field": {"id": {"type": "4"}}})");
  Json::Value noRoutes = service("body");
  noRoutes["routes"] = Json::Value(Json::arrayValue);
  Json::Value noInfo = service("body");
  noInfo.removeMember("info");
  Json::Value badMethod = service("body");
  badMethod["routes"][0]["method"] = "POST";
  Json::Value ownRefusal = service("body");
  ownRefusal["routes"][0]["responses"]["400"]["description"] = "x";
  Json::Value twiceId = service("body");
  twiceId["routes"][0]["operationId"] = "a";
  // The copy is given another method on the next line, so that the operationId "a" is the one
  // thing the two routes have in common that must not be repeated.
  twiceId["routes"].append(twiceId["routes"][0]);
  twiceId["routes"][1]["method"] = "put";
  Json::Value libraryCode = service("body");
  // "price_range" is an acceptable name for a handler's code; "wrong_type" is there because it is
  // a code of the library itself, and one such name is enough to refuse the list.
  libraryCode["routes"][0]["codes"] = parse(R"(["price_range", "wrong_type"])");
  Json::Value badCode = service("body");
  badCode["routes"][0]["codes"] = parse(R"(["Price-Range"])");
  Json::Value codesNotStrings = service("body");
  codesNotStrings["routes"][0]["codes"] = parse(R"("price_range")");
  Json::Value pathSets = ruleSets();
  pathSets["p.json"] = parse(R"({"field": {"id": {"type": 15}}})");
  // Builds a route whose "rules" is an object of places. The "in" that service() writes has to go,
  // because "in" next to such an object is an error of its own and would hide the one the row is
  // after.
  const auto routed = [](const char* path, const char* rules) {
    Json::Value one = service("body");
    one["routes"][0].removeMember("in");
    one["routes"][0]["path"] = path;
    one["routes"][0]["rules"] = parse(rules);
    return one;
  };
  Json::Value inBeside = routed("/p", R"({"body": "r.json"})");
  inBeside["routes"][0]["in"] = "body";
  Json::Value templateByIn = service("query");
  templateByIn["routes"][0]["path"] = "/p/{id}";
  const Row rows[] = {
      {"a template without a rule",
       routed("/p/{id}/{x}", R"({"path": "p.json"})"), pathSets,
       "the path template {x} has no rule"},
      {"a template with only a query", templateByIn, pathSets,
       "the path template {id} has no rule"},
      {"a path rule without a template", routed("/p", R"({"path": "p.json"})"),
       pathSets, "has a rule for \"id\", but the path has no {id}"},
      {"a template twice", routed("/p/{id}/{id}", R"({"path": "p.json"})"),
       pathSets, "\"path\" must be"},
      {"an unclosed brace", routed("/p/{id", R"({"path": "p.json"})"), pathSets,
       "\"path\" must be"},
      {"an empty template", routed("/p/{}", R"({"path": "p.json"})"), pathSets,
       "\"path\" must be"},
      {"a place that is none", routed("/p", R"({"header": "r.json"})"),
       pathSets, "\"rules\" has \"header\""},
      {"no place", routed("/p", "{}"), pathSets, "names no rule-set file"},
      {"in beside places", inBeside, pathSets, "\"in\" is not given"},
      {"a place's file not given", routed("/p", R"({"query": "q.json"})"),
       pathSets, "no rule set \"q.json\""},
      {"a library code as the handler's", libraryCode, ruleSets(),
       "\"codes\" holds a name"},
      {"a code that is no snake_case name", badCode, ruleSets(),
       "\"codes\" holds a name"},
      {"codes not an array", codesNotStrings, ruleSets(),
       "\"codes\" must be an array of strings"},
      {"rule set not given", service("query"), noSets,
       "no rule set \"r.json\""},
      {"rule set with a lint error", service("query"), lintError,
       "r.json: the rule set has lint errors: field.id.type"},
      {"not an object", parse("[]"), ruleSets(), "not a JSON object"},
      {"no routes", noRoutes, ruleSets(), "\"routes\" must be a non-empty"},
      {"no info", noInfo, ruleSets(), "\"info\" must be an object"},
      {"method in capitals", badMethod, ruleSets(), "\"method\" must be one"},
      {"a 400 of its own", ownRefusal, ruleSets(), "without \"400\""},
      {"operationId twice", twiceId, ruleSets(), "\"a\" is given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    // The document starts as a string, a kind no finished document has, so that even an emptied or
    // half-built object would show up in the comparison at the end of the loop.
    Json::Value document("untouched");
    std::string error;
    EXPECT_FALSE(openApiDocument(row.service, row.ruleSets, document, error));
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    EXPECT_EQ(document, Json::Value("untouched"));
  }
}

}  // namespace
