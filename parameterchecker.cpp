#include "parameterchecker.h"

#include "ruleset_prepared.h"

#include <sys/types.h>
#include <syslog.h>

#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace {

// The log prefix names this file by a fixed base name: __FILE__ would carry
// the build path.
constexpr char kSourceName[] = "parameterchecker.cpp";

constexpr unsigned int kUInt32Max = 4294967295U;

constexpr char kNoText[] = "";

// Logs one line at LOG_ERR and yields false, so that every failure site is a
// single `return FAIL(...)`. The format stays a literal for the compiler to
// check against its arguments. `sink` says where the failure goes: a Plain
// sink only logs and never looks at `what` (a Failure) or formats a line of
// its own, so the plain entry points cost what they always did; a Recorder
// also makes the report's record, from the same line, and may skip syslog.
#define FAIL(sink, what, format, ...)                                        \
  (((sink).logs() ? syslog(LOG_ERR, "%s:%d " format, kSourceName, __LINE__,  \
                           ##__VA_ARGS__)                                    \
                  : void()),                                                 \
   (sink).record([&] { return what; },                                       \
                 [&] {                                                       \
                   return formatLine("%s:%d " format, kSourceName, __LINE__, \
                                     ##__VA_ARGS__);                         \
                 }))

// A key as a printable C string; keys print up to their first zero byte.
std::string text(std::string_view key) { return std::string(key); }

// Appends `number` in decimal, as printf's %d and %zd write it.
template <class Integer>
void appendDecimal(std::string& line, Integer number) {
  char digits[24];
  const std::to_chars_result end =
      std::to_chars(digits, digits + sizeof digits, number);
  line.append(digits, end.ptr);
}

// A line as syslog() prints it from the same format and arguments. The
// checker's formats convert only %s, %d and %zd, which are written here
// directly: vsnprintf would cost more than all the rest of a record. Any
// other conversion is left to vsnprintf.
[[gnu::format(printf, 1, 2)]] std::string formatLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list fallback;
  va_copy(fallback, args);
  std::string line;
  line.reserve(96);
  bool direct = true;
  for (const char* at = format; direct && *at != '\0';) {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) {
      line.append(at);
      break;
    }
    line.append(at, percent);
    if (percent[1] == 's') {
      line.append(va_arg(args, const char*));
      at = percent + 2;
    } else if (percent[1] == 'd') {
      appendDecimal(line, va_arg(args, int));
      at = percent + 2;
    } else if (percent[1] == 'z' && percent[2] == 'd') {
      appendDecimal(line, va_arg(args, ssize_t));
      at = percent + 3;
    } else {
      direct = false;
    }
  }
  va_end(args);
  if (!direct) {
    va_list copy;
    va_copy(copy, fallback);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    line.clear();
    if (size > 0) {
      line.resize(static_cast<std::size_t>(size) + 1);
      std::vsnprintf(&line[0], line.size(), format, fallback);
      line.resize(static_cast<std::size_t>(size));
    }
  }
  va_end(fallback);
  return line;
}

// What a failure site knows about its failure, for the report. Made only
// when a report is kept.
struct Failure {
  FailureCode code = FailureCode::MissingKey;
  std::string_view key;
  int typeCode = 0;
  Json::ValueType got = Json::nullValue;
  bool hasIndex = false;
  Json::ArrayIndex index = 0;
  const Json::Value* group = nullptr;
};

Failure keyFailure(FailureCode code, std::string_view key, int typeCode = 0) {
  Failure failure;
  failure.code = code;
  failure.key = key;
  failure.typeCode = typeCode;
  return failure;
}

Failure valueFailure(FailureCode code, std::string_view key, RuleType type,
                     Json::ValueType got) {
  Failure failure = keyFailure(code, key, static_cast<int>(type));
  failure.got = got;
  return failure;
}

