#include "parameterchecker/jsonschema.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parameterchecker.h"
#include "parameterchecker/internal/keyschemas.h"
#include "parameterchecker/internal/refs.h"
#include "parameterchecker/internal/rulevalues.h"
#include "parameterchecker/internal/utf8text.h"

namespace paramcheck {

namespace {

constexpr char kDialect[] = "https://json-schema.org/draft/2020-12/schema";

// Rule sets nest at most this deep (the outermost counted as 1); the
// checker refuses a deeper one, and so does the schema.
constexpr int kMaxDepth = 32;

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

// A JSON number's text and nothing around it, as a numeral string is read.
// JavaScript's $ matches only at the very end, never before a newline.
constexpr char kNumeralPattern[] =
    "^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$";
constexpr char kNumeralValueRefused[] =
    "refuses a numeral string whose exact decimal value is outside the "
    "bounds, not in the enum or not a multiple: JSON Schema compares only "
    "numbers by value";
constexpr char kNumeralExponentRefused[] =
    "refuses a numeral string whose exponent, as written or once its digits "
    "are counted, is beyond 10000 either way";
constexpr char kRecursionRefused[] =
    "refuses parameters nested deeper than 32 rule sets through this "
    "definition: JSON Schema follows the reference at any depth";

Json::Value typed(const char* type) {
  Json::Value schema(Json::objectValue);
  schema["type"] = type;
  return schema;
}

Json::Value either(Json::Value single, Json::Value list) {
  Json::Value schema(Json::objectValue);
  schema["anyOf"].append(std::move(single));
  schema["anyOf"].append(std::move(list));
  return schema;
}

// `value`'s member `name`, or null when `value` is not an object: the
// export reads any JSON without throwing.
const Json::Value& member(const Json::Value& value, const char* name) {
  static const Json::Value kNull;
  return value.isObject() ? value[name] : kNull;
}

// A JSON number as a long double, which holds every int64, uint64 and double
// exactly; nullopt for anything else.
std::optional<long double> number(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return static_cast<long double>(value.asLargestInt());
    case Json::uintValue:
      return static_cast<long double>(value.asLargestUInt());
    case Json::realValue:
      if (!std::isfinite(value.asDouble())) {
        return std::nullopt;
      }
      return static_cast<long double>(value.asDouble());
    default:
      return std::nullopt;
  }
}

// A text the library writes into JSON: valid UTF-8 whatever the rule set
// holds (each bad byte becomes U+FFFD).
Json::Value text(const Json::Value& value) {
  return Json::Value(internal::utf8text::sanitized(value.asString()));
}

// A scalar of the rule set as the schema holds it: the same value, without
// the comment JsonCpp may have read beside it (which a writer would copy
// out), strings as text().
Json::Value plain(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return Json::Value(value.asLargestInt());
    case Json::uintValue:
      return Json::Value(value.asLargestUInt());
    case Json::realValue:
      return Json::Value(value.asDouble());
    case Json::stringValue:
      return text(value);
    case Json::booleanValue:
      return Json::Value(value.asBool());
    case Json::nullValue:
      return Json::Value();
    case Json::arrayValue:
    case Json::objectValue: {
      Json::Value copy(value.type());
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.isArray()) {
          copy.append(plain(*it));
        } else {
          copy[internal::utf8text::sanitized(it.name())] = plain(*it);
        }
      }
      return copy;
    }
  }
  return Json::Value();
}

bool isTypeCode(int code) { return (code >= 1 && code <= 13) || code == 15; }

// The numbers a code's value (or element) holds, as JSON Schema says it.
Json::Value numberBase(RuleType type) {
  if (type == RuleType::Real) {
    return typed("number");
  }
  Json::Value schema = typed("integer");
  if (type == RuleType::UInt) {
    schema["minimum"] = 0;
    schema["maximum"] = Json::UInt{4294967295U};
  } else {
    // What isInt() takes: a number of value -2^31 to 2^31-1.
    schema["minimum"] = Json::Int{-2147483647 - 1};
    schema["maximum"] = Json::Int{2147483647};
  }
  return schema;
}

