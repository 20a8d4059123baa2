// The schema export on what JavaScript cannot write: names that are not
// UTF-8, rule sets deeper than the checker reads, digit strings beyond a
// double's neighbours, the size of deeply nested rule sets and where their
// shared schemas go in an OpenAPI document. Its
// verdicts against the checker are the Ajv stage's (scripts/test-ajv.sh).

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/jsonschema.h>
#include <parameterchecker/openapi.h>
#include <parameterchecker/report.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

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

std::string written(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}

// JsonCpp stores "\udc00" as the bytes ED B0 80, which are no UTF-8; the
// schema names such a key with U+FFFD for each byte, everywhere it appears.
TEST(SchemaExport, WritesOnlyUtf8) {
  const Json::Value schema = parametersSchema(parse(
      R"({"field": {"\udc00": {"type": 4, "necessary": true,
                                "enum": ["x\udfff"], "description": "\udc01",
                                "message": "\udc03"}},
          "has_one": [["\udc00", "b\udc02"]], "additionalProperties": false})"));
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  const std::string text = written(schema);
  EXPECT_EQ(text.find("\xED"), std::string::npos) << text;
  ASSERT_TRUE(schema["properties"].isMember(replaced)) << text;
  EXPECT_EQ(schema["required"][0].asString(), replaced);
  EXPECT_EQ(schema["properties"][replaced]["enum"][0].asString(),
            "x" + replaced);
  EXPECT_EQ(schema["properties"][replaced]["description"].asString(), replaced);
  EXPECT_EQ(schema["properties"][replaced]["x-paramcheck-message"].asString(),
            replaced);
  // The group's other name is a known key under additionalProperties false.
  EXPECT_EQ(schema["properties"]["b" + replaced], Json::Value(true));
}

// JsonCpp keeps a comment read beside a value, and its writer copies it out:
// the schema holds the rule set's values without theirs.
TEST(SchemaExport, CopiesNoComment) {
  const Json::Value schema = parametersSchema(
      parse("{\"field\": {\"k\": {\"type\": 2, \"maximum\": 5 /* c-five */,\n"
            "  \"enum\": [1 // c-one\n], \"description\": \"d\" /* c-d */}}}"));
  Json::StreamWriterBuilder writer;
  const std::string text = Json::writeString(writer, schema);
  EXPECT_EQ(text.find("c-five"), std::string::npos) << text;
  EXPECT_EQ(text.find("c-one"), std::string::npos) << text;
  EXPECT_EQ(text.find("/*"), std::string::npos) << text;
  EXPECT_EQ(schema["anyOf"][1]["properties"]["k"]["maximum"], Json::Value(5));
}

// Beyond 32 nested rule sets the checker refuses the rule as broken; the
// schema refuses the object there too. Any JSON at all exports without
// throwing.
TEST(SchemaExport, RefusesPastTheNestingLimitAndTakesAnyJson) {
  Json::Value rules;
  Json::Value* at = &rules;
  for (int i = 1; i < 33; ++i) {
    Json::Value& rule = (*at)["field"]["o"];
    rule["type"] = 7;
    at = &rule;
  }
  (*at)["additionalProperties"] = false;
  const Json::Value exported = parametersSchema(rules);
  const Json::Value* schema = &exported["anyOf"][1];
  for (int i = 1; i < 32; ++i) {
    ASSERT_TRUE((*schema)["properties"]["o"].isObject()) << i;
    schema = &(*schema)["properties"]["o"];
  }
  EXPECT_EQ((*schema)["properties"]["o"], Json::Value(false));

  for (const char* odd :
       {"null", "[1]", "\"x\"", R"({"field": []})", R"({"field": {"k": 4}})",
        R"({"field": {"k": {"type": "4", "necessary": "yes"}}})",
        R"({"field": {"k": {"type": 15, "minimum": "x", "enum": {}}}})",
        R"({"has_one": [7, [null]], "additionalProperties": 3})"}) {
    SCOPED_TRACE(odd);
    EXPECT_NO_THROW(parametersSchema(parse(odd)));
  }
}