Failure elementFailure(std::string_view key, RuleType type,
                       const Json::Value& array, Json::ArrayIndex index) {
  // A const operator[] finds the element without adding one; a gap, or an
  // index beyond JsonCpp's size(), reads as null, as the walk read it.
  Failure failure =
      valueFailure(FailureCode::BadElement, key, type, array[index].type());
  failure.hasIndex = true;
  failure.index = index;
  return failure;
}

Failure groupFailure(const Json::Value& group) {
  Failure failure;
  failure.code = FailureCode::MissingGroup;
  failure.group = &group;
  return failure;
}

Failure requestFailure() {
  Failure failure;
  failure.code = FailureCode::NoRequest;
  return failure;
}

Failure ruleSetFailure() {
  Failure failure;
  failure.code = FailureCode::BadRule;
  return failure;
}

// The plain entry points' sink: every failure is a log line, nothing more.
struct Plain {
  static constexpr bool logs() { return true; }
  static constexpr bool allKeys() { return false; }
  template <class What, class Line>
  static constexpr bool record(const What& /*what*/, const Line& /*line*/) {
    return false;
  }
};

CheckFailure makeRecord(const Failure& failure, std::string logLine);

// Room made in a fresh report at its first record.
constexpr std::size_t kFirstRecords = 8;

// The report entry points' sink: a record per failure, and a line when the
// caller wants one.
class Recorder {
 public:
  Recorder(CheckReport& report, CheckOptions options)
      : report_(&report), options_(options) {}

  bool logs() const { return options_.syslog; }
  bool allKeys() const { return options_.allKeys; }
  template <class What, class Line>
  bool record(const What& what, const Line& line) const {
    std::vector<CheckFailure>& failures = report_->failures;
    if (failures.capacity() == 0) {
      // A refused request usually has a few records: grow once, not at
      // each of the first ones.
      failures.reserve(kFirstRecords);
    }
    failures.push_back(makeRecord(what(), line()));
    return false;
  }

 private:
  CheckReport* report_;
  CheckOptions options_;
};

// "%zd" takes a signed value of size_t's width.
ssize_t printable(Json::ArrayIndex index) {
  return static_cast<ssize_t>(index);
}

// The text of a string value, without copying it.
std::string_view stringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) {
    // A string value with no text reads as "", as asString() gives it; a view
    // that points nowhere would fail as a lookup key inside JsonCpp.
    return std::string_view(kNoText);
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
template <class Fetch, class Sink>
bool mismatch(const Fetch& fetch, std::string_view key, RuleType type,
              const Sink& sink) {
  const Json::ValueType got = fetch().type();
  return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, got),
              "key [%s] t:%d is not match it's type %d", text(key).c_str(),
              static_cast<int>(got), static_cast<int>(type));
}