// `base` (the code's numbers) with the rule's bounds, multipleOf and enum.
// An inclusive bound replaces the code's own when it is the tighter one.
Json::Value numberSchema(RuleType type, const Json::Value& rule) {
  Json::Value schema = numberBase(type);
  const Json::Value& minimum = member(rule, "minimum");
  const Json::Value& maximum = member(rule, "maximum");
  if (const auto bound = number(minimum)) {
    const auto own = number(schema["minimum"]);
    if (!own || *bound >= *own) {
      schema["minimum"] = plain(minimum);
    }
  }
  if (const auto bound = number(maximum)) {
    const auto own = number(schema["maximum"]);
    if (!own || *bound <= *own) {
      schema["maximum"] = plain(maximum);
    }
  }
  for (const char* name : {"exclusiveMinimum", "exclusiveMaximum"}) {
    if (number(member(rule, name))) {
      schema[name] = plain(member(rule, name));
    }
  }
  if (number(member(rule, "multipleOf"))) {
    schema["multipleOf"] = plain(member(rule, "multipleOf"));
  }
  const Json::Value& members = member(rule, "enum");
  if (members.isArray() && !members.empty()) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& value : members) {
      list.append(plain(value));
    }
    schema["enum"] = std::move(list);
  }
  return schema;
}

Json::Value stringSchema(const Json::Value& rule) {
  Json::Value schema = typed("string");
  for (const char* name : {"minLength", "maxLength"}) {
    if (number(member(rule, name))) {
      schema[name] = plain(member(rule, name));
    }
  }
  if (member(rule, "pattern").isString()) {
    schema["pattern"] = text(member(rule, "pattern"));
  }
  if (member(rule, "format").isString()) {
    schema["format"] = text(member(rule, "format"));
  }
  const Json::Value& members = member(rule, "enum");
  if (members.isArray() && !members.empty()) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& value : members) {
      list.append(plain(value));
    }
    schema["enum"] = std::move(list);
  }
  return schema;
}

// An array: with `items` when given, and the rule's item counts.
Json::Value arraySchema(const Json::Value& rule, Json::Value items,
                        bool unique) {
  Json::Value schema = typed("array");
  if (!items.isNull()) {
    schema["items"] = std::move(items);
  }
  for (const char* name : {"minItems", "maxItems"}) {
    if (number(member(rule, name))) {
      schema[name] = plain(member(rule, name));
    }
  }
  if (unique && member(rule, "uniqueItems").isBool()) {
    schema["uniqueItems"] = plain(member(rule, "uniqueItems"));
  }
  return schema;
}

// --- Code 15's digit strings: their decimal value against the rule's
// bounds and enum, said with patterns, since JSON Schema compares only
// numbers by value.

// The decimal digits of a whole, non-negative long double (which holds every
// double exactly, so a bound of 1e30 gives its exact value).
std::string decimal(long double whole) {
  std::vector<char> buffer(512);
  std::snprintf(buffer.data(), buffer.size(), "%.0Lf", whole);
  return buffer.data();
}

std::string anyDigits(std::size_t count) {
  if (count == 0) {
    return "";
  }
  return count == 1 ? "[0-9]" : "[0-9]{" + std::to_string(count) + "}";
}

std::string digitClass(char low, char high) {
  return low == high ? std::string(1, low)
                     : std::string("[") + low + "-" + high + "]";
}

std::string alternatives(const std::vector<std::string>& parts) {
  if (parts.size() == 1) {
    return parts[0];
  }
  std::string out = "(?:";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += (i == 0 ? "" : "|") + parts[i];
  }
  return out + ")";
}

// Every digit string of a's length from `a` to `b` (a <= b), leading zeros
// taken as digits.
std::string span(const std::string& a, const std::string& b) {
  if (a.empty() || a == b) {
    return a;
  }
  if (a[0] == b[0]) {
    return a[0] + span(a.substr(1), b.substr(1));
  }
  const std::size_t rest = a.size() - 1;
  const std::string aRest = a.substr(1);
  const std::string bRest = b.substr(1);
  std::vector<std::string> parts;
  char low = a[0];
  char high = b[0];
  if (aRest != std::string(rest, '0')) {
    parts.push_back(a[0] + span(aRest, std::string(rest, '9')));
    ++low;
  }
  std::string top;
  if (bRest != std::string(rest, '9')) {
    top = b[0] + span(std::string(rest, '0'), bRest);
    --high;
  }
  if (low <= high) {
    parts.push_back(digitClass(low, high) + anyDigits(rest));
  }
  if (!top.empty()) {
    parts.push_back(top);
  }
  return alternatives(parts);
}

