#include "parameterchecker.h"

#include <sys/types.h>
#include <syslog.h>

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace {

// The log prefix names this file by a fixed base name: __FILE__ would carry
// the build path.
constexpr char kSourceName[] = "parameterchecker.cpp";

constexpr unsigned int kUInt32Max = 4294967295U;

// Logs one line at LOG_ERR and yields false, so that every failure site is a
// single `return FAIL(...)`. The format stays a literal for the compiler to
// check against its arguments.
#define FAIL(format, ...)                                                  \
  (syslog(LOG_ERR, "%s:%d " format, kSourceName, __LINE__, ##__VA_ARGS__), \
   false)

// A key as a printable C string; keys print up to their first zero byte.
std::string text(std::string_view key) { return std::string(key); }

// "%zd" takes a signed value of size_t's width.
ssize_t printable(Json::ArrayIndex index) {
  return static_cast<ssize_t>(index);
}

// The text of a string value, without copying it.
std::string_view stringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) {
    return {};
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

// ---------------------------------------------------------------------------
// Fetching a value. The checks are written once, over a callable that yields
// the key's value for each test they make.

// Asks the source anew for every test, as a caller's own source must see.
class SourceValue {
 public:
  SourceValue(Argument& source, std::string_view key)
      : source_(source), key_(key) {}
  // The key is made straight into get()'s by-value parameter.
  Json::Value operator()() const { return source_.get(std::string(key_)); }

 private:
  Argument& source_;
  std::string_view key_;
};

// Reads a JSON member in place: a JSONArg's get() has no observer, so there
// is nothing to gain from copying the value for every test.
class InPlaceValue {
 public:
  explicit InPlaceValue(const Json::Value* value) : value_(value) {}
  const Json::Value& operator()() const { return *value_; }

 private:
  const Json::Value* value_;
};

// ---------------------------------------------------------------------------
// Type checks. Each fetches the value itself, once per test.

// Index of the first element of `array` that fails `passes`, if any. Walks the
// stored elements in order, since operator[] on an array is a map lookup; an
// index missing from a sparse array reads as null.
template <class Pred>
std::optional<Json::ArrayIndex> firstFailingSparse(const Json::Value& array,
                                                   Pred passes) {
  Json::ArrayIndex index = 0;
  for (auto it = array.begin(), end = array.end(); it != end; ++it, ++index) {
    for (; index < it.index(); ++index) {
      if (!passes(Json::Value::nullSingleton())) {
        return index;
      }
    }
    if (!passes(*it)) {
      return index;
    }
  }
  return std::nullopt;
}

// As firstFailingSparse, first assuming the array has no gaps, which spares
// asking each element for its index: the n-th stored element is at index n
// exactly when the walk counts size() elements in all, or, at a failing
// element, when its own index is n. Otherwise the walk is made again with
// the gaps read as null.
template <class Pred>
std::optional<Json::ArrayIndex> firstFailing(const Json::Value& array,
                                             Pred passes) {
  Json::ArrayIndex count = 0;
  for (auto it = array.begin(), end = array.end(); it != end; ++it, ++count) {
    if (!passes(*it)) {
      if (it.index() == count) {
        return count;
      }
      return firstFailingSparse(array, passes);
    }
  }
  if (count == array.size()) {
    return std::nullopt;
  }
  return firstFailingSparse(array, passes);
}

bool isStringValue(const Json::Value& value) { return value.isString(); }
bool isObjectValue(const Json::Value& value) { return value.isObject(); }
bool isIntValue(const Json::Value& value) { return value.isInt(); }

bool textIs(const Json::Value& value, std::string_view literal) {
  return stringOf(value) == literal;
}

// Code 5: a boolean, or exactly the text "true" or "false".
template <class Fetch>
bool isBoolOrBoolText(const Fetch& fetch) {
  if (fetch().isBool()) {
    return true;
  }
  if (!fetch().isString()) {
    return false;
  }
  if (textIs(fetch(), "true")) {
    return true;
  }
  return textIs(fetch(), "false");
}

// Codes 1 to 7 all fail with the same report, on a value fetched anew.
template <class Fetch>
bool mismatch(const Fetch& fetch, std::string_view key, RuleType type) {
  return FAIL("key [%s] t:%d is not match it's type %d", text(key).c_str(),
              static_cast<int>(fetch().type()), static_cast<int>(type));
}

// Codes 8 and 9: a string list, or (9 only) a single string.
template <class Fetch>
bool checkStringList(const Fetch& fetch, std::string_view key,
                     bool singleAllowed) {
  if (fetch().isString()) {
    return singleAllowed || FAIL("%s is string.", text(key).c_str());
  }
  if (!fetch().isArray()) {
    return FAIL("key [%s] is not string or string array", text(key).c_str());
  }
  if (const auto bad = firstFailing(fetch(), isStringValue)) {
    return FAIL("%s[%zd] is not string.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// Codes 12 and 13: an object list, or (12 only) a single object.
template <class Fetch>
bool checkObjectList(const Fetch& fetch, std::string_view key,
                     bool singleAllowed) {
  if (fetch().isObject()) {
    return singleAllowed || FAIL("%s is object.", text(key).c_str());
  }
  if (!fetch().isArray()) {
    return FAIL("key [%s] is not object or object array", text(key).c_str());
  }
  if (const auto bad = firstFailing(fetch(), isObjectValue)) {
    return FAIL("%s[%zd] is not object.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// Code 10: an int, or an array of ints.
template <class Fetch>
bool checkIntList(const Fetch& fetch, std::string_view key) {
  if (fetch().isInt()) {
    return true;
  }
  if (!fetch().isArray()) {
    return FAIL("key [%s] is not int or int array", text(key).c_str());
  }
  if (const auto bad = firstFailing(fetch(), isIntValue)) {
    return FAIL("%s[%zd] is not int.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// The two bounds of the uint test give what `value >= Json::Value(0)` and
// `value <= Json::Value(4294967295U)` give: JsonCpp orders values of two kinds
// by the kind's number (null, int, uint, real, string, bool, array, object),
// values of one kind by value. Worked out from type() instead of building the
// bounds, as the test runs once per array element.
bool notBelowZero(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return false;
    case Json::intValue:
      return value.asLargestInt() >= 0;
    default:
      return true;
  }
}

// JsonCpp's reader stores every integer from 0 to 2^63-1 as a signed integer,
// which orders below any unsigned bound whatever its value, so a signed one is
// held to the bound by value as well.
bool notAboveUInt32(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return true;
    case Json::intValue:
      return value.asLargestInt() <= Json::LargestInt{kUInt32Max};
    case Json::uintValue:
      return value.asLargestUInt() <= kUInt32Max;
    default:
      return false;
  }
}

// The uint test of code 11, each part on a value fetched anew.
template <class Fetch>
bool isUInt32(const Fetch& fetch) {
  if (!fetch().isIntegral()) {
    return false;
  }
  if (!notBelowZero(fetch())) {
    return false;
  }
  return notAboveUInt32(fetch());
}

// The uint test on an array element, which is read in place: its three parts
// folded into one look at the kind. A whole-number real passes isIntegral()
// but, ordering above every unsigned value, fails the upper bound.
bool isUInt32Value(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue: {
      const Json::LargestInt number = value.asLargestInt();
      return number >= 0 && number <= Json::LargestInt{kUInt32Max};
    }
    case Json::uintValue:
      return value.asLargestUInt() <= kUInt32Max;
    default:
      return false;
  }
}

// Code 11: an integer in [0, 4294967295], or an array of them.
template <class Fetch>
bool checkUIntList(const Fetch& fetch, std::string_view key) {
  if (isUInt32(fetch)) {
    return true;
  }
  if (!fetch().isArray()) {
    return FAIL("key [%s] is not uint or uint array", text(key).c_str());
  }
  if (const auto bad = firstFailing(fetch(), isUInt32Value)) {
    return FAIL("%s[%zd] is not uint.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// Code 15: an int, or a non-empty string of the bytes '0' to '9'.
template <class Fetch>
bool checkIntOrDigits(const Fetch& fetch, std::string_view key) {
  if (fetch().isInt()) {
    return true;
  }
  if (!fetch().isString()) {
    return FAIL("key [%s] is not int nor int string", text(key).c_str());
  }
  const Json::Value& value = fetch();
  const std::string_view digits = stringOf(value);
  if (digits.empty()) {
    return FAIL("key [%s] is empty string.", text(key).c_str());
  }
  for (const char byte : digits) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < '0' || code > '9') {
      return FAIL("key [%s] is string but contain non-digit character",
                  text(key).c_str());
    }
  }
  return true;
}

// The one place that turns the integer under "type" into a RuleType.
std::optional<RuleType> toRuleType(int code) {
  if ((code >= static_cast<int>(RuleType::Int) &&
       code <= static_cast<int>(RuleType::ObjectArray)) ||
      code == static_cast<int>(RuleType::IntOrIntString)) {
    return static_cast<RuleType>(code);
  }
  return std::nullopt;
}

template <class Fetch>
bool checkValue(const Fetch& fetch, std::string_view key, RuleType type) {
  bool passes = false;
  switch (type) {
    case RuleType::Int:
      passes = fetch().isInt();
      break;
    case RuleType::UInt:
      passes = fetch().isUInt();
      break;
    case RuleType::Real:
      passes = fetch().isDouble();
      break;
    case RuleType::String:
      passes = fetch().isString();
      break;
    case RuleType::Bool:
      passes = isBoolOrBoolText(fetch);
      break;
    case RuleType::Array:
      passes = fetch().isArray();
      break;
    case RuleType::Object:
      passes = fetch().isObject();
      break;
    case RuleType::StringArray:
      return checkStringList(fetch, key, /*singleAllowed=*/false);
    case RuleType::StringOrStringArray:
      return checkStringList(fetch, key, /*singleAllowed=*/true);
    case RuleType::IntOrIntArray:
      return checkIntList(fetch, key);
    case RuleType::UIntOrUIntArray:
      return checkUIntList(fetch, key);
    case RuleType::ObjectOrObjectArray:
      return checkObjectList(fetch, key, /*singleAllowed=*/true);
    case RuleType::ObjectArray:
      return checkObjectList(fetch, key, /*singleAllowed=*/false);
    case RuleType::IntOrIntString:
      return checkIntOrDigits(fetch, key);
  }
  return passes || mismatch(fetch, key, type);
}

// A key rule's member, found as isMember() and operator[] find it.
const Json::Value* ruleMember(const Json::Value& keyRule,
                              std::string_view name);

// Judges one key, given whether the source has it, against its key rule.
template <class Fetch>
bool judgeKey(bool present, const Fetch& fetch, std::string_view key,
              const Json::Value& keyRule) {
  if (!present) {
    if (keyRule["necessary"].asBool()) {
      return FAIL("key[%s] is necessary.", text(key).c_str());
    }
    return true;
  }
  // One lookup serves both the presence test and the read.
  const Json::Value* typeMember = ruleMember(keyRule, "type");
  if (typeMember == nullptr) {
    return FAIL("%s You need give me the type.", text(key).c_str());
  }
  const int code = typeMember->asInt();
  const std::optional<RuleType> type = toRuleType(code);
  if (!type) {
    return FAIL("Unknown type %d", code);
  }
  return checkValue(fetch, key, *type);
}

// The name of an object's member, in place.
std::string_view memberName(const Json::Value::const_iterator& it) {
  const char* end = nullptr;
  const char* begin = it.memberName(&end);
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The name of a rule-set member, without copying it where it can be avoided.
std::string_view memberKey(const Json::Value::const_iterator& it,
                           std::string& spare) {
  const std::string_view name = memberName(it);
  if (name.data() == nullptr) {  // not an object member: an array's index
    spare = it.key().asString();
    return spare;
  }
  return name;
}

// The byte-wise order of two names, JsonCpp's order of an object's members.
// Names are short: a plain loop beats a call to memcmp.
int compareNames(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

// Finds an object's members for names asked in ascending byte order (the
// order JsonCpp keeps an object's members in), walking the members once.
class SortedLookup {
 public:
  explicit SortedLookup(const Json::Value& object)
      : next_(object.begin()), end_(object.end()) {}

  const Json::Value* find(std::string_view name) {
    for (; next_ != end_; ++next_) {
      const int order = compareNames(memberName(next_), name);
      if (order == 0) {
        return &*next_;
      }
      if (order > 0) {
        break;
      }
    }
    return nullptr;
  }

 private:
  Json::Value::const_iterator next_;
  Json::Value::const_iterator end_;
};

// A key rule has a member or two: walking them is cheaper than a map lookup.
// Anything but an object goes to find(), which gives null none and raises
// for the rest, as isMember() and operator[] do.
const Json::Value* ruleMember(const Json::Value& keyRule,
                              std::string_view name) {
  if (!keyRule.isObject()) {
    return keyRule.find(name.data(), name.data() + name.size());
  }
  return SortedLookup(keyRule).find(name);
}

// ---------------------------------------------------------------------------
// Parameters as the rule-set walk sees them: a caller's source, asked exactly
// as the contract lists, or a JSON object read in place.

// Judges the key rules under "field" in order until one fails.
template <class Params>
bool judgeEach(const Params& params, const Json::Value& fields) {
  bool ok = true;
  for (auto it = fields.begin(), end = fields.end(); ok && it != end; ++it) {
    std::string spare;
    ok = params.judge(memberKey(it, spare), *it);
  }
  return ok;
}

class SourceParams {
 public:
  explicit SourceParams(Argument& source) : source_(source) {}

  bool has(std::string_view name) const {
    return source_.has(std::string(name));
  }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    const bool present = source_.has(std::string(key));
    return judgeKey(present, SourceValue(source_, key), key, keyRule);
  }

  bool judgeFields(const Json::Value& fields) const {
    return judgeEach(*this, fields);
  }

 private:
  Argument& source_;
};

class JSONParams {
 public:
  explicit JSONParams(const Json::Value& params) : params_(params) {}

  bool has(std::string_view name) const { return find(name) != nullptr; }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    return judgeFound(find(key), key, keyRule);
  }

  // Judges the key rules under "field" in order until one fails. Both
  // objects keep their members sorted by name, so the parameters are walked
  // alongside the rules: a step per key instead of a lookup per key.
  bool judgeFields(const Json::Value& fields) const {
    if (!fields.isObject() || !params_.isObject()) {
      return judgeEach(*this, fields);
    }
    bool ok = true;
    SortedLookup members(params_);
    for (auto it = fields.begin(), end = fields.end(); ok && it != end; ++it) {
      const std::string_view key = memberName(it);
      ok = judgeFound(members.find(key), key, *it);
    }
    return ok;
  }

 private:
  static bool judgeFound(const Json::Value* value, std::string_view key,
                         const Json::Value& keyRule) {
    return judgeKey(value != nullptr, InPlaceValue(value), key, keyRule);
  }

  // Parameters that are not an object have no members.
  const Json::Value* find(std::string_view name) const {
    if (!params_.isObject()) {
      return nullptr;
    }
    return params_.find(name.data(), name.data() + name.size());
  }

  const Json::Value& params_;
};

// A has_one name as asString() gives it, without copying a string's text.
std::string_view nameOf(const Json::Value& name, std::string& spare) {
  if (name.isString()) {
    return stringOf(name);
  }
  spare = name.asString();
  return spare;
}

template <class Params>
bool hasOneOf(const Params& params, const Json::Value& group) {
  for (Json::ArrayIndex i = 0; i < group.size(); ++i) {
    std::string spare;
    if (params.has(nameOf(group[i], spare))) {
      return true;
    }
  }
  return false;
}

bool missingGroup(const Json::Value& group) {
  std::string names;
  for (Json::ArrayIndex i = 0; i < group.size(); ++i) {
    names += group[i].asString();
    names += ", ";
  }
  return FAIL("Need one of [%s] is necessary", names.c_str());
}

template <class Params>
bool checkRuleSet(const Params& params, const Json::Value& ruleSet) {
  bool ok = params.judgeFields(ruleSet["field"]);
  for (const Json::Value& group : ruleSet["has_one"]) {
    if (!hasOneOf(params, group)) {
      ok = missingGroup(group);
    }
  }
  return ok;
}

// The source classes have no out-of-line member, so nothing ties their vtables
// and type information to one object file: the compiler emits them only where
// it happens to need them. The library exports all three classes' tables
// whatever its own code keeps; this function, never called, makes it emit them
// (a vtable brings its type information and type name along).
[[gnu::used]] void emitSourceTables(void* argument, void* jsonArg,
                                    void* apiArg) {
  new (argument) Argument();
  new (jsonArg) JSONArg(Json::Value());
  new (apiArg) APIArg(nullptr);
}

}  // namespace

bool ParameterChecker::check(Argument& source, const Json::Value& ruleSet) {
  if (typeid(source) == typeid(JSONArg)) {
    return checkRuleSet(JSONParams(static_cast<JSONArg&>(source).params_),
                        ruleSet);
  }
  return checkRuleSet(SourceParams(source), ruleSet);
}

// By value is the interface: a caller moves its parameters in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::check(Json::Value params, const Json::Value& ruleSet) {
  // `params` is already this call's own copy, which is all a JSONArg over it
  // would hold: judge it in place rather than copy it once more.
  return checkRuleSet(JSONParams(params), ruleSet);
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const Json::Value& ruleSet) {
  if (request == nullptr) {
    return FAIL("request is missing.");
  }
  APIArg source(request);
  return check(source, ruleSet);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::isValid(Argument& source, std::string key,
                               const Json::Value& keyRule) {
  if (typeid(source) == typeid(JSONArg)) {
    return JSONParams(static_cast<JSONArg&>(source).params_)
        .judge(key, keyRule);
  }
  return SourceParams(source).judge(key, keyRule);
}