// Codes 8 and 9: a string list, or (9 only) a single string.
template <class Fetch, class Sink>
bool checkStringList(const Fetch& fetch, std::string_view key, RuleType type,
                     bool singleAllowed, const Sink& sink) {
  if (fetch().isString()) {
    return singleAllowed || FAIL(sink,
                                 valueFailure(FailureCode::WrongType, key, type,
                                              Json::stringValue),
                                 "%s is string.", text(key).c_str());
  }
  if (const Json::ValueType got = fetch().type(); got != Json::arrayValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, got),
                "key [%s] is not string or string array", text(key).c_str());
  }
  const auto& array = fetch();
  if (const auto bad = firstFailing(array, isStringValue)) {
    return FAIL(sink, elementFailure(key, type, array, *bad),
                "%s[%zd] is not string.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// Codes 12 and 13: an object list, or (12 only) a single object.
template <class Fetch, class Sink>
bool checkObjectList(const Fetch& fetch, std::string_view key, RuleType type,
                     bool singleAllowed, const Sink& sink) {
  if (fetch().isObject()) {
    return singleAllowed || FAIL(sink,
                                 valueFailure(FailureCode::WrongType, key, type,
                                              Json::objectValue),
                                 "%s is object.", text(key).c_str());
  }
  if (const Json::ValueType got = fetch().type(); got != Json::arrayValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, got),
                "key [%s] is not object or object array", text(key).c_str());
  }
  const auto& array = fetch();
  if (const auto bad = firstFailing(array, isObjectValue)) {
    return FAIL(sink, elementFailure(key, type, array, *bad),
                "%s[%zd] is not object.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// Code 10: an int, or an array of ints.
template <class Fetch, class Sink>
bool checkIntList(const Fetch& fetch, std::string_view key, const Sink& sink) {
  constexpr RuleType type = RuleType::IntOrIntArray;
  if (fetch().isInt()) {
    return true;
  }
  if (const Json::ValueType got = fetch().type(); got != Json::arrayValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, got),
                "key [%s] is not int or int array", text(key).c_str());
  }
  const auto& array = fetch();
  if (const auto bad = firstFailing(array, isIntValue)) {
    return FAIL(sink, elementFailure(key, type, array, *bad),
                "%s[%zd] is not int.", text(key).c_str(), printable(*bad));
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
template <class Fetch, class Sink>
bool checkUIntList(const Fetch& fetch, std::string_view key, const Sink& sink) {
  constexpr RuleType type = RuleType::UIntOrUIntArray;
  if (isUInt32(fetch)) {
    return true;
  }
  if (const Json::ValueType got = fetch().type(); got != Json::arrayValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, got),
                "key [%s] is not uint or uint array", text(key).c_str());
  }
  const auto& array = fetch();
  if (const auto bad = firstFailing(array, isUInt32Value)) {
    return FAIL(sink, elementFailure(key, type, array, *bad),
                "%s[%zd] is not uint.", text(key).c_str(), printable(*bad));
  }
  return true;
}

// Code 15: an int, or a non-empty string of the bytes '0' to '9'.
template <class Fetch, class Sink>
bool checkIntOrDigits(const Fetch& fetch, std::string_view key,
                      const Sink& sink) {
  constexpr RuleType type = RuleType::IntOrIntString;
  if (fetch().isInt()) {
    return true;
  }
  if (const Json::ValueType got = fetch().type(); got != Json::stringValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, got),
                "key [%s] is not int nor int string", text(key).c_str());
  }
  const Json::Value& value = fetch();
  const std::string_view digits = stringOf(value);
  if (digits.empty()) {
    return FAIL(
        sink,
        valueFailure(FailureCode::EmptyString, key, type, Json::stringValue),
        "key [%s] is empty string.", text(key).c_str());
  }
  for (const char byte : digits) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < '0' || code > '9') {
      return FAIL(
          sink,
          valueFailure(FailureCode::NonDigit, key, type, Json::stringValue),
          "key [%s] is string but contain non-digit character",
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

template <class Fetch, class Sink>
bool checkValue(const Fetch& fetch, std::string_view key, RuleType type,
                const Sink& sink) {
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
      return checkStringList(fetch, key, type, /*singleAllowed=*/false, sink);
    case RuleType::StringOrStringArray:
      return checkStringList(fetch, key, type, /*singleAllowed=*/true, sink);
    case RuleType::IntOrIntArray:
      return checkIntList(fetch, key, sink);
    case RuleType::UIntOrUIntArray:
      return checkUIntList(fetch, key, sink);
    case RuleType::ObjectOrObjectArray:
      return checkObjectList(fetch, key, type, /*singleAllowed=*/true, sink);
    case RuleType::ObjectArray:
      return checkObjectList(fetch, key, type, /*singleAllowed=*/false, sink);
    case RuleType::IntOrIntString:
      return checkIntOrDigits(fetch, key, sink);
  }
  return passes || mismatch(fetch, key, type, sink);
}

// A key rule's member, found as isMember() and operator[] find it.
const Json::Value* ruleMember(const Json::Value& keyRule,
                              std::string_view name);

// Judges one key, given whether the source has it, against its key rule.
template <class Fetch, class Sink>
bool judgeKey(bool present, const Fetch& fetch, std::string_view key,
              const Json::Value& keyRule, const Sink& sink) {
  if (!present) {
    if (keyRule["necessary"].asBool()) {
      return FAIL(sink, keyFailure(FailureCode::MissingKey, key),
                  "key[%s] is necessary.", text(key).c_str());
    }
    return true;
  }
  // One lookup serves both the presence test and the read.
  const Json::Value* typeMember = ruleMember(keyRule, "type");
  if (typeMember == nullptr) {
    return FAIL(sink, keyFailure(FailureCode::NoType, key),
                "%s You need give me the type.", text(key).c_str());
  }
  const int code = typeMember->asInt();
  const std::optional<RuleType> type = toRuleType(code);
  if (!type) {
    return FAIL(sink, keyFailure(FailureCode::UnknownType, key, code),
                "Unknown type %d", code);
  }
  return checkValue(fetch, key, *type, sink);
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

// Judges the key rules under "field" in order until one fails, or with
// allKeys every one of them.
template <class Params>
bool judgeEach(const Params& params, const Json::Value& fields) {
  bool ok = true;
  for (auto it = fields.begin(), end = fields.end();
       (ok || params.sink().allKeys()) && it != end; ++it) {
    std::string spare;
    ok = params.judge(memberKey(it, spare), *it) && ok;
  }
  return ok;
}

template <class Sink>
class SourceParams {
 public:
  SourceParams(Argument& source, const Sink& sink)
      : source_(source), sink_(sink) {}

  const Sink& sink() const { return sink_; }

  bool has(std::string_view name) const {
    return source_.has(std::string(name));
  }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    const bool present = source_.has(std::string(key));
    return judgeKey(present, SourceValue(source_, key), key, keyRule, sink_);
  }

  bool judgeFields(const Json::Value& fields) const {
    return judgeEach(*this, fields);
  }

 private:
  Argument& source_;
  Sink sink_;
};

template <class Sink>
class JSONParams {
 public:
  JSONParams(const Json::Value& params, const Sink& sink)
      : params_(params), sink_(sink) {}

  const Sink& sink() const { return sink_; }

  bool has(std::string_view name) const { return find(name) != nullptr; }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    return judgeFound(find(key), key, keyRule);
  }

  // Judges the key rules under "field" in order until one fails (or, with
  // allKeys, all of them). Both objects keep their members sorted by name,
  // so the parameters are walked alongside the rules: a step per key instead
  // of a lookup per key.
  bool judgeFields(const Json::Value& fields) const {
    if (!fields.isObject() || !params_.isObject()) {
      return judgeEach(*this, fields);
    }
    bool ok = true;
    SortedLookup members(params_);
    for (auto it = fields.begin(), end = fields.end();
         (ok || sink_.allKeys()) && it != end; ++it) {
      const std::string_view key = memberName(it);
      ok = judgeFound(members.find(key), key, *it) && ok;
    }
    return ok;
  }

 private:
  bool judgeFound(const Json::Value* value, std::string_view key,
                  const Json::Value& keyRule) const {
    return judgeKey(value != nullptr, InPlaceValue(value), key, keyRule, sink_);
  }

  // Parameters that are not an object have no members.
  const Json::Value* find(std::string_view name) const {
    if (!params_.isObject()) {
      return nullptr;
    }
    return params_.find(name.data(), name.data() + name.size());
  }

  const Json::Value& params_;
  Sink sink_;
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

template <class Sink>
bool missingGroup(const Json::Value& group, const Sink& sink) {
  std::string names;
  for (Json::ArrayIndex i = 0; i < group.size(); ++i) {
    names += group[i].asString();
    names += ", ";
  }
  return FAIL(sink, groupFailure(group), "Need one of [%s] is necessary",
              names.c_str());
}

template <class Params>
bool checkRuleSet(const Params& params, const Json::Value& ruleSet) {
  bool ok = params.judgeFields(ruleSet["field"]);
  for (const Json::Value& group : ruleSet["has_one"]) {
    if (!hasOneOf(params, group)) {
      ok = missingGroup(group, params.sink());
    }
  }
  return ok;
}

template <class Sink>
bool checkRequest(KEST::APIRequest* request, const Json::Value& ruleSet,
                  const Sink& sink) {
  if (request == nullptr) {
    return FAIL(sink, requestFailure(), "request is missing.");
  }
  APIArg source(request);
  return checkRuleSet(SourceParams<Sink>(source, sink), ruleSet);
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
    return checkRuleSet(
        JSONParams<Plain>(static_cast<JSONArg&>(source).params_, Plain()),
        ruleSet);
  }
  return checkRuleSet(SourceParams<Plain>(source, Plain()), ruleSet);
}