// Code 15's digit strings against bounds and enum members, where a long
// double holds no neighbour of the bound (beyond 2^64) or where a member is
// a digit string: the exported patterns, read as ECMAScript (as JSON Schema
// validators do), pass exactly the digit strings the checker passes.
TEST(SchemaExport, DigitStringPatternsAreTheCheckersVerdicts) {
  const char* rules[] = {
      R"({"type": 15, "exclusiveMaximum": 100000000000000000000})",
      R"({"type": 15, "exclusiveMinimum": 1e20})",
      R"({"type": 15, "exclusiveMinimum": 99999999999999983616,
          "exclusiveMaximum": 100000000000000016384})",
      R"({"type": 15, "exclusiveMinimum": 18446744073709551615})",
      R"({"type": 15, "exclusiveMaximum": 18446744073709551616})",
      R"({"type": 15, "exclusiveMaximum": 1e30, "minimum": 999999999999999e15})",
      R"({"type": 15, "exclusiveMinimum": 0.5, "maximum": 2.5})",
      R"({"type": 15, "enum": ["0042", 7, "123456789012345678901234567890"]})",
      R"({"type": 15, "enum": ["0042", "00500"], "maximum": 100})",
  };
  const std::vector<std::string> digits = {"0",
                                           "00",
                                           "1",
                                           "2",
                                           "3",
                                           "7",
                                           "007",
                                           "42",
                                           "042",
                                           "0042",
                                           "00500",
                                           "99999999999999983615",
                                           "99999999999999983616",
                                           "99999999999999983617",
                                           "99999999999999999999",
                                           "100000000000000000000",
                                           "0100000000000000000000",
                                           "100000000000000000001",
                                           "100000000000000016383",
                                           "100000000000000016384",
                                           "18446744073709551614",
                                           "18446744073709551615",
                                           "18446744073709551616",
                                           "18446744073709551617",
                                           "999999999999999999999999999999",
                                           "1000000000000000000000000000000",
                                           "998999999999999995805696000000",
                                           "999000000000000000000000000000",
                                           "123456789012345678901234567890",
                                           "0123456789012345678901234567890"};
  CheckOptions quiet;
  quiet.syslog = false;
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    const Json::Value ruleSet =
        parse(std::string(R"({"field": {"k": )") + rule + "}}");
    const Json::Value schema = parametersSchema(ruleSet);
    const Json::Value& branch =
        schema["anyOf"][1]["properties"]["k"]["anyOf"][1];
    std::vector<std::regex> patterns;
    if (branch.isObject()) {
      patterns.emplace_back(branch["pattern"].asString());
      for (const Json::Value& one : branch["allOf"]) {
        patterns.emplace_back(one["pattern"].asString());
      }
    }
    for (const std::string& text : digits) {
      SCOPED_TRACE(text);
      Json::Value params;
      params["k"] = text;
      CheckReport report;
      const bool checker =
          ParameterChecker::check(params, ruleSet, report, quiet);
      const bool exported =
          branch.isObject() &&
          std::all_of(patterns.begin(), patterns.end(),
                      [&](const std::regex& pattern) {
                        return std::regex_search(text, pattern);
                      });
      EXPECT_EQ(exported, checker);
    }
  }
}

// A rule set of `depth` rule sets, each but the outermost under a code 12
// key "o" beside a few other keys and a group: the shape whose export used
// to double at every level.
Json::Value nested12(int depth) {
  Json::Value rules = parse(R"({"field": {"id": {"type": 15, "maximum": 9}}})");
  Json::Value* at = &rules;
  for (int i = 1; i < depth; ++i) {
    Json::Value& rule = (*at)["field"]["o"];
    rule = parse(R"({"type": 12, "minItems": 1, "description": "a level",
        "field": {"sku": {"type": 4, "necessary": true, "maxLength": 8},
                  "qty": {"type": 1, "minimum": 1}, "tags": {"type": 9}},
        "has_one": [["sku", "o"]], "additionalProperties": false})");
    at = &rule;
  }
  return rules;
}

// Every "$ref" in `value`, as its text.
void collectRefs(const Json::Value& value, std::multiset<std::string>& refs) {
  if (value.isObject() && value["$ref"].isString()) {
    refs.insert(value["$ref"].asString());
  }
  if (value.isObject() || value.isArray()) {
    for (const Json::Value& part : value) {
      collectRefs(part, refs);
    }
  }
}