// The canonical decimal forms (no leading zero) of low to high; `high`
// empty for no upper end.
std::string rangePattern(const std::string& low, const std::string& high) {
  std::vector<std::string> parts;
  const std::size_t lowLength = low.size();
  const std::size_t highLength = high.empty() ? lowLength : high.size();
  const std::string lengthTop = high.empty() || highLength > lowLength
                                    ? std::string(lowLength, '9')
                                    : high;
  parts.push_back(span(low, lengthTop));
  if (high.empty()) {
    parts.push_back("[1-9][0-9]{" + std::to_string(lowLength) + ",}");
  } else if (highLength > lowLength) {
    if (highLength > lowLength + 1) {
      // Every number with lowLength+1 to highLength-1 digits.
      const std::size_t from = lowLength;
      const std::size_t to = highLength - 2;
      parts.push_back("[1-9][0-9]" + (from == to
                                          ? "{" + std::to_string(from) + "}"
                                          : "{" + std::to_string(from) + "," +
                                                std::to_string(to) + "}"));
    }
    parts.push_back(span("1" + std::string(highLength - 1, '0'), high));
  }
  return alternatives(parts);
}

// The decimal digits of a whole long double of at least 0.
std::string wholeDecimal(long double whole) {
  return whole == 0 ? "0" : decimal(whole);
}

// The decimal digits of a number of at least 0 that `whole` rounds to: an
// integer JsonCpp holds exactly is written from its own digits, whatever
// precision a long double has where the library runs.
std::string wholeDecimal(const Json::Value& value, long double whole) {
  if (value.isUInt64()) {
    return std::to_string(value.asUInt64());
  }
  return wholeDecimal(whole);
}

// The order of two decimal texts without leading zeros.
bool decimalLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A decimal text plus one, or minus one (of a text above 0), exactly: the
// bounds beyond 2^64 are doubles whose neighbours a long double cannot hold.
std::string plusOne(std::string digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  return "1" + digits;
}
std::string minusOne(std::string digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '0') {
      --*it;
      break;
    }
    *it = '9';
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// The digit-string branch of code 15.
// A string of the digits 0 to 9 only, and at least one: what code 15 reads
// as a number, in an enum as in a value.
bool isDigitMember(const Json::Value& value) {
  return value.isString() && internal::rulevalues::isDigits(value.asString());
}

// A digit string without its leading zeros ("0" for zero).
std::string significantDigits(const std::string& digits) {
  return std::string(internal::rulevalues::significantDigits(digits));
}

