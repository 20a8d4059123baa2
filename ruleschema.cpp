#include "ruleschema.h"

#include <set>
#include <string>

#include "parameterchecker.h"

namespace {

constexpr char kDialect[] = "https://json-schema.org/draft/2020-12/schema";

// What JSON Schema cannot say: it judges a number by its value, the checker
// (through JsonCpp) by how its text was written and read.
constexpr char kWholeRealsRefused[] =
    "refuses a number written with a fraction or an exponent, such as 3.0, "
    "1E2 or -0.0, even when its value is whole: JSON Schema counts it as an "
    "integer";
constexpr char kRoundedRealsAccepted[] =
    "accepts a number written with a fraction or an exponent whose value, "
    "read as a double, is a whole number in range, such as "
    "1.00000000000000001: JSON Schema counts it as not an integer";

Json::Value typed(const char* type) {
  Json::Value schema(Json::objectValue);
  schema["type"] = type;
  return schema;
}

Json::Value arrayOf(Json::Value items) {
  Json::Value schema = typed("array");
  schema["items"] = std::move(items);
  return schema;
}

Json::Value either(Json::Value single, Json::Value list) {
  Json::Value schema(Json::objectValue);
  schema["anyOf"].append(std::move(single));
  schema["anyOf"].append(std::move(list));
  return schema;
}

// What isInt() takes: a number of value -2^31 to 2^31-1.
Json::Value int32() {
  Json::Value schema = typed("integer");
  schema["minimum"] = Json::Int{-2147483647 - 1};
  schema["maximum"] = Json::Int{2147483647};
  return schema;
}

// What isUInt() takes, and the uint test of code 11 by value.
Json::Value uint32() {
  Json::Value schema = typed("integer");
  schema["minimum"] = 0;
  schema["maximum"] = Json::UInt{4294967295U};
  return schema;
}

bool isTypeCode(int code) { return (code >= 1 && code <= 13) || code == 15; }

Json::Value codeSchema(RuleType type) {
  Json::Value schema;
  switch (type) {
    case RuleType::Int:
      schema = int32();
      schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
      return schema;
    case RuleType::UInt:
      schema = uint32();
      schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
      return schema;
    case RuleType::Real:
      return typed("number");
    case RuleType::String:
      return typed("string");
    case RuleType::Bool:
      schema["enum"].append(true);
      schema["enum"].append(false);
      schema["enum"].append("true");
      schema["enum"].append("false");
      return schema;
    case RuleType::Array:
      return typed("array");
    case RuleType::Object:
      return typed("object");
    case RuleType::StringArray:
      return arrayOf(typed("string"));
    case RuleType::StringOrStringArray:
      return either(typed("string"), arrayOf(typed("string")));
    case RuleType::IntOrIntArray:
      schema = either(int32(), arrayOf(int32()));
      schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
      return schema;
    case RuleType::UIntOrUIntArray:
      schema = either(uint32(), arrayOf(uint32()));
      schema["x-paramcheck-refuses"] = kWholeRealsRefused;
      return schema;
    case RuleType::ObjectOrObjectArray:
      return either(typed("object"), arrayOf(typed("object")));
    case RuleType::ObjectArray:
      return arrayOf(typed("object"));
    case RuleType::IntOrIntString: {
      Json::Value digits = typed("string");
      // JavaScript's $ matches only at the very end, never before a newline.
      digits["pattern"] = "^[0-9]+$";
      schema = either(int32(), std::move(digits));
      schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
      return schema;
    }
  }
  return schema;
}

// `value`'s member `name`, or null when `value` is not an object: the
// export reads any JSON without throwing.
const Json::Value& member(const Json::Value& value, const char* name) {
  static const Json::Value kNull;
  return value.isObject() ? value[name] : kNull;
}

// A key rule's schema. A rule set that lints clean has a whole-number code;
// asInt() reads a whole real as the checker does. Any other code refuses the
// key whenever it is present.
Json::Value keySchema(const Json::Value& rule) {
  const Json::Value& type = member(rule, "type");
  if (!type.isNumeric() || !type.isConvertibleTo(Json::intValue) ||
      !isTypeCode(type.asInt())) {
    return Json::Value(false);
  }
  return codeSchema(static_cast<RuleType>(type.asInt()));
}

// `text` matched literally by an ECMAScript pattern in Unicode mode, which
// allows a backslash only before a syntax character.
std::string literalPattern(const std::string& text) {
  std::string pattern = "^";
  for (const char c : text) {
    if (std::string("^$\\.*+?()[]{}|/").find(c) != std::string::npos) {
      pattern += '\\';
    }
    pattern += c;
  }
  return pattern + "$";
}

// A schema that holds iff an object has a member `name`.
Json::Value presence(const std::string& name) {
  Json::Value schema(Json::objectValue);
  if (name.empty()) {
    // Ajv takes "required": [""] as met by every object; "not a member the
    // schema false refuses" says the same, and Ajv reads it right.
    schema["not"]["properties"][""] = false;
  } else {
    schema["required"].append(name);
  }
  return schema;
}

}  // namespace

Json::Value parametersSchema(const Json::Value& ruleSet) {
  Json::Value object = typed("object");
  // Besides "required": a group's anyOf, or the empty name's presence.
  Json::Value conditions(Json::arrayValue);
  const Json::Value& fields = member(ruleSet, "field");
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const std::string key = it.name();
    Json::Value schema = keySchema(*it);
    // Validators built on JavaScript objects take "__proto__" under
    // "properties" for the prototype and skip it; a pattern finds it.
    if (key == "__proto__") {
      object["patternProperties"][literalPattern(key)] = std::move(schema);
    } else {
      object["properties"][key] = std::move(schema);
    }
    if (member(*it, "necessary") == Json::Value(true)) {
      if (key.empty()) {
        conditions.append(presence(key));
      } else {
        object["required"].append(key);
      }
    }
  }
  for (const Json::Value& group : member(ruleSet, "has_one")) {
    Json::Value anyOf(Json::arrayValue);
    std::set<std::string> seen;  // "required" may not name a key twice
    for (const Json::Value& name : group) {
      if (name.isString() && seen.insert(name.asString()).second) {
        anyOf.append(presence(name.asString()));
      }
    }
    Json::Value oneGroup(Json::objectValue);
    oneGroup["anyOf"] = std::move(anyOf);
    conditions.append(std::move(oneGroup));
  }
  if (conditions.size() == 1) {  // its "anyOf" or "not" beside "properties"
    for (const std::string& name : conditions[0].getMemberNames()) {
      object[name] = conditions[0][name];
    }
  } else if (conditions.size() > 1) {
    object["allOf"] = std::move(conditions);
  }

  // Parameters that are not an object have no members: they pass exactly
  // when nothing is necessary and there is no group.
  const bool needsMembers = object.isMember("required") ||
                            object.isMember("anyOf") ||
                            object.isMember("not") || object.isMember("allOf");
  Json::Value schema(Json::objectValue);
  schema["$schema"] = kDialect;
  if (needsMembers) {
    for (const std::string& name : object.getMemberNames()) {
      schema[name] = object[name];
    }
    return schema;
  }
  schema["anyOf"].append(Json::Value(Json::objectValue));
  schema["anyOf"][0]["not"] = typed("object");
  schema["anyOf"].append(std::move(object));
  return schema;
}