// The value a local reference ("#/a/b") names in `document`, or null.
const Json::Value* resolve(const Json::Value& document,
                           const std::string& ref) {
  if (ref.compare(0, 2, "#/") != 0) {
    return nullptr;
  }
  const Json::Value* at = &document;
  std::size_t from = 2;
  while (from <= ref.size()) {
    const std::size_t slash = std::min(ref.find('/', from), ref.size());
    const std::string name = ref.substr(from, slash - from);
    if (!at->isObject() || !at->isMember(name)) {
      return nullptr;
    }
    at = &(*at)[name];
    from = slash + 1;
  }
  return at;
}

// A nested rule set under code 12 (an object, or an array of objects) is
// written once under "$defs" and referenced from both branches: the export
// grows with the rule set, not with 2 to the power of its depth. Bytes, for
// the deepest rule set the checker reads and half of it.
TEST(SchemaExport, NestedRuleSetsAreWrittenOnce) {
  const int depths[] = {8, 16, 32};
  std::size_t bytes[3] = {};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(depths[i]);
    const Json::Value rules = nested12(depths[i]);
    const Json::Value schema = parametersSchema(rules);
    bytes[i] = written(schema).size();
    // About as large as the rule set (a doubling per level gave 630 KB at 8
    // and 303 MB at 16): stops a regression before the deeper cases.
    const std::size_t ruleBytes = written(rules).size();
    ASSERT_LT(bytes[i], 5 * ruleBytes) << bytes[i] << " vs " << ruleBytes;
    EXPECT_EQ(schema["$defs"].size(), static_cast<unsigned>(depths[i] - 1));
    std::multiset<std::string> refs;
    collectRefs(schema, refs);
    for (const std::string& ref : refs) {
      const Json::Value* target = resolve(schema, ref);
      ASSERT_NE(target, nullptr) << ref;
      EXPECT_EQ((*target)["type"], Json::Value("object")) << ref;
      EXPECT_EQ(refs.count(ref), 2U) << ref;  // the object and each element
    }
    EXPECT_EQ(refs.size(), 2 * schema["$defs"].size());
  }
  // Twice the levels, twice the bytes; the deepest rule set the checker
  // reads in a few tens of KB.
  EXPECT_LT(bytes[2], bytes[1] * 9 / 4) << bytes[1] << ", " << bytes[2];
  EXPECT_LT(bytes[1], bytes[0] * 9 / 4) << bytes[0] << ", " << bytes[1];
  EXPECT_LT(bytes[2], 64U * 1024U) << bytes[2];
}