Json::Value digitStringSchema(const Json::Value& rule) {
  Json::Value schema = typed("string");
  // JavaScript's $ matches only at the very end, never before a newline.
  schema["pattern"] = "^[0-9]+$";
  Json::Value patterns(Json::arrayValue);
  const auto constrain = [&patterns](const std::string& values) {
    Json::Value one(Json::objectValue);
    one["pattern"] = "^" + values + "$";
    patterns.append(std::move(one));
  };

  // The whole numbers the bounds let through, from at least 0, in decimal:
  // the least, and the greatest when there is one.
  std::string low = "0";
  std::optional<std::string> high;
  bool none = false;  // no digit string is in range
  const auto raise = [&low](const std::string& least) {
    low = decimalLess(low, least) ? least : low;
  };
  const auto lower = [&high](const std::string& greatest) {
    high = !high || decimalLess(greatest, *high) ? greatest : *high;
  };
  if (const auto bound = number(member(rule, "minimum")); bound && *bound > 0) {
    raise(wholeDecimal(member(rule, "minimum"), std::ceil(*bound)));
  }
  if (const auto bound = number(member(rule, "exclusiveMinimum"));
      bound && *bound >= 0) {
    raise(plusOne(
        wholeDecimal(member(rule, "exclusiveMinimum"), std::floor(*bound))));
  }
  if (const auto bound = number(member(rule, "maximum"))) {
    if (*bound < 0) {
      none = true;
    } else {
      lower(wholeDecimal(member(rule, "maximum"), std::floor(*bound)));
    }
  }
  if (const auto bound = number(member(rule, "exclusiveMaximum"))) {
    const long double above = std::ceil(*bound);
    if (above <= 0) {
      none = true;
    } else {
      lower(minusOne(wholeDecimal(member(rule, "exclusiveMaximum"), above)));
    }
  }
  if (none || (high && decimalLess(*high, low))) {
    return Json::Value(false);
  }
  if (low != "0" || high) {
    constrain("0*" + rangePattern(low, high ? *high : ""));
  }

  // A number member and a digit-string member alike match the digit strings
  // of their value, leading zeros and all.
  const Json::Value& members = member(rule, "enum");
  if (members.isArray() && !members.empty()) {
    std::vector<std::string> values;
    for (const Json::Value& value : members) {
      const auto x = number(value);
      if (x && *x >= 0 && std::floor(*x) == *x) {
        values.push_back(wholeDecimal(value, *x));
      } else if (isDigitMember(value)) {
        values.push_back(significantDigits(value.asString()));
      }
    }
    if (values.empty()) {
      return Json::Value(false);  // only negative members: the int alone
    }
    constrain("0*" + alternatives(values));
  }
  if (!patterns.empty()) {
    schema["allOf"] = std::move(patterns);
  }

  const auto divisor = number(member(rule, "multipleOf"));
  if (divisor && *divisor != 1) {
    schema["x-paramcheck-refuses"] =
        "refuses a digit string whose decimal value is not a multiple of " +
        decimal(*divisor) + ": JSON Schema cannot say it of a string";
  }
  return schema;
}

// `text` matched literally by an ECMAScript pattern in Unicode mode, which
// allows a backslash only before a syntax character.
std::string literalPattern(const std::string& name) {
  std::string pattern = "^";
  for (const char c : name) {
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

// The members that make a key rule of code 7, 12 or 13 a nested rule set.
bool holdsRuleSet(const Json::Value& rule) {
  if (!rule.isObject()) {
    return false;
  }
  for (const char* name :
       {"field", "has_one", "additionalProperties", "minProperties",
        "maxProperties", "dependentRequired", "at_most_one"}) {
    if (rule.isMember(name)) {
      return true;
    }
  }
  return false;
}

// The group's distinct names, in the order written ("required" may not name
// a key twice, and a repeated name adds nothing). Linear in the group, with
// a log factor for the set.
std::vector<std::string> groupNames(const Json::Value& group) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const Json::Value& name : group) {
    if (!name.isString()) {
      continue;
    }
    std::string key = internal::utf8text::sanitized(name.asString());
    if (seen.insert(key).second) {
      names.push_back(std::move(key));
    }
  }
  return names;
}

// The numbers of code 3 under "numeral": a JSON number, or a string that is
// one. The bounds, enum and multipleOf are said of the number alone.
Json::Value numeralSchema(Json::Value numbers) {
  bool valued = false;
  for (const char* name : {"minimum", "maximum", "exclusiveMinimum",
                           "exclusiveMaximum", "multipleOf", "enum"}) {
    valued = valued || numbers.isMember(name);
  }
  Json::Value numeral = typed("string");
  numeral["pattern"] = kNumeralPattern;
  Json::Value schema = either(std::move(numbers), std::move(numeral));
  schema["x-paramcheck-refuses"] =
      valued
          ? std::string(kNumeralValueRefused) + "; " + kNumeralExponentRefused
          : std::string(kNumeralExponentRefused);
  return schema;
}

