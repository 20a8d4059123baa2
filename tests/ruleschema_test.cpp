// The schema export on what JavaScript cannot write: names that are not
// UTF-8, and rule sets deeper than the checker reads. Its verdicts against
// the checker are the Ajv stage's (scripts/test-ajv.sh).

#include <parameterchecker/jsonschema.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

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
                                "enum": ["x\udfff"], "description": "\udc01"}},
          "has_one": [["\udc00", "b\udc02"]], "additionalProperties": false})"));
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  const std::string text = written(schema);
  EXPECT_EQ(text.find("\xED"), std::string::npos) << text;
  ASSERT_TRUE(schema["properties"].isMember(replaced)) << text;
  EXPECT_EQ(schema["required"][0].asString(), replaced);
  EXPECT_EQ(schema["properties"][replaced]["enum"][0].asString(),
            "x" + replaced);
  EXPECT_EQ(schema["properties"][replaced]["description"].asString(), replaced);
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

}  // namespace