// In an OpenAPI document the definitions become components, since a body's
// schema and a query parameter's sit where "#/$defs/..." resolves to
// nothing: every reference resolves in the document, no "$defs" is left,
// two routes on the same rules share their components, and a name taken by
// another schema (or by the problem component) gets a suffix.
TEST(SchemaExport, OpenApiDefinitionsResolveAsComponents) {
  Json::Value ruleSets(Json::objectValue);
  ruleSets["deep.json"] = nested12(5);
  // Nothing necessary at the top: the key schemas sit in the anyOf's object.
  ruleSets["other.json"] = parse(R"({"field": {
      "o": {"type": 12, "field": {"w": {"type": 1}}},
      "ParameterProblem": {"type": 12, "field": {"v": {"type": 4}}}}})");
  const Json::Value service = parse(R"({"info": {"title": "t", "version": "1"},
      "routes": [
        {"method": "post", "path": "/a", "in": "body", "rules": "deep.json"},
        {"method": "get", "path": "/a", "in": "query", "rules": "deep.json"},
        {"method": "post", "path": "/b", "in": "body", "rules": "other.json"},
        {"method": "get", "path": "/b", "in": "query", "rules": "other.json"}]})");
  Json::Value document;
  std::string error;
  ASSERT_TRUE(openApiDocument(service, ruleSets, document, error)) << error;
  const std::string text = written(document);
  EXPECT_EQ(text.find("$defs"), std::string::npos) << text;

  std::multiset<std::string> refs;
  collectRefs(document, refs);
  std::set<std::string> targets;
  for (const std::string& ref : refs) {
    const Json::Value* target = resolve(document, ref);
    ASSERT_NE(target, nullptr) << ref;
    targets.insert(ref);
  }
  const Json::Value& components = document["components"]["schemas"];
  // deep.json's 4 definitions once for both of its routes, other.json's 2,
  // and the problem component: all referenced.
  EXPECT_EQ(components.size(), 4U + 2U + 1U) << text;
  EXPECT_EQ(targets.size(), components.size()) << text;
  EXPECT_EQ(components["ParameterProblem"]["properties"]["status"]["type"],
            Json::Value("integer"));
  EXPECT_EQ(components["ParameterProblem-2"]["properties"]["v"]["type"],
            Json::Value("string"));
  EXPECT_EQ(components["o-5"]["properties"]["w"]["type"],
            Json::Value("integer"));

  // Each query parameter's schema is its key's in the export, with the
  // references the body's schema has.
  const Json::Value& body = document["paths"]["/b"]["post"]["requestBody"]
                                    ["content"]["application/json"]["schema"];
  for (const Json::Value& parameter :
       document["paths"]["/b"]["get"]["parameters"]) {
    SCOPED_TRACE(parameter["name"].asString());
    EXPECT_EQ(parameter["schema"],
              body["anyOf"][1]["properties"][parameter["name"].asString()]);
    EXPECT_TRUE(parameter["schema"]["anyOf"][0].isMember("$ref"));
  }
}

// A rule that refers to a definition is its merged rule, written once under
// "$defs" under a name no key's entry can take; key rules of the same text,
// or whose merged rules are equal, share the entry; a definition whose
// nested rule set refers back to itself ends in a reference to its own
// entry; "definitions" is never a keyword of the result.
TEST(SchemaExport, ReferencesAreMergedRulesWrittenOnce) {
  const Json::Value schema = parametersSchema(parse(R"({
      "definitions": {
        "money": {"type": 3, "minimum": 0, "necessary": true},
        "node": {"type": 7, "field": {"v": {"type": 1},
                                      "kids": {"type": 13, "field": {
                                        "n": {"ref": "node"}}}}}},
      "field": {
        "price": {"ref": "money"},
        "cost": {"ref": "money"},
        "same": {"ref": "money", "type": 3},
        "capped": {"ref": "money", "maximum": 10, "necessary": false},
        "tree": {"ref": "node"},
        "ref-money": {"type": 12, "field": {"m": {"ref": "money"}}}}})"));
  const Json::Value& defs = schema["$defs"];
  const Json::Value& properties = schema["properties"];
  ASSERT_TRUE(defs.isObject()) << written(schema);
  // money as written (price, cost, same), money capped, node, and the
  // code 12 key's own entry.
  EXPECT_EQ(defs.size(), 4U) << written(defs);
  // The entry's name is taken at first use, in the order of the keys.
  const std::string shared = properties["price"]["$ref"].asString();
  const std::string capped = properties["capped"]["$ref"].asString();
  ASSERT_EQ(shared.compare(0, 12, "#/$defs/ref."), 0) << shared;
  ASSERT_EQ(capped.compare(0, 12, "#/$defs/ref."), 0) << capped;
  EXPECT_NE(capped, shared);
  for (const char* key : {"cost", "same"}) {
    EXPECT_EQ(properties[key]["$ref"].asString(), shared) << key;
  }
  const Json::Value& money = defs[shared.substr(8)];
  EXPECT_EQ(money["type"], "number");
  EXPECT_EQ(money["minimum"], 0);
  EXPECT_FALSE(money.isMember("maximum"));
  EXPECT_EQ(defs[capped.substr(8)]["maximum"], 10);
  // "necessary" from the definition, unless the key rule says otherwise.
  EXPECT_EQ(schema["required"], parse(R"(["cost", "price", "same"])"));
  EXPECT_TRUE(defs.isMember("ref-money")) << written(defs);
  const Json::Value& node = defs["ref.node"];
  EXPECT_EQ(
      node["properties"]["kids"]["items"]["properties"]["n"]["$ref"].asString(),
      "#/$defs/ref.node");
  EXPECT_TRUE(node.isMember("x-paramcheck-refuses"));
  EXPECT_FALSE(money.isMember("x-paramcheck-refuses"));

  std::multiset<std::string> refs;
  collectRefs(schema, refs);
  for (const std::string& ref : refs) {
    EXPECT_NE(resolve(schema, ref), nullptr) << ref;
  }
  EXPECT_EQ(written(schema).find("definitions"), std::string::npos);
}