// `schema` that also takes null, as "nullable": true does, in the form the
// schema allows: a type union when every other keyword is one a null
// passes, an enum with null, one more branch of an anyOf of forms, or else
// an anyOf around it.
Json::Value withNull(Json::Value schema) {
  Json::Value null = typed("null");
  if (!schema.isObject()) {
    return schema.asBool() ? schema : null;
  }
  if (member(schema, "type").isString() && !schema.isMember("anyOf") &&
      !schema.isMember("allOf") && !schema.isMember("not") &&
      !schema.isMember("$ref")) {
    Json::Value types(Json::arrayValue);
    types.append(schema["type"]);
    types.append("null");
    schema["type"] = std::move(types);
    if (schema.isMember("enum")) {
      schema["enum"].append(Json::Value());
    }
    return schema;
  }
  if (!schema.isMember("type") && schema.isMember("enum") &&
      schema.size() == 1) {  // code 5
    schema["enum"].append(Json::Value());
    return schema;
  }
  if (!schema.isMember("type") && member(schema, "anyOf").isArray() &&
      !schema.isMember("allOf") && !schema.isMember("not") &&
      !schema.isMember("$ref")) {  // the forms of codes 9 to 12, 15, numerals
    schema["anyOf"].append(std::move(null));
    return schema;
  }
  Json::Value wrapped(Json::objectValue);
  wrapped["anyOf"].append(std::move(null));
  wrapped["anyOf"].append(std::move(schema));
  return wrapped;
}

// Puts `schema` under the name `key` of `object`'s properties.
void addProperty(Json::Value& object, const std::string& key,
                 Json::Value schema) {
  // Validators built on JavaScript objects take "__proto__" under
  // "properties" for the prototype and skip it; a pattern finds it.
  if (key == "__proto__") {
    object["patternProperties"][literalPattern(key)] = std::move(schema);
  } else {
    object["properties"][key] = std::move(schema);
  }
}

// A name for `$defs` (and for an OpenAPI component): the key when it is a
// short plain word, else "object".
std::string defBase(const std::string& key) {
  constexpr std::size_t kLongest = 64;
  const bool plain = !key.empty() && key.size() <= kLongest &&
                     std::all_of(key.begin(), key.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-';
                     });
  return plain ? key : "object";
}

// One export: the schemas written once under "$defs" and referenced from
// where they apply, so that the result is linear in the rule set.
class Exporter {
 public:
  explicit Exporter(const Json::Value& ruleSet) {
    const Json::Value& definitions = member(ruleSet, "definitions");
    if (definitions.isObject()) {
      definitions_ = &definitions;
    }
  }

  Json::Value run(const Json::Value& ruleSet) {
    Json::Value object = objectSchema(ruleSet, 1);

    // Parameters that are not an object have no members: they pass exactly
    // when nothing is necessary, there is no has_one group and no least
    // count (at_most_one, dependentRequired and maxProperties hold of no
    // members).
    const bool needsMembers = topNeedsMembers_;
    Json::Value schema(Json::objectValue);
    schema["$schema"] = kDialect;
    if (needsMembers) {
      for (const std::string& name : object.getMemberNames()) {
        schema[name] = std::move(object[name]);
      }
    } else {
      schema["anyOf"].append(Json::Value(Json::objectValue));
      schema["anyOf"][0]["not"] = typed("object");
      schema["anyOf"].append(std::move(object));
    }
    if (!defs_.empty()) {
      schema["$defs"] = std::move(defs_);
    }
    return schema;
  }