// By value is the interface: a caller moves its parameters in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::check(Json::Value params, const Json::Value& ruleSet) {
  // `params` is already this call's own copy, which is all a JSONArg over it
  // would hold: judge it in place rather than copy it once more.
  return checkRuleSet(JSONParams<Plain>(params, Plain()), ruleSet);
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const Json::Value& ruleSet) {
  return checkRequest(request, ruleSet, Plain());
}

bool ParameterChecker::check(Argument& source, const Json::Value& ruleSet,
                             CheckReport& report, CheckOptions options) {
  report.failures.clear();
  const Recorder sink(report, options);
  if (typeid(source) == typeid(JSONArg)) {
    checkRuleSet(
        JSONParams<Recorder>(static_cast<JSONArg&>(source).params_, sink),
        ruleSet);
  } else {
    checkRuleSet(SourceParams<Recorder>(source, sink), ruleSet);
  }
  return report.failures.empty();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::check(Json::Value params, const Json::Value& ruleSet,
                             CheckReport& report, CheckOptions options) {
  report.failures.clear();
  checkRuleSet(JSONParams<Recorder>(params, Recorder(report, options)),
               ruleSet);
  return report.failures.empty();
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const Json::Value& ruleSet, CheckReport& report,
                             CheckOptions options) {
  report.failures.clear();
  checkRequest(request, ruleSet, Recorder(report, options));
  return report.failures.empty();
}

// ---------------------------------------------------------------------------
// Prepared rule sets.

struct PreparedRules {};

std::shared_ptr<const RuleSet::Prepared> prepareRuleSet(Json::Value json,
                                                        bool ok) {
  auto prepared = std::make_shared<RuleSet::Prepared>();
  prepared->json = std::move(json);
  prepared->ok = ok;
  if (ok) {
    prepared->rules = std::make_shared<const PreparedRules>();
  }
  return prepared;
}

namespace {

// A rule set that did not read or lint cleanly is refused whole, before any
// parameter is looked at.
template <class Sink>
bool refuseBrokenRuleSet(const Sink& sink) {
  return FAIL(sink, ruleSetFailure(), "rule set is not usable.");
}

}  // namespace

bool ParameterChecker::check(Argument& source, const RuleSet& ruleSet) {
  if (!ruleSet.ok()) {
    return refuseBrokenRuleSet(Plain());
  }
  return check(source, ruleSet.json());
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::check(Json::Value params, const RuleSet& ruleSet) {
  if (!ruleSet.ok()) {
    return refuseBrokenRuleSet(Plain());
  }
  return check(std::move(params), ruleSet.json());
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const RuleSet& ruleSet) {
  if (!ruleSet.ok()) {
    return refuseBrokenRuleSet(Plain());
  }
  return check(request, ruleSet.json());
}

bool ParameterChecker::check(Argument& source, const RuleSet& ruleSet,
                             CheckReport& report, CheckOptions options) {
  if (!ruleSet.ok()) {
    report.failures.clear();
    return refuseBrokenRuleSet(Recorder(report, options));
  }
  return check(source, ruleSet.json(), report, options);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::check(Json::Value params, const RuleSet& ruleSet,
                             CheckReport& report, CheckOptions options) {
  if (!ruleSet.ok()) {
    report.failures.clear();
    return refuseBrokenRuleSet(Recorder(report, options));
  }
  return check(std::move(params), ruleSet.json(), report, options);
}

bool ParameterChecker::check(KEST::APIRequest* request, const RuleSet& ruleSet,
                             CheckReport& report, CheckOptions options) {
  if (!ruleSet.ok()) {
    report.failures.clear();
    return refuseBrokenRuleSet(Recorder(report, options));
  }
  return check(request, ruleSet.json(), report, options);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ParameterChecker::isValid(Argument& source, std::string key,
                               const Json::Value& keyRule) {
  if (typeid(source) == typeid(JSONArg)) {
    return JSONParams<Plain>(static_cast<JSONArg&>(source).params_, Plain())
        .judge(key, keyRule);
  }
  return SourceParams<Plain>(source, Plain()).judge(key, keyRule);
}

// ---------------------------------------------------------------------------
// The report: records, messages, pointers and problem details.

namespace {

// Longest a key or name runs in a message before it is cut short; the
// messages go to clients, so their size stays bounded.
constexpr std::size_t kShownNameBytes = 120;
// Most names of a group a message lists.
constexpr Json::ArrayIndex kShownGroupNames = 8;

// A key or name as a message shows it: as written, except that bytes below
// 0x20 appear as their JSON escapes, and a long one is cut at a character
// boundary with "..." after it.
void appendShown(std::string& out, std::string_view name) {
  std::size_t length = name.size();
  const bool cut = length > kShownNameBytes;
  if (cut) {
    length = kShownNameBytes;
    // Back up over UTF-8 continuation bytes so no character is split.
    while (length > 0 &&
           (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
      --length;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20) {
      out += static_cast<char>(byte);
      continue;
    }
    switch (byte) {
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4U];
        out += kHex[byte & 0xFU];
    }
  }
  if (cut) {
    out += "...";
  }
}

// "/" then the key, with "~" as "~0" and "/" as "~1".
void appendPointerStep(std::string& out, std::string_view step) {
  out += '/';
  for (const char byte : step) {
    if (byte == '~') {
      out += "~0";
    } else if (byte == '/') {
      out += "~1";
    } else {
      out += byte;
    }
  }
}

constexpr char kInt32Range[] = "an integer from -2147483648 to 2147483647";
constexpr char kUInt32Range[] = "an unsigned integer from 0 to 4294967295";

// What a key rule's type wants of the whole value.
const char* wanted(RuleType type) {
  switch (type) {
    case RuleType::Int:
      return kInt32Range;
    case RuleType::UInt:
      return kUInt32Range;
    case RuleType::Real:
      return "a number";
    case RuleType::String:
      return "a string";
    case RuleType::Bool:
      return "a boolean, or the string true or false";
    case RuleType::Array:
      return "an array";
    case RuleType::Object:
      return "an object";
    case RuleType::StringArray:
      return "an array of strings";
    case RuleType::StringOrStringArray:
      return "a string or an array of strings";
    case RuleType::IntOrIntArray:
      return "an integer from -2147483648 to 2147483647 or an array of them";
    case RuleType::UIntOrUIntArray:
      return "an unsigned integer from 0 to 4294967295 or an array of them";
    case RuleType::ObjectOrObjectArray:
      return "an object or an array of objects";
    case RuleType::ObjectArray:
      return "an array of objects";
    case RuleType::IntOrIntString:
      return "an integer from -2147483648 to 2147483647 or a string of the "
             "digits 0 to 9";
  }
  return "a value of its type";
}

// What the type wants of each element of an array.
const char* wantedElement(RuleType type) {
  switch (type) {
    case RuleType::IntOrIntArray:
      return kInt32Range;
    case RuleType::UIntOrUIntArray:
      return kUInt32Range;
    case RuleType::ObjectOrObjectArray:
    case RuleType::ObjectArray:
      return "an object";
    default:
      return "a string";
  }
}

bool wantsInteger(RuleType type) {
  switch (type) {
    case RuleType::Int:
    case RuleType::UInt:
    case RuleType::IntOrIntArray:
    case RuleType::UIntOrUIntArray:
    case RuleType::IntOrIntString:
      return true;
    default:
      return false;
  }
}

// The kind of value found, in words, as it reads against what was wanted.
const char* foundKind(FailureCode code, RuleType type, Json::ValueType got) {
  if (code == FailureCode::EmptyString) {
    return "an empty string";
  }
  if (code == FailureCode::NonDigit) {
    return "a string with a character other than 0 to 9";
  }
  switch (got) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
      return wantsInteger(type) ? "an integer out of range" : "a number";
    case Json::realValue:
      return wantsInteger(type) ? "a floating-point number" : "a number";
    case Json::stringValue:
      return type == RuleType::Bool ? "another string" : "a string";
    case Json::booleanValue:
      return "a boolean";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "a value of another kind";
}

std::string messageFor(const CheckFailure& record) {
  const auto type = static_cast<RuleType>(record.typeCode);
  std::string out;
  // Room for the longest message around a key shown whole: one allocation.
  out.reserve(kShownNameBytes + 128);
  switch (record.code) {
    case FailureCode::MissingKey:
      appendShown(out, record.key);
      out += " is required";
      break;
    case FailureCode::NoType:
      out += "the rule for ";
      appendShown(out, record.key);
      out += " gives no type";
      break;
    case FailureCode::UnknownType:
      out += "the rule for ";
      appendShown(out, record.key);
      out += " gives the unknown type code ";
      out += std::to_string(record.typeCode);
      break;
    case FailureCode::WrongType:
    case FailureCode::EmptyString:
    case FailureCode::NonDigit:
      appendShown(out, record.key);
      out += " must be ";
      out += wanted(type);
      out += ", not ";
      out += foundKind(record.code, type, record.got);
      break;
    case FailureCode::BadElement:
      appendShown(out, record.key);
      out += '[';
      out += std::to_string(record.index);
      out += "] must be ";
      out += wantedElement(type);
      out += ", not ";
      out += foundKind(record.code, type, record.got);
      break;
    case FailureCode::MissingGroup: {
      if (record.names.empty()) {
        out += "a required group of names is empty";
        break;
      }
      out += record.names.size() == 1 ? "" : "one of ";
      const std::size_t shown = record.names.size() < kShownGroupNames
                                    ? record.names.size()
                                    : kShownGroupNames;
      for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
          out += ", ";
        }
        appendShown(out, record.names[i]);
      }
      if (shown < record.names.size()) {
        out += " or ";
        out += std::to_string(record.names.size() - shown);
        out += " more";
      }
      out += " is required";
      break;
    }
    case FailureCode::NoRequest:
      out += "the service gave the check no request";
      break;
    case FailureCode::BelowMinimum:
    case FailureCode::AboveMaximum:
    case FailureCode::NotMultiple:
    case FailureCode::TooShort:
    case FailureCode::TooLong:
    case FailureCode::NoMatch:
    case FailureCode::NotInEnum:
    case FailureCode::TooFewItems:
    case FailureCode::TooManyItems:
    case FailureCode::DuplicateItem:
    case FailureCode::UnknownKey:
    case FailureCode::InvalidUtf8:
    case FailureCode::BadRule:
      // Written at the failure site, which knows the constraint and bound.
      break;
  }
  return out;
}

CheckFailure makeRecord(const Failure& failure, std::string logLine) {
  CheckFailure record;
  record.code = failure.code;
  record.key = std::string(failure.key);
  if (failure.group != nullptr) {
    const Json::Value& group = *failure.group;
    record.names.reserve(group.size());
    for (Json::ArrayIndex i = 0; i < group.size(); ++i) {
      record.names.push_back(group[i].asString());
    }
  }
  record.typeCode = failure.typeCode;
  record.got = failure.got;
  record.hasIndex = failure.hasIndex;
  record.index = failure.index;
  switch (failure.code) {
    case FailureCode::MissingGroup:
    case FailureCode::NoRequest:
      break;
    case FailureCode::BadRule:
      if (!failure.key.empty()) {
        appendPointerStep(record.pointer, failure.key);
      }
      break;
    default:
      appendPointerStep(record.pointer, failure.key);
      if (failure.hasIndex) {
        appendPointerStep(record.pointer, std::to_string(failure.index));
      }
  }
  record.message = messageFor(record);
  record.logLine = std::move(logLine);
  return record;
}

// A pointer as a URI fragment: "#" then each byte that a fragment may hold
// as it is, and every other byte percent-encoded.
std::string fragmentOf(std::string_view pointer) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const char c : pointer) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') ||
                       (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@/?").find(c) !=
                           std::string_view::npos;
    if (byte != 0 && plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xFU];
    }
  }
  return out;
}