// A reference that does not resolve refuses the key, as the checker does
// with a bad_rule; the export neither loops nor throws.
TEST(SchemaExport, BrokenReferencesRefuseTheKey) {
  for (const char* rules : {
           R"({"field": {"k": {"ref": "none"}}})",
           R"({"definitions": {"a": {"ref": "b"}, "b": {"ref": "a"}},
               "field": {"k": {"ref": "a"}}})",
           R"({"definitions": {"a": 4}, "field": {"k": {"ref": "a"}}})",
           R"({"definitions": {"a": {"type": 4}}, "field": {"k": {"ref": 1}}})",
       }) {
    SCOPED_TRACE(rules);
    const Json::Value schema = parametersSchema(parse(rules));
    EXPECT_EQ(schema["anyOf"][1]["properties"]["k"], Json::Value(false))
        << written(schema);
  }
}

// Rule sets whose size the export could multiply: many keys on one large
// definition, a chain of definitions each nesting the next, and an
// at_most_one group of many names (whose pairs would be quadratic).
TEST(SchemaExport, ReferencesAndGroupsGrowWithTheRuleSet) {
  Json::Value big = parse(R"({"definitions": {}, "field": {}})");
  Json::Value& def = big["definitions"]["big"];
  def = parse(R"({"type": 7, "field": {}})");
  for (int i = 0; i < 200; ++i) {
    def["field"]["k" + std::to_string(i)] =
        parse(R"({"type": 4, "maxLength": 9})");
  }
  for (int i = 0; i < 200; ++i) {
    big["field"]["use" + std::to_string(i)]["ref"] = "big";
  }
  Json::Value chain =
      parse(R"({"definitions": {}, "field": {"k": {"ref": "d0"}}})");
  for (int i = 0; i < 31; ++i) {
    Json::Value& level = chain["definitions"]["d" + std::to_string(i)];
    level = parse(R"({"type": 12, "field": {"n": {"type": 1}}})");
    level["field"]["next"]["ref"] = "d" + std::to_string(i + 1);
    level["field"]["again"]["ref"] = "d" + std::to_string(i + 1);
  }
  chain["definitions"]["d31"] = parse(R"({"type": 4})");
  Json::Value group = parse(R"({"at_most_one": [[]], "has_one": [[]]})");
  for (int i = 0; i < 2000; ++i) {
    group["at_most_one"][0].append("n" + std::to_string(i));
    group["has_one"][0].append("n" + std::to_string(i));
  }
  for (const Json::Value* rules : {&big, &chain, &group}) {
    const std::size_t in = written(*rules).size();
    const std::size_t out = written(parametersSchema(*rules)).size();
    EXPECT_LT(out, 8 * in) << in << " -> " << out;
  }
}