  // Each key's schema as run() writes it, by the key's name as written.
  Json::Value keys(const Json::Value& ruleSet) {
    Json::Value out(Json::objectValue);
    Json::Value& keys = out["keys"];
    keys = Json::Value(Json::objectValue);
    const Json::Value& fields = member(ruleSet, "field");
    // Each key rule once.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string key = internal::utf8text::sanitized(it.name());
      keys[key] = keySchema(*it, key, 1);
    }
    if (!defs_.empty()) {
      out["$defs"] = std::move(defs_);
    }
    return out;
  }

 private:
  // A fresh name in "$defs" for the nested schema of `key`, taken before
  // the schema is built so that outer rule sets get the plainer names. The
  // suffix counter per name keeps the search for a free name linear in the
  // names given.
  std::string reserve(const std::string& key) { return claim(defBase(key)); }
  std::string claim(const std::string& base) {
    std::string name = base;
    while (!names_.insert(name).second) {
      name = base + "-" + std::to_string(++suffixes_[base] + 1);
    }
    return name;
  }

  // `schema` under `name` in "$defs", and a reference to it.
  Json::Value define(const std::string& name, Json::Value schema) {
    defs_[name] = std::move(schema);
    Json::Value ref(Json::objectValue);
    ref["$ref"] = "#/$defs/" + name;
    return ref;
  }

  // An object under a key rule of code 7, 12 or 13: a nested rule set's,
  // when the rule holds one.
  Json::Value objectOf(const Json::Value& rule, int depth) {
    if (!holdsRuleSet(rule)) {
      return typed("object");
    }
    if (depth >= kMaxDepth) {
      return Json::Value(false);  // the checker refuses it as a broken rule
    }
    return objectSchema(rule, depth + 1);
  }

  Json::Value codeSchema(RuleType type, const Json::Value& rule,
                         const std::string& key, int depth) {
    Json::Value schema;
    switch (type) {
      case RuleType::Int:
      case RuleType::UInt:
        schema = numberSchema(type, rule);
        schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
        return schema;
      case RuleType::Real:
        if (member(rule, "numeral") == Json::Value(true)) {
          return numeralSchema(numberSchema(type, rule));
        }
        return numberSchema(type, rule);
      case RuleType::String:
        return stringSchema(rule);
      case RuleType::Bool:
        schema["enum"].append(true);
        schema["enum"].append(false);
        schema["enum"].append("true");
        schema["enum"].append("false");
        return schema;
      case RuleType::Array:
        return arraySchema(rule, Json::Value(), false);
      case RuleType::Object:
        return objectOf(rule, depth);
      case RuleType::StringArray:
        return arraySchema(rule, stringSchema(rule), true);
      case RuleType::StringOrStringArray:
        return either(stringSchema(rule),
                      arraySchema(rule, stringSchema(rule), true));
      case RuleType::IntOrIntArray:
        schema =
            either(numberSchema(RuleType::Int, rule),
                   arraySchema(rule, numberSchema(RuleType::Int, rule), true));
        schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
        return schema;
      case RuleType::UIntOrUIntArray:
        schema =
            either(numberSchema(RuleType::UInt, rule),
                   arraySchema(rule, numberSchema(RuleType::UInt, rule), true));
        schema["x-paramcheck-refuses"] = kWholeRealsRefused;
        return schema;
      case RuleType::ObjectOrObjectArray: {
        // The object and each element: one nested schema, referenced from
        // both branches (a copy in each would double at every level).
        Json::Value object;
        if (holdsRuleSet(rule) && depth < kMaxDepth) {
          const std::string name = reserve(key);
          object = define(name, objectOf(rule, depth));
        } else {
          object = objectOf(rule, depth);
        }
        Json::Value list = arraySchema(rule, object, false);
        return either(std::move(object), std::move(list));
      }
      case RuleType::ObjectArray:
        return arraySchema(rule, objectOf(rule, depth), false);
      case RuleType::IntOrIntString: {
        // A digit-string member of the enum is the int of its value too,
        // when an int can hold it.
        Json::Value single = numberSchema(RuleType::Int, rule);
        if (single.isMember("enum")) {
          Json::Value numbers(Json::arrayValue);
          std::set<std::string> seen;
          for (const Json::Value& value : single["enum"]) {
            if (value.isNumeric()) {
              seen.insert(value.isIntegral() && value.asDouble() >= 0
                              ? wholeDecimal(value, value.asDouble())
                              : std::string());
              numbers.append(value);
            }
          }
          for (const Json::Value& value : member(rule, "enum")) {
            if (!isDigitMember(value)) {
              continue;
            }
            const std::string digits = significantDigits(value.asString());
            if (digits.size() <= 10 && std::stoll(digits) <= 2147483647LL &&
                seen.insert(digits).second) {
              numbers.append(
                  Json::Value(static_cast<Json::Int>(std::stoll(digits))));
            }
          }
          if (numbers.empty()) {
            single = Json::Value(false);
          } else {
            single["enum"] = std::move(numbers);
          }
        }
        schema = either(std::move(single), digitStringSchema(rule));
        schema["x-paramcheck-accepts"] = kRoundedRealsAccepted;
        return schema;
      }
    }
    return schema;
  }

  // A key rule's schema. A rule set that lints clean has a whole-number
  // code; asInt() reads a whole real as the checker does. Any other code
  // refuses the key whenever it is present. A rule with "ref" is its merged
  // rule, written once under "$defs".
  Json::Value keySchema(const Json::Value& rule, const std::string& key,
                        int depth) {
    if (internal::refs::refers(rule)) {
      return referred(rule, key, depth);
    }
    const Json::Value& type = member(rule, "type");
    if (!type.isNumeric() || !type.isConvertibleTo(Json::intValue) ||
        !isTypeCode(type.asInt())) {
      // A present null still passes under "nullable", whatever the type.
      return member(rule, "nullable") == Json::Value(true) ? typed("null")
                                                           : Json::Value(false);
    }
    Json::Value schema =
        codeSchema(static_cast<RuleType>(type.asInt()), rule, key, depth);
    if (member(rule, "description").isString() && schema.isObject()) {
      schema["description"] = text(member(rule, "description"));
    }
    // The rule's own words for a client, as written: no JSON Schema keyword
    // says what a validator reports.
    if (member(rule, "message").isString() && schema.isObject()) {
      schema["x-paramcheck-message"] = text(member(rule, "message"));
    }
    if (member(rule, "nullable") == Json::Value(true)) {
      schema = withNull(std::move(schema));
    }
    if (rule.isMember("default") && schema.isObject()) {
      schema["default"] = plain(rule["default"]);
    }
    return schema;
  }

  // Whether the rule the checker judges for `rule` (its merged rule when it
  // refers to a definition) makes the key necessary.
  bool necessary(const Json::Value& rule) const {
    if (!internal::refs::refers(rule)) {
      return member(rule, "necessary") == Json::Value(true);
    }
    Json::Value merged;
    return internal::refs::resolve(rule, definitions_, merged) ==
               internal::refs::Status::Merged &&
           merged["necessary"] == Json::Value(true);
  }

  // A reference to the "$defs" entry of the merged rule of `rule` (which
  // has "ref"), made on first use: its name is taken, and the use recorded,
  // before its body is exported, so that a definition whose nested rule set
  // refers back to it ends in a reference to the entry being made. A
  // reference that does not resolve refuses the key, as the checker does.
  // The key rule's text is looked up first, so each distinct key rule is
  // merged once; the cost is the sum, over distinct referring key rules, of
  // their text and their merged rule's (a key rule nested under one that
  // refers is written again with it, at most 32 times).
  Json::Value referred(const Json::Value& rule, const std::string& key,
                       int depth) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string ruleText = Json::writeString(writer, rule);
    auto found = refUses_.find(ruleText);
    if (found != refUses_.end() && building_.count(found->second) != 0) {
      recursive_.insert(found->second);
    }
    if (found == refUses_.end()) {
      Json::Value merged;
      if (internal::refs::resolve(rule, definitions_, merged) !=
          internal::refs::Status::Merged) {
        return Json::Value(false);
      }
      const std::string mergedText = Json::writeString(writer, merged);
      const auto same = refMerged_.find(mergedText);
      if (same != refMerged_.end()) {
        found = refUses_.emplace(ruleText, same->second).first;
      } else {
        // "." never appears in a name reserve() makes of a key.
        const Json::Value& refName = rule["ref"];
        const std::string base = defBase(refName.asString());
        const std::string name = claim(
            "ref." + (base == refName.asString() ? base : std::string("def")));
        refMerged_.emplace(mergedText, name);
        found = refUses_.emplace(ruleText, name).first;
        defs_[name] = Json::Value(true);  // taken until its body is made
        building_.insert(name);
        Json::Value body = keySchema(merged, key, depth);
        building_.erase(name);
        if (recursive_.count(name) != 0 && body.isObject()) {
          body["x-paramcheck-refuses"] = kRecursionRefused;
        }
        defs_[name] = std::move(body);
      }
    }
    Json::Value ref(Json::objectValue);
    ref["$ref"] = "#/$defs/" + found->second;
    return ref;
  }

  // The object a rule set (the outermost, at `depth` 1, or a key rule
  // holding a nested one) accepts.
  Json::Value objectSchema(const Json::Value& holder, int depth) {
    Json::Value object = typed("object");
    // Besides "required": a group's anyOf, or the empty name's presence;
    // `presences` counts those that need a member.
    Json::Value conditions(Json::arrayValue);
    int presences = 0;
    std::set<std::string> known;
    const Json::Value& fields = member(holder, "field");
    // Each key rule once (and its merged rule once, see referred()).
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string key = internal::utf8text::sanitized(it.name());
      known.insert(key);
      addProperty(object, key, keySchema(*it, key, depth));
      // "necessary" may come from the definition.
      if (necessary(*it)) {
        if (key.empty()) {
          conditions.append(presence(key));
          ++presences;
        } else {
          object["required"].append(key);
        }
      }
    }
    const Json::Value& additional = member(holder, "additionalProperties");
    // Each group's names once.
    for (const Json::Value& group : member(holder, "has_one")) {
      Json::Value anyOf(Json::arrayValue);
      for (const std::string& key : groupNames(group)) {
        anyOf.append(presence(key));
        // A group's names are known keys too: under additionalProperties
        // false they pass with any value.
        if (additional == Json::Value(false) && known.insert(key).second) {
          addProperty(object, key, Json::Value(true));
        }
      }
      Json::Value oneGroup(Json::objectValue);
      oneGroup["anyOf"] = std::move(anyOf);
      conditions.append(std::move(oneGroup));
      ++presences;
    }
    // At most one name of each group: none of them, or exactly one. Linear
    // in the group: the presences are written twice.
    for (const Json::Value& group : member(holder, "at_most_one")) {
      Json::Value none(Json::objectValue);
      Json::Value one(Json::objectValue);
      for (const std::string& key : groupNames(group)) {
        none["not"]["anyOf"].append(presence(key));
        one["oneOf"].append(presence(key));
      }
      if (one.empty()) {
        continue;  // a group of no names holds whatever is sent
      }
      Json::Value atMostOne(Json::objectValue);
      atMostOne["anyOf"].append(std::move(none));
      atMostOne["anyOf"].append(std::move(one));
      conditions.append(std::move(atMostOne));
    }
    if (depth == 1) {
      const auto least = number(member(holder, "minProperties"));
      topNeedsMembers_ =
          object.isMember("required") || presences > 0 || (least && *least > 0);
    }
    if (conditions.size() == 1) {  // its "anyOf" or "not" beside "properties"
      for (const std::string& name : conditions[0].getMemberNames()) {
        object[name] = conditions[0][name];
      }
    } else if (conditions.size() > 1) {
      object["allOf"] = std::move(conditions);
    }
    if (additional.isBool()) {
      object["additionalProperties"] = plain(additional);
    }
    for (const char* name : {"minProperties", "maxProperties"}) {
      if (number(member(holder, name))) {
        object[name] = plain(member(holder, name));
      }
    }
    // Each present key's names, once each (as "required" takes them).
    const Json::Value& dependent = member(holder, "dependentRequired");
    if (dependent.isObject() && !dependent.empty()) {
      Json::Value out(Json::objectValue);
      for (auto it = dependent.begin(); it != dependent.end(); ++it) {
        Json::Value names(Json::arrayValue);
        for (const std::string& name : groupNames(*it)) {
          names.append(name);
        }
        out[internal::utf8text::sanitized(it.name())] = std::move(names);
      }
      object["dependentRequired"] = std::move(out);
    }
    return object;
  }

  // Whether the outermost rule set refuses parameters that are not an
  // object.
  bool topNeedsMembers_ = false;
  // The top rule set's "definitions", or null.
  const Json::Value* definitions_ = nullptr;
  // Each referring key rule's text, and each merged rule's, to its entry.
  std::map<std::string, std::string> refUses_;
  std::map<std::string, std::string> refMerged_;
  // The entries whose bodies are being made, and those reached again so.
  std::set<std::string> building_;
  std::set<std::string> recursive_;
  Json::Value defs_{Json::objectValue};
  std::set<std::string> names_;
  std::map<std::string, unsigned> suffixes_;
};

}  // namespace

Json::Value parametersSchema(const Json::Value& ruleSet) {
  return Exporter(ruleSet).run(ruleSet);
}

namespace internal {

Json::Value keySchemas(const Json::Value& ruleSet) {
  return Exporter(ruleSet).keys(ruleSet);
}

}  // namespace internal

}  // namespace paramcheck