// The reason phrase of an HTTP error status.
const char* statusPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return nullptr;
  }
}

}  // namespace

const char* failureCodeName(FailureCode code) {
  switch (code) {
    case FailureCode::MissingKey:
      return "missing_key";
    case FailureCode::NoType:
      return "no_type";
    case FailureCode::UnknownType:
      return "unknown_type";
    case FailureCode::WrongType:
      return "wrong_type";
    case FailureCode::BadElement:
      return "bad_element";
    case FailureCode::EmptyString:
      return "empty_string";
    case FailureCode::NonDigit:
      return "non_digit";
    case FailureCode::MissingGroup:
      return "missing_group";
    case FailureCode::NoRequest:
      return "no_request";
    case FailureCode::BelowMinimum:
      return "below_minimum";
    case FailureCode::AboveMaximum:
      return "above_maximum";
    case FailureCode::NotMultiple:
      return "not_multiple";
    case FailureCode::TooShort:
      return "too_short";
    case FailureCode::TooLong:
      return "too_long";
    case FailureCode::NoMatch:
      return "no_match";
    case FailureCode::NotInEnum:
      return "not_in_enum";
    case FailureCode::TooFewItems:
      return "too_few_items";
    case FailureCode::TooManyItems:
      return "too_many_items";
    case FailureCode::DuplicateItem:
      return "duplicate_item";
    case FailureCode::UnknownKey:
      return "unknown_key";
    case FailureCode::InvalidUtf8:
      return "invalid_utf8";
    case FailureCode::BadRule:
      return "bad_rule";
  }
  return nullptr;
}