// Each member's keyword, where it goes on each code's schema.
TEST(SchemaExport, NewMembersMapToTheirKeywords) {
  struct Row {
    const char* rule;
    const char* pointer;  // where in the key's schema, "/"-separated
    const char* expected;
  };
  const Row rows[] = {
      {R"({"type": 4, "format": "email"})", "/format", R"("email")"},
      {R"({"type": 8, "format": "uuid"})", "/items/format", R"("uuid")"},
      {R"({"type": 9, "format": "date"})", "/anyOf/0/format", R"("date")"},
      {R"({"type": 9, "format": "date"})", "/anyOf/1/items/format",
       R"("date")"},
      {R"({"type": 1, "format": "date"})", "/format", "null"},
      {R"({"type": 3, "multipleOf": 0.01})", "/multipleOf", "0.01"},
      {R"({"type": 3, "numeral": true, "maximum": 5})", "/anyOf/0/maximum",
       "5"},
      {R"({"type": 3, "numeral": true, "maximum": 5})", "/anyOf/1/maximum",
       "null"},
      {R"({"type": 3, "numeral": false})", "/type", R"("number")"},
      {R"({"type": 4, "default": "x"})", "/default", R"("x")"},
      {R"({"type": 4, "enum": ["a"], "nullable": true})", "/type",
       R"(["string", "null"])"},
      {R"({"type": 4, "enum": ["a"], "nullable": true})", "/enum",
       R"(["a", null])"},
      {R"({"type": 5, "nullable": true})", "/enum",
       R"([true, false, "true", "false", null])"},
      {R"({"type": 9, "nullable": true})", "/anyOf/2", R"({"type": "null"})"},
      {R"({"type": 15, "nullable": true})", "/anyOf/2", R"({"type": "null"})"},
      {R"({"type": 7, "has_one": [["a"]], "nullable": true})", "/anyOf/0",
       R"({"type": "null"})"},
      {R"({"type": 7, "minProperties": 1, "maxProperties": 2})",
       "/minProperties", "1"},
      {R"({"type": 13, "dependentRequired": {"a": ["b", "b"]}})",
       "/items/dependentRequired", R"({"a": ["b"]})"},
      {R"({"type": 7, "at_most_one": [["a", "b"]]})", "/anyOf/1/oneOf",
       R"([{"required": ["a"]}, {"required": ["b"]}])"},
      {R"({"type": 7, "at_most_one": [["a", "b"]]})", "/anyOf/0/not/anyOf",
       R"([{"required": ["a"]}, {"required": ["b"]}])"},
      // The rule's own words, as written, beside the keywords they explain.
      {R"({"type": 4, "maxLength": 3, "message": "at most {maxLength}"})",
       "/x-paramcheck-message", R"("at most {maxLength}")"},
      {R"({"type": 15, "message": "a count"})", "/x-paramcheck-message",
       R"("a count")"},
      {R"({"type": 9, "nullable": true, "message": "names"})",
       "/x-paramcheck-message", R"("names")"},
      {R"({"type": 4, "message": 5})", "/x-paramcheck-message", "null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.rule) + " " + row.pointer);
    Json::Value rules;
    rules["field"]["k"] = parse(row.rule);
    const Json::Value schema = parametersSchema(rules);
    const Json::Value* at = &schema["anyOf"][1]["properties"]["k"];
    std::string pointer = row.pointer;
    for (std::size_t from = 1; from < pointer.size();) {
      const std::size_t slash =
          std::min(pointer.find('/', from), pointer.size());
      const std::string step = pointer.substr(from, slash - from);
      static const Json::Value kNone;
      if (at->isArray()) {
        const auto index = static_cast<Json::ArrayIndex>(std::stoul(step));
        at = index < at->size() ? &(*at)[index] : &kNone;
      } else {
        at = at->isObject() && at->isMember(step) ? &(*at)[step] : &kNone;
      }
      from = slash + 1;
    }
    EXPECT_EQ(*at, parse(row.expected)) << written(schema);
  }
}

// The numeral branch's pattern, read as ECMAScript as validators do, takes
// exactly the JSON number texts.
TEST(SchemaExport, NumeralPatternIsTheJsonNumberGrammar) {
  const Json::Value schema = parametersSchema(
      parse(R"({"field": {"k": {"type": 3, "numeral": true}}})"));
  const std::regex pattern(
      schema["anyOf"][1]["properties"]["k"]["anyOf"][1]["pattern"].asString());
  struct Row {
    const char* text;
    bool numeral;
  };
  const Row rows[] = {
      {"0", true},    {"-0", true},        {"19.99", true},  {"1e3", true},
      {"1E+3", true}, {"-2.5e-7", true},   {"10", true},     {"", false},
      {"01", false},  {"+1", false},       {".5", false},    {"5.", false},
      {"1e", false},  {"0x10", false},     {" 1", false},    {"1\n", false},
      {"NaN", false}, {"Infinity", false}, {"1.5.2", false}, {"--1", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(std::regex_search(row.text, pattern), row.numeral) << row.text;
  }
}

}  // namespace