bool CheckReport::serverFault() const {
  for (const CheckFailure& failure : failures) {
    switch (failure.code) {
      case FailureCode::NoType:
      case FailureCode::UnknownType:
      case FailureCode::NoRequest:
      case FailureCode::BadRule:
        return true;
      default:
        break;
    }
  }
  return false;
}

Json::Value CheckReport::problem(int status) const {
  Json::Value problem(Json::objectValue);
  problem["type"] = "about:blank";
  if (const char* phrase = statusPhrase(status)) {
    problem["title"] = phrase;
  }
  problem["status"] = status;
  const std::size_t count = failures.size();
  if (count == 0) {
    problem["detail"] = "The parameters had no problems.";
  } else if (count == 1) {
    problem["detail"] = "The parameters had 1 problem.";
  } else {
    problem["detail"] =
        "The parameters had " + std::to_string(count) + " problems.";
  }
  Json::Value& errors = problem["errors"] = Json::Value(Json::arrayValue);
  for (const CheckFailure& failure : failures) {
    Json::Value error(Json::objectValue);
    error["pointer"] = fragmentOf(failure.pointer);
    const char* name = failureCodeName(failure.code);
    error["code"] = name != nullptr ? name : "unknown";
    error["detail"] = failure.message;
    if (failure.code == FailureCode::MissingGroup) {
      Json::Value& names = error["names"] = Json::Value(Json::arrayValue);
      for (const std::string& member : failure.names) {
        names.append(member);
      }
    }
    errors.append(std::move(error));
  }
  return problem;
}
