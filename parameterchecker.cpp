#include "parameterchecker.h"

#include <sys/types.h>
#include <syslog.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parameterchecker/fromtext.h"
#include "parameterchecker/internal/decimal.h"
#include "parameterchecker/internal/failure.h"
#include "parameterchecker/internal/formats.h"
#include "parameterchecker/internal/prepared.h"
#include "parameterchecker/internal/refs.h"
#include "parameterchecker/internal/rulevalues.h"
#include "parameterchecker/internal/steps.h"
#include "parameterchecker/internal/textinput.h"

// The checker is the seed's global class; everything it works with is the
// library's own.
using paramcheck::CheckFailure;
using paramcheck::CheckOptions;
using paramcheck::CheckReport;
using paramcheck::FailureCode;
using paramcheck::KeyedArgument;
using paramcheck::RuleSet;
using paramcheck::internal::appendPointer;
using paramcheck::internal::appendShown;
using paramcheck::internal::countValue;
using paramcheck::internal::displayOf;
using paramcheck::internal::Failure;
using paramcheck::internal::KeyPath;
using paramcheck::internal::makeRecord;
using paramcheck::internal::PreparedRules;
using paramcheck::internal::RecordAccess;
using paramcheck::internal::RuleWords;
namespace rulevalues = paramcheck::internal::rulevalues;
namespace steps = paramcheck::internal::steps;
namespace decimal = paramcheck::internal::decimal;
namespace formats = paramcheck::internal::formats;
namespace refs = paramcheck::internal::refs;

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

// A key as a printable C string; keys print up to their first zero byte. A
// nested key prints as its path, "filter.status" or "items[3].qty".
std::string text(const KeyPath& key) { return displayOf(key); }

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
      // The analyzer loses va_start() across the loop; args is started above.
      // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
      line.append(va_arg(args, const char*));
      at = percent + 2;
    } else if (percent[1] == 'd') {
      // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
      appendDecimal(line, va_arg(args, int));
      at = percent + 2;
    } else if (percent[1] == 'z' && percent[2] == 'd') {
      // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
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
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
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

Failure keyFailure(FailureCode code, const KeyPath& key, int typeCode = 0) {
  Failure failure;
  failure.code = code;
  failure.key = &key;
  failure.typeCode = typeCode;
  return failure;
}

Failure valueFailure(FailureCode code, const KeyPath& key, RuleType type,
                     Json::ValueType got) {
  Failure failure = keyFailure(code, key, static_cast<int>(type));
  failure.got = got;
  return failure;
}

// The same, for the value itself: the report tells the kind found (a
// negative integer, a fraction) from it.
Failure valueFailure(FailureCode code, const KeyPath& key, RuleType type,
                     const Json::Value& value) {
  Failure failure = valueFailure(code, key, type, value.type());
  failure.value = &value;
  return failure;
}

// A value read from a text never reaches a record (its sink records
// nothing): only its kind is kept.
template <class View,
          class = std::enable_if_t<!std::is_same_v<View, Json::Value>>>
Failure valueFailure(FailureCode code, const KeyPath& key, RuleType type,
                     const View& value) {
  return valueFailure(code, key, type, value.type());
}

template <class View>
Failure elementFailure(const KeyPath& key, RuleType type, const View& /*array*/,
                       Json::ArrayIndex index) {
  Failure failure =
      valueFailure(FailureCode::BadElement, key, type, Json::nullValue);
  failure.hasIndex = true;
  failure.index = index;
  return failure;
}

Failure elementFailure(const KeyPath& key, RuleType type,
                       const Json::Value& array, Json::ArrayIndex index) {
  // A const operator[] finds the element without adding one; a gap, or an
  // index beyond JsonCpp's size(), reads as null, as the walk read it.
  Failure failure =
      valueFailure(FailureCode::BadElement, key, type, array[index]);
  failure.hasIndex = true;
  failure.index = index;
  return failure;
}

// A constraint's failure: its message's form, and the bound as its params.
Failure constraintFailure(FailureCode code, const KeyPath& key, RuleType type,
                          const char* form,
                          Json::Value params = Json::Value()) {
  Failure failure = keyFailure(code, key, static_cast<int>(type));
  failure.form = form;
  failure.params = std::move(params);
  return failure;
}

// {"minimum": 1}: a param of a record.
// `name` is a literal: the member's name is not copied.
Json::Value param(const char* name, Json::Value value) {
  Json::Value params(Json::objectValue);
  params[Json::StaticString(name)] = std::move(value);
  return params;
}

// `object` is the nested object the group belongs to, null at the top.
Failure groupFailure(const Json::Value& group, const KeyPath* object) {
  Failure failure;
  failure.code = FailureCode::MissingGroup;
  failure.key = object;
  failure.group = &group;
  return failure;
}

Failure requestFailure() {
  Failure failure;
  failure.code = FailureCode::NoRequest;
  return failure;
}

Failure ruleFailure(const KeyPath* key, const char* form,
                    Json::Value params = Json::Value()) {
  Failure failure;
  failure.code = FailureCode::BadRule;
  failure.key = key;
  failure.form = form;
  failure.params = std::move(params);
  return failure;
}

// The key rule a report's failures come from, read only when one is made:
// what it says of their words is worked out then.
struct RuleRef {
  const void* rule = nullptr;
  RuleWords (*words)(const void*) = nullptr;
};

// The plain entry points' sink: every failure is a log line, nothing more.
struct Plain {
  static constexpr bool kRecords = false;
  static constexpr bool logs() { return true; }
  static constexpr bool allKeys() { return false; }
  static constexpr void mute(int /*by*/) {}
  static constexpr RuleRef judging(RuleRef /*rule*/) { return RuleRef(); }
  template <class What, class Line>
  static constexpr bool record(const What& /*what*/, const Line& /*line*/) {
    return false;
  }
};

// The sink of a verdict reached straight from the text: it neither logs nor
// records, and stops at the first failure. A failing text is judged again
// with the entry point's own sink, which says why.
struct Verdict {
  static constexpr bool kRecords = false;
  static constexpr bool logs() { return false; }
  static constexpr bool allKeys() { return false; }
  static constexpr void mute(int /*by*/) {}
  static constexpr RuleRef judging(RuleRef /*rule*/) { return RuleRef(); }
  template <class What, class Line>
  static constexpr bool record(const What& /*what*/, const Line& /*line*/) {
    return false;
  }
};

// Room made in a fresh report at its first record.
constexpr std::size_t kFirstRecords = 8;

// Most records one check makes: the last of them counts what was left out,
// so that a reply and its lines stay bounded whatever the nesting.
constexpr std::size_t kMostRecords = 256;

// The report entry points' sink: a record per failure, and a line when the
// caller wants one.
// Making one clears the report and takes the check's location (raising for
// one that is none of the four), so that no failure reaches a report before.
class Recorder {
 public:
  Recorder(CheckReport& report, const CheckOptions& options)
      : report_(&report),
        allKeys_(options.allKeys),
        syslog_(options.syslog),
        located_(RecordAccess::beginCheck(report, options)),
        location_(options.location),
        state_(&ownState_) {}

  // Copies (each walk over an object keeps one) share the first one's state,
  // which outlives them.
  Recorder(const Recorder& other) = default;
  Recorder& operator=(const Recorder&) = delete;

  // Whether a failure is written: never while muted, nor past the bound.
  bool logs() const { return syslog_ && state_->muted == 0 && !full(); }
  // A muted walk only needs its verdict: it stops at the first failure.
  bool allKeys() const { return allKeys_ && state_->muted == 0; }
  // Failures judged while muted are counted by the caller, not recorded.
  void mute(int by) const { state_->muted += by; }

  static constexpr bool kRecords = true;
  // The key rule whose failures come next; returns the one before.
  RuleRef judging(RuleRef rule) const {
    const RuleRef before = state_->rule;
    state_->rule = rule;
    return before;
  }
  bool judgingAny() const { return state_->rule.rule != nullptr; }

  template <class What, class Line>
  bool record(const What& what, const Line& line) const {
    if (state_->muted != 0) {
      return false;
    }
    if (full()) {
      ++state_->dropped;
      return false;
    }
    std::vector<CheckFailure>& failures = report_->failures;
    if (failures.capacity() == 0) {
      // A refused request usually has a few records: grow once, not at
      // each of the first ones.
      failures.reserve(kFirstRecords);
    }
    Failure failure = what();
    RuleWords words;
    if (state_->rule.rule != nullptr) {
      words = state_->rule.words(state_->rule.rule);
      failure.rule = &words;
    }
    // What every record of a located check shares, made at its first
    // record: a passing check allocates nothing for it.
    if (located_ && state_->shared == nullptr) {
      auto shared = std::make_shared<paramcheck::internal::FailureExtra>();
      shared->location = location_;
      state_->shared = std::move(shared);
    }
    const paramcheck::internal::FailureExtra* shared = state_->shared.get();
    if (shared != nullptr) {
      failure.location = shared->location;
    }
    failures.push_back(makeRecord(std::move(failure), line(), shared));
    return false;
  }

  // The failures the bound left out, then lets one more record in: the one
  // that counts them.
  std::size_t closeDropped() const {
    state_->closing = true;
    return state_->dropped;
  }

 private:
  bool full() const {
    return !state_->closing && report_->failures.size() + 1 >= kMostRecords;
  }

  struct State {
    int muted = 0;
    std::size_t dropped = 0;
    bool closing = false;
    RuleRef rule;  // the key rule being judged
    std::shared_ptr<const paramcheck::internal::FailureExtra> shared;
  };

  CheckReport* report_;
  bool allKeys_;
  bool syslog_;
  bool located_;
  // The options' own location, which outlives the check.
  std::string_view location_;
  State ownState_;
  State* state_;
};

// Ends a check with a report: the failures the bound on records left out
// are counted in one last record.
void finishReport(const Recorder& sink) {
  const std::size_t dropped = sink.closeDropped();
  if (dropped == 0) {
    return;
  }
  Failure failure;
  failure.code = FailureCode::MoreFailures;
  failure.form = "more_failures.report";
  failure.params = param("count", countValue(dropped));
  FAIL(sink, failure, "%zd more failures are not reported",
       static_cast<ssize_t>(dropped));
}

// Makes a key rule the one whose failures a sink records, while it lives.
template <class Sink>
class Judging {
 public:
  Judging(const Sink& sink, RuleRef rule)
      : sink_(sink), before_(sink.judging(rule)) {}
  ~Judging() { sink_.judging(before_); }
  Judging(const Judging&) = delete;
  Judging& operator=(const Judging&) = delete;

 private:
  const Sink& sink_;
  RuleRef before_;
};

// Mutes a sink while it lives.
template <class Sink>
class Muted {
 public:
  explicit Muted(const Sink& sink) : sink_(sink) { sink_.mute(1); }
  ~Muted() { sink_.mute(-1); }
  Muted(const Muted&) = delete;
  Muted& operator=(const Muted&) = delete;

 private:
  const Sink& sink_;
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
// Values read straight from the text. Each answers the questions the checks
// ask of a Json::Value exactly as the Json::Value the reader would build
// answers them, so that the checks, written once over the kind of value,
// judge a text as they judge its parsed value.

// An array's elements made as they are read, each a V of what `At` points
// at, with their indices: no array read from a text has gaps.
template <class V, class At>
class Elements {
 public:
  Elements(At at, Json::ArrayIndex index) : at_(at), index_(index) {}
  V operator*() const { return V(*at_); }
  // What -> yields: the element, made.
  struct Arrow {
    V value;
    const V* operator->() const { return &value; }
  };
  Arrow operator->() const { return Arrow{**this}; }
  Elements& operator++() {
    ++at_;
    ++index_;
    return *this;
  }
  bool operator!=(const Elements& other) const { return at_ != other.at_; }
  Json::ArrayIndex index() const { return index_; }

 private:
  At at_;
  Json::ArrayIndex index_;
};

// A value of a body the reader accepted: a view into the parser's document.
// An integer in [-2^63, 2^63) is a signed integer, one in [2^63, 2^64) an
// unsigned one, any other number a double: the kinds the reader stores.
class DomValue {
 public:
  using Type = simdjson::dom::element_type;

  explicit DomValue(simdjson::dom::element element) : element_(element) {}

  Json::ValueType type() const {
    switch (element_.type()) {
      case Type::INT64:
        return Json::intValue;
      case Type::UINT64:
        return Json::uintValue;
      case Type::DOUBLE:
        return Json::realValue;
      case Type::STRING:
        return Json::stringValue;
      case Type::BOOL:
        return Json::booleanValue;
      case Type::ARRAY:
        return Json::arrayValue;
      case Type::OBJECT:
        return Json::objectValue;
      case Type::NULL_VALUE:
        break;
    }
    return Json::nullValue;
  }
  bool isNull() const { return element_.type() == Type::NULL_VALUE; }
  bool isBool() const { return element_.type() == Type::BOOL; }
  bool isString() const { return element_.type() == Type::STRING; }
  bool isArray() const { return element_.type() == Type::ARRAY; }
  bool isObject() const { return element_.type() == Type::OBJECT; }
  // JsonCpp's isDouble(): any number.
  bool isDouble() const {
    const Type type = element_.type();
    return type == Type::INT64 || type == Type::UINT64 || type == Type::DOUBLE;
  }
  // The integer tests on a signed integer in place; on the other kinds as
  // the stored Json::Value answers them (a double by its value).
  bool isInt() const {
    if (element_.type() == Type::INT64) {
      const std::int64_t value = signedValue();
      return value >= INT32_MIN && value <= INT32_MAX;
    }
    return isDouble() && number().isInt();
  }
  bool isUInt() const {
    if (element_.type() == Type::INT64) {
      const std::int64_t value = signedValue();
      return value >= 0 && value <= std::int64_t{kUInt32Max};
    }
    return isDouble() && number().isUInt();
  }
  bool isIntegral() const {
    const Type type = element_.type();
    return type == Type::INT64 || type == Type::UINT64 ||
           (type == Type::DOUBLE && number().isIntegral());
  }
  Json::LargestInt asLargestInt() const {
    if (element_.type() == Type::INT64) {
      return signedValue();
    }
    return number().asLargestInt();
  }
  Json::LargestUInt asLargestUInt() const { return number().asLargestUInt(); }

  // The number as the reader stores it; null for any other kind. Building
  // one allocates nothing.
  Json::Value number() const {
    switch (element_.type()) {
      case Type::INT64:
        return Json::Value(static_cast<Json::Int64>(signedValue()));
      case Type::UINT64:
        return Json::Value(
            static_cast<Json::UInt64>(element_.get_uint64().value_unsafe()));
      case Type::DOUBLE:
        return Json::Value(element_.get_double().value_unsafe());
      default:
        return Json::Value();
    }
  }
  std::string_view text() const {
    return isString() ? element_.get_string().value_unsafe()
                      : std::string_view(kNoText);
  }

  // The number decoded, as decodeNumber decodes the stored Json::Value.
  rulevalues::Number decoded() const {
    rulevalues::Number out;
    switch (element_.type()) {
      case Type::INT64:
        out.integer = signedValue();
        break;
      case Type::UINT64:
        out.integer = element_.get_uint64().value_unsafe();
        break;
      case Type::DOUBLE:
        out.real = true;
        out.value = element_.get_double().value_unsafe();
        break;
      default:
        break;
    }
    return out;
  }

  // An array's elements, or an object's members: size() as JsonCpp counts
  // them (the document counts past 2^24 elements by walking them).
  Json::ArrayIndex size() const {
    if (isArray()) {
      return count(element_.get_array().value_unsafe());
    }
    if (isObject()) {
      return count(element_.get_object().value_unsafe());
    }
    return 0;
  }

  // An array's elements in order.
  using Iterator = Elements<DomValue, simdjson::dom::array::iterator>;
  Iterator begin() const {
    return Iterator(element_.get_array().value_unsafe().begin(), 0);
  }
  Iterator end() const {
    // The end's index is never read.
    return Iterator(element_.get_array().value_unsafe().end(), 0);
  }

  simdjson::dom::element element() const { return element_; }

 private:
  std::int64_t signedValue() const {
    return element_.get_int64().value_unsafe();
  }
  template <class Container>
  static Json::ArrayIndex count(const Container& container) {
    const std::size_t size = container.size();
    // The document stores counts up to 0xFFFFFF; beyond, the count is
    // walked.
    if (size < 0xFFFFFF) {
      return static_cast<Json::ArrayIndex>(size);
    }
    Json::ArrayIndex walked = 0;
    for (auto it = container.begin(); it != container.end(); ++it) {
      ++walked;
    }
    return walked;
  }

  simdjson::dom::element element_;
};

// A value of a query the reader accepted: a name's one string, or its
// strings in order when it is given more than once.
class QueryValue {
 public:
  explicit QueryValue(std::string_view text) : values_(nullptr), count_(1) {
    text_ = text;
  }
  QueryValue(const std::string_view* values, std::size_t count)
      : values_(count == 1 ? nullptr : values), count_(count) {
    if (count == 1) {
      text_ = *values;
    }
  }

  Json::ValueType type() const {
    return values_ == nullptr ? Json::stringValue : Json::arrayValue;
  }
  static bool isNull() { return false; }
  static bool isBool() { return false; }
  bool isString() const { return values_ == nullptr; }
  bool isArray() const { return values_ != nullptr; }
  static bool isObject() { return false; }
  static bool isDouble() { return false; }
  static bool isInt() { return false; }
  static bool isUInt() { return false; }
  static bool isIntegral() { return false; }
  static Json::LargestInt asLargestInt() { return 0; }
  static Json::LargestUInt asLargestUInt() { return 0; }
  static Json::Value number() { return Json::Value(); }
  static rulevalues::Number decoded() { return {}; }
  std::string_view text() const { return isString() ? text_ : kNoText; }
  Json::ArrayIndex size() const {
    return isArray() ? static_cast<Json::ArrayIndex>(count_) : 0;
  }

  using Iterator = Elements<QueryValue, const std::string_view*>;
  Iterator begin() const { return Iterator(values_, 0); }
  Iterator end() const { return Iterator(values_ + count_, size()); }

 private:
  std::string_view text_;
  const std::string_view* values_;
  std::size_t count_;
};

std::string_view stringOf(const DomValue& value) { return value.text(); }
std::string_view stringOf(const QueryValue& value) { return value.text(); }

template <class V>
constexpr bool kIsJson = std::is_same_v<V, Json::Value>;

// ---------------------------------------------------------------------------
// Fetching a value. The checks are written once, over a callable that yields
// the key's value for each test they make.

// A value read from a text, held by value: a view is a few words.
template <class View>
class ViewValue {
 public:
  explicit ViewValue(View value) : value_(value) {}
  const View& operator()() const { return value_; }

 private:
  View value_;
};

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
// An array read from a text has no gaps: its first failing element is the
// one the walk meets.
template <class Array, class Pred>
std::optional<Json::ArrayIndex> firstFailing(const Array& array, Pred passes) {
  Json::ArrayIndex count = 0;
  for (auto it = array.begin(), end = array.end(); it != end; ++it, ++count) {
    if (!passes(*it)) {
      if constexpr (kIsJson<Array>) {
        if (it.index() == count) {
          return count;
        }
        return firstFailingSparse(array, passes);
      } else {
        return count;
      }
    }
  }
  if constexpr (kIsJson<Array>) {
    if (count == array.size()) {
      return std::nullopt;
    }
    return firstFailingSparse(array, passes);
  } else {
    return std::nullopt;
  }
}

// Most failing elements of one array that get records of their own, with
// allKeys; one more record counts the rest.
constexpr std::size_t kShownElements = 16;

// The failing elements of an array past the ones shown, in one record.
template <class Sink>
bool countElements(const KeyPath& key, std::size_t more, const Sink& sink) {
  Failure failure;
  failure.code = FailureCode::MoreFailures;
  failure.key = &key;
  failure.form = "more_failures";
  failure.params = param("count", countValue(more));
  return FAIL(sink, failure, "key [%s] has %zd more failing elements",
              text(key).c_str(), static_cast<ssize_t>(more));
}

// The elements of `array` from `first` on that fail `passes`, each given to
// `fail` (the failure site, with its own line): only the first without
// allKeys; with it, up to kShownElements of them, then one record counting
// the rest. One pass over the stored elements; a gap reads as null.
template <class Array, class Pred, class Sink, class Fail>
bool refuseElements(const Array& array, Json::ArrayIndex first,
                    const Pred& passes, const KeyPath& key, const Sink& sink,
                    const Fail& fail) {
  fail(first);
  if (!sink.allKeys()) {
    return false;
  }
  std::size_t shown = 1;
  std::size_t more = 0;
  auto judge = [&](Json::ArrayIndex index, const auto& value) {
    if (passes(value)) {
      return;
    }
    if (shown < kShownElements) {
      fail(index);
      ++shown;
    } else {
      ++more;
    }
  };
  Json::ArrayIndex next = first + 1;
  for (auto it = array.begin(), end = array.end(); it != end; ++it) {
    const Json::ArrayIndex at = it.index();
    if (at < next) {
      continue;
    }
    if constexpr (kIsJson<Array>) {
      for (; next < at; ++next) {
        judge(next, Json::Value::nullSingleton());
      }
    }
    judge(at, *it);
    next = at + 1;
  }
  if constexpr (kIsJson<Array>) {
    for (; next < array.size(); ++next) {
      judge(next, Json::Value::nullSingleton());
    }
  }
  if (more != 0) {
    countElements(key, more, sink);
  }
  return false;
}

// The element tests, over any kind of value.
struct IsString {
  template <class V>
  bool operator()(const V& value) const {
    return value.isString();
  }
};
struct IsObject {
  template <class V>
  bool operator()(const V& value) const {
    return value.isObject();
  }
};
struct IsInt {
  template <class V>
  bool operator()(const V& value) const {
    return value.isInt();
  }
};
constexpr IsString isStringValue{};
constexpr IsObject isObjectValue{};
constexpr IsInt isIntValue{};

template <class V>
bool textIs(const V& value, std::string_view literal) {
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
bool mismatch(const Fetch& fetch, const KeyPath& key, RuleType type,
              const Sink& sink) {
  const auto& value = fetch();
  const Json::ValueType got = value.type();
  return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, value),
              "key [%s] t:%d is not match it's type %d", text(key).c_str(),
              static_cast<int>(got), static_cast<int>(type));
}

// Codes 8 and 9: a string list, or (9 only) a single string.
template <class Fetch, class Sink>
bool checkStringList(const Fetch& fetch, const KeyPath& key, RuleType type,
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
    return refuseElements(
        array, *bad, isStringValue, key, sink, [&](Json::ArrayIndex index) {
          return FAIL(sink, elementFailure(key, type, array, index),
                      "%s[%zd] is not string.", text(key).c_str(),
                      printable(index));
        });
  }
  return true;
}

// Codes 12 and 13: an object list, or (12 only) a single object.
template <class Fetch, class Sink>
bool checkObjectList(const Fetch& fetch, const KeyPath& key, RuleType type,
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
    return refuseElements(
        array, *bad, isObjectValue, key, sink, [&](Json::ArrayIndex index) {
          return FAIL(sink, elementFailure(key, type, array, index),
                      "%s[%zd] is not object.", text(key).c_str(),
                      printable(index));
        });
  }
  return true;
}

// Code 10: an int, or an array of ints.
template <class Fetch, class Sink>
bool checkIntList(const Fetch& fetch, const KeyPath& key, const Sink& sink) {
  constexpr RuleType type = RuleType::IntOrIntArray;
  if (fetch().isInt()) {
    return true;
  }
  if (const auto& value = fetch(); value.type() != Json::arrayValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, value),
                "key [%s] is not int or int array", text(key).c_str());
  }
  const auto& array = fetch();
  if (const auto bad = firstFailing(array, isIntValue)) {
    return refuseElements(
        array, *bad, isIntValue, key, sink, [&](Json::ArrayIndex index) {
          return FAIL(sink, elementFailure(key, type, array, index),
                      "%s[%zd] is not int.", text(key).c_str(),
                      printable(index));
        });
  }
  return true;
}

// The two bounds of the uint test give what `value >= Json::Value(0)` and
// `value <= Json::Value(4294967295U)` give: JsonCpp orders values of two kinds
// by the kind's number (null, int, uint, real, string, bool, array, object),
// values of one kind by value. Worked out from type() instead of building the
// bounds, as the test runs once per array element.
template <class V>
bool notBelowZero(const V& value) {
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
template <class V>
bool notAboveUInt32(const V& value) {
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
struct IsUInt32 {
  template <class V>
  bool operator()(const V& value) const;
};
constexpr IsUInt32 isUInt32Value{};

template <class V>
bool IsUInt32::operator()(const V& value) const {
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
bool checkUIntList(const Fetch& fetch, const KeyPath& key, const Sink& sink) {
  constexpr RuleType type = RuleType::UIntOrUIntArray;
  if (isUInt32(fetch)) {
    return true;
  }
  if (const auto& value = fetch(); value.type() != Json::arrayValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, value),
                "key [%s] is not uint or uint array", text(key).c_str());
  }
  const auto& array = fetch();
  if (const auto bad = firstFailing(array, isUInt32Value)) {
    return refuseElements(
        array, *bad, isUInt32Value, key, sink, [&](Json::ArrayIndex index) {
          return FAIL(sink, elementFailure(key, type, array, index),
                      "%s[%zd] is not uint.", text(key).c_str(),
                      printable(index));
        });
  }
  return true;
}

// Code 15: an int, or a non-empty string of the bytes '0' to '9'.
template <class Fetch, class Sink>
bool checkIntOrDigits(const Fetch& fetch, const KeyPath& key,
                      const Sink& sink) {
  constexpr RuleType type = RuleType::IntOrIntString;
  if (fetch().isInt()) {
    return true;
  }
  if (const auto& value = fetch(); value.type() != Json::stringValue) {
    return FAIL(sink, valueFailure(FailureCode::WrongType, key, type, value),
                "key [%s] is not int nor int string", text(key).c_str());
  }
  const auto& value = fetch();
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
bool checkValue(const Fetch& fetch, const KeyPath& key, RuleType type,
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
      : next_(object.begin()), left_(object.size()) {}

  const Json::Value* find(std::string_view name) {
    // The members left are counted, which spares comparing iterators.
    for (; left_ > 0; ++next_, --left_) {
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
  Json::ArrayIndex left_;
};

// ---------------------------------------------------------------------------
// Value constraints: what a key rule may ask of a value beyond its kind.

// Rule sets nest at most this deep, the top one counting as the first.
constexpr int kMaxNesting = 32;
// Most UnknownKey records one object gets; one more counts the rest.
constexpr std::size_t kShownUnknownKeys = 16;
// Longest unknown key that is named; a longer one is given by its length.
constexpr std::size_t kNamedKeyBytes = 128;
// Most enum members a message or line lists.
constexpr Json::ArrayIndex kShownEnumMembers = 8;

// An enum with more members than this is looked up in its members sorted
// once; a shorter one is scanned, which costs at most this many comparisons
// a value.
constexpr Json::ArrayIndex kScannedMembers = 16;

// Where a check is: how deep in nested rule sets, the patterns that a
// prepared rule set compiled once (null on the raw path, which compiles each
// pattern it meets), and what this check (or the preparation) has built
// once for members it meets again and again: an enum or a has_one group
// under a nested rule set is read once per object.
using PatternMap =
    std::unordered_map<std::string, std::shared_ptr<const re2::RE2>>;

struct Memo;

struct Walk {
  int depth = 1;
  const PatternMap* patterns = nullptr;
  Memo* memo = nullptr;
  // The top rule set's "definitions", which a key rule's "ref" names; null
  // where there are none, or for a key rule judged alone.
  const Json::Value* definitions = nullptr;
};

class EnumIndex;

struct PreparedSet;

// A rule's bounds decoded once (those it has).
struct DecodedBounds {
  rulevalues::Number minimum;
  rulevalues::Number exclusiveMinimum;
  rulevalues::Number maximum;
  rulevalues::Number exclusiveMaximum;
};

// What the raw path passes for them: it compares the JSON instead.
constexpr DecodedBounds kNoBounds{};

// What the members of one key rule ask, decoded for the rule's type code.
// Members that do not apply to the code are not read.
struct Constraints {
  const Json::Value* minimum = nullptr;
  const Json::Value* exclusiveMinimum = nullptr;
  const Json::Value* maximum = nullptr;
  const Json::Value* exclusiveMaximum = nullptr;
  // A prepared rule's four bounds decoded, for a number to be compared
  // with natively; null on the raw path, which compares the JSON.
  const DecodedBounds* decodedBounds = nullptr;
  const Json::Value* multipleOf = nullptr;
  std::uint64_t divisor = 0;
  std::optional<decimal::Decimal> realDivisor;  // code 3's, exact
  std::optional<std::uint64_t> minLength;
  std::optional<std::uint64_t> maxLength;
  const Json::Value* pattern = nullptr;
  std::shared_ptr<const re2::RE2> regex;
  std::optional<formats::Format> format;
  const Json::Value* enumMembers = nullptr;
  const EnumIndex* enumIndex = nullptr;  // the members sorted, when many
  std::optional<std::uint64_t> minItems;
  std::optional<std::uint64_t> maxItems;
  bool uniqueItems = false;
  const Json::Value* nested = nullptr;          // the key rule, as a rule set
  const PreparedSet* preparedNested = nullptr;  // the same, prepared

  bool onNumber() const {
    return minimum != nullptr || exclusiveMinimum != nullptr ||
           maximum != nullptr || exclusiveMaximum != nullptr ||
           multipleOf != nullptr || enumMembers != nullptr;
  }
  bool onText() const { return minLength || maxLength || regex != nullptr; }
  bool onElement() const {
    return onNumber() || onText() || format || nested != nullptr;
  }
  bool any() const {
    return onElement() || minItems || maxItems || uniqueItems;
  }
};

bool appliesBounds(RuleType type) {
  switch (type) {
    case RuleType::Int:
    case RuleType::UInt:
    case RuleType::Real:
    case RuleType::IntOrIntArray:
    case RuleType::UIntOrUIntArray:
    case RuleType::IntOrIntString:
      return true;
    default:
      return false;
  }
}

// Code 3 takes any positive number, judged exactly in decimal; the integer
// codes a whole one.
bool appliesMultiple(RuleType type) { return appliesBounds(type); }

bool appliesText(RuleType type) {
  return type == RuleType::String || type == RuleType::StringArray ||
         type == RuleType::StringOrStringArray;
}

bool appliesEnum(RuleType type) {
  return appliesBounds(type) || appliesText(type);
}

bool appliesItems(RuleType type) {
  switch (type) {
    case RuleType::Array:
    case RuleType::StringArray:
    case RuleType::StringOrStringArray:
    case RuleType::IntOrIntArray:
    case RuleType::UIntOrUIntArray:
    case RuleType::ObjectOrObjectArray:
    case RuleType::ObjectArray:
      return true;
    default:
      return false;
  }
}

bool appliesUnique(RuleType type) {
  return type == RuleType::StringArray ||
         type == RuleType::StringOrStringArray ||
         type == RuleType::IntOrIntArray || type == RuleType::UIntOrUIntArray;
}

bool appliesNested(RuleType type) {
  return type == RuleType::Object || type == RuleType::ObjectOrObjectArray ||
         type == RuleType::ObjectArray;
}

// A has_one member a nested walk can read without raising: an array of
// arrays of strings.
bool isGroupList(const Json::Value& groups) {
  if (!groups.isArray()) {
    return false;
  }
  for (const Json::Value& group : groups) {
    if (!group.isArray()) {
      return false;
    }
    for (const Json::Value& name : group) {
      if (!name.isString()) {
        return false;
      }
    }
  }
  return true;
}

// A dependentRequired member a walk can read without raising: an object of
// arrays of strings.
bool isDependencyMap(const Json::Value& dependencies) {
  if (!dependencies.isObject()) {
    return false;
  }
  for (const Json::Value& needed : dependencies) {
    if (!needed.isArray()) {
      return false;
    }
    for (const Json::Value& name : needed) {
      if (!name.isString()) {
        return false;
      }
    }
  }
  return true;
}

// The key-rule members a check reads beyond "type" and "necessary".
enum class Member {
  Other,
  Minimum,
  Maximum,
  ExclusiveMinimum,
  ExclusiveMaximum,
  MultipleOf,
  MinLength,
  MaxLength,
  Pattern,
  Enum,
  MinItems,
  MaxItems,
  UniqueItems,
  Field,
  HasOne,
  AdditionalProperties,
  Format,
  MinProperties,
  MaxProperties,
  DependentRequired,
  AtMostOne,
};

// Whether a name is the literal: its length first, then its bytes, which the
// compiler compares in a few words, this running for every member of every
// key rule.
template <std::size_t N>
bool named(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// A member's name to its Member, by length first: this runs for every member
// of every key rule that has more than a type.
Member memberOf(std::string_view name) {
  switch (name.size()) {
    case 4:
      return named(name, "enum") ? Member::Enum : Member::Other;
    case 5:
      return named(name, "field") ? Member::Field : Member::Other;
    case 6:
      return named(name, "format") ? Member::Format : Member::Other;
    case 7:
      if (named(name, "minimum")) {
        return Member::Minimum;
      }
      if (named(name, "maximum")) {
        return Member::Maximum;
      }
      if (named(name, "pattern")) {
        return Member::Pattern;
      }
      return named(name, "has_one") ? Member::HasOne : Member::Other;
    case 8:
      if (named(name, "minItems")) {
        return Member::MinItems;
      }
      return named(name, "maxItems") ? Member::MaxItems : Member::Other;
    case 9:
      if (named(name, "minLength")) {
        return Member::MinLength;
      }
      return named(name, "maxLength") ? Member::MaxLength : Member::Other;
    case 10:
      return named(name, "multipleOf") ? Member::MultipleOf : Member::Other;
    case 11:
      if (named(name, "uniqueItems")) {
        return Member::UniqueItems;
      }
      return named(name, "at_most_one") ? Member::AtMostOne : Member::Other;
    case 13:
      if (named(name, "minProperties")) {
        return Member::MinProperties;
      }
      return named(name, "maxProperties") ? Member::MaxProperties
                                          : Member::Other;
    case 16:
      if (named(name, "exclusiveMinimum")) {
        return Member::ExclusiveMinimum;
      }
      return named(name, "exclusiveMaximum") ? Member::ExclusiveMaximum
                                             : Member::Other;
    case 17:
      return named(name, "dependentRequired") ? Member::DependentRequired
                                              : Member::Other;
    case 20:
      return named(name, "additionalProperties") ? Member::AdditionalProperties
                                                 : Member::Other;
    default:
      return Member::Other;
  }
}

// The members of a key rule a check reads beyond "type" and "necessary",
// noted in the walk that finds "type", so that their names are read once.
struct RuleMembers {
  static constexpr std::size_t kMost = Json::ArrayIndex{16};
  bool more = false;  // a member besides "type" and "necessary"
  // The members that change the type test itself, or the rule read.
  const Json::Value* necessary = nullptr;
  const Json::Value* message = nullptr;  // the rule's own words
  const Json::Value* ref = nullptr;
  const Json::Value* numeral = nullptr;
  const Json::Value* nullable = nullptr;
  std::size_t count = 0;
  // Only the first `count` are set: a key rule is judged per request, and
  // clearing the rest would cost more than reading them.
  Member names[kMost];
  const Json::Value* values[kMost];
};

// A key rule has a member or two: walking them is cheaper than a map lookup.
// Finds "type" and notes the members that ask more. Anything but an object
// goes to find(), which gives null none and raises for the rest, as
// isMember() and operator[] do.
const Json::Value* objectRuleType(const Json::Value& keyRule,
                                  RuleMembers& members);

const Json::Value* ruleType(const Json::Value& keyRule, RuleMembers& members) {
  if (!keyRule.isObject()) {
    static constexpr char kType[] = "type";
    return keyRule.find(kType, kType + sizeof kType - 1);
  }
  return objectRuleType(keyRule, members);
}

// ruleType() of a key rule known to be an object.
const Json::Value* objectRuleType(const Json::Value& keyRule,
                                  RuleMembers& members) {
  const Json::Value* type = nullptr;
  // Counted down from size(), which spares comparing iterators: this runs
  // for every key of every check.
  auto it = keyRule.begin();
  for (Json::ArrayIndex left = keyRule.size(); left > 0; --left, ++it) {
    const std::string_view name = memberName(it);
    // Tested by length first: most rules have just these two members.
    if (named(name, "type")) {
      type = &*it;
      continue;
    }
    if (named(name, "necessary")) {
      members.necessary = &*it;
      continue;
    }
    members.more = true;
    if (named(name, "ref")) {
      members.ref = &*it;
      continue;
    }
    if (named(name, "numeral")) {
      members.numeral = &*it;
      continue;
    }
    if (named(name, "message")) {
      members.message = &*it;
      continue;
    }
    if (named(name, "nullable")) {
      members.nullable = &*it;
      continue;
    }
    const Member which = memberOf(name);
    // A member no check reads (a description, a typing mistake) is passed
    // over; a rule has at most one of each known member.
    if (which != Member::Other && members.count < RuleMembers::kMost) {
      members.names[members.count] = which;
      members.values[members.count] = &*it;
      ++members.count;
    }
  }
  return type;
}

// A bound's member: a number (JsonCpp's isNumeric() holds for booleans too).
bool isNumberMember(const Json::Value& member) {
  return member.isNumeric() && !member.isBool();
}

// The name of a bound member, and where Constraints keeps it.
const char* boundName(Member bound) {
  switch (bound) {
    case Member::Minimum:
      return "minimum";
    case Member::Maximum:
      return "maximum";
    case Member::ExclusiveMinimum:
      return "exclusiveMinimum";
    default:
      return "exclusiveMaximum";
  }
}

const Json::Value*& boundOf(Constraints& c, Member bound) {
  switch (bound) {
    case Member::Minimum:
      return c.minimum;
    case Member::Maximum:
      return c.maximum;
    case Member::ExclusiveMinimum:
      return c.exclusiveMinimum;
    default:
      return c.exclusiveMaximum;
  }
}

// A name of a has_one group as asString() gives it, without copying a
// string's text.
std::string_view nameOf(const Json::Value& name, std::string& spare) {
  if (name.isString()) {
    return stringOf(name);
  }
  spare = name.asString();
  return spare;
}

using rulevalues::significantDigits;

// A string member that code 15 reads as a number, by its value.
bool isDigitMember(const Json::Value& member) {
  return member.isString() && rulevalues::isDigits(stringOf(member));
}

// The decimal digits of a non-negative whole number, as code 15 compares it
// with a digit-string member; empty for any other value.
std::string wholeDigits(const Json::Value& number) {
  if (number.isUInt64()) {
    return std::to_string(number.asUInt64());
  }
  if (number.isIntegral() && number.asDouble() >= 0) {
    return std::to_string(number.asLargestUInt());
  }
  return "";
}

// An enum's members sorted once: strings by their bytes, numbers by their
// exact value. Building takes m log m comparisons for m members, and each
// lookup log m, where a scan took m.
class EnumIndex {
 public:
  explicit EnumIndex(const Json::Value& members) {
    for (const Json::Value& member : members) {
      if (member.isString()) {
        strings_.push_back(stringOf(member));
        if (isDigitMember(member)) {
          digits_.push_back(significantDigits(stringOf(member)));
        }
      } else if (isNumberMember(member)) {
        numbers_.push_back(&member);
      }
    }
    // By length, then bytes: the order of their values.
    std::sort(digits_.begin(), digits_.end(), lessInValue);
    std::sort(strings_.begin(), strings_.end(),
              [](std::string_view a, std::string_view b) {
                steps::step();
                return compareNames(a, b) < 0;
              });
    std::sort(numbers_.begin(), numbers_.end(),
              [](const Json::Value* a, const Json::Value* b) {
                steps::step();
                return rulevalues::compareNumbers(*a, *b) < 0;
              });
  }

  // A string member of these bytes.
  bool hasText(std::string_view text) const {
    const auto found =
        std::lower_bound(strings_.begin(), strings_.end(), text,
                         [](std::string_view member, std::string_view value) {
                           steps::step();
                           return compareNames(member, value) < 0;
                         });
    return found != strings_.end() && *found == text;
  }

  // A number member of this value.
  bool hasNumber(const Json::Value& number) const {
    return hasOrder([&](const Json::Value& member) {
      return -rulevalues::compareNumbers(number, member);
    });
  }

  // Code 15's digit string: a digit-string or number member of its decimal
  // value.
  bool hasDigits(std::string_view digits) const {
    return hasDigitValue(significantDigits(digits)) ||
           hasOrder([&](const Json::Value& member) {
             return -rulevalues::compareDigits(digits, member);
           });
  }

  // Code 15's number: a number member of its value, or a digit-string
  // member of it.
  bool hasWhole(const Json::Value& number) const {
    if (hasNumber(number)) {
      return true;
    }
    const std::string digits = wholeDigits(number);
    return !digits.empty() && hasDigitValue(digits);
  }

 private:
  // Whether a number member has order 0, `order(member)` telling how the
  // member stands to the value (-1, 0 or 1), exactly as the sort ordered.
  template <class Order>
  bool hasOrder(const Order& order) const {
    const auto found = std::partition_point(numbers_.begin(), numbers_.end(),
                                            [&](const Json::Value* member) {
                                              steps::step();
                                              return order(*member) < 0;
                                            });
    return found != numbers_.end() && order(**found) == 0;
  }

  static bool lessInValue(std::string_view a, std::string_view b) {
    steps::step();
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }

  // A digit-string member whose significant digits are `digits`.
  bool hasDigitValue(std::string_view digits) const {
    const auto found =
        std::lower_bound(digits_.begin(), digits_.end(), digits, lessInValue);
    return found != digits_.end() && *found == digits;
  }

  std::vector<std::string_view> strings_;
  std::vector<std::string_view> digits_;  // code 15's, without leading zeros
  std::vector<const Json::Value*> numbers_;
};

// The names of a rule set's has_one groups, sorted once, as inGroup() below
// reads them: every name of every group that is an array, as asString()
// gives it. Building takes g log g comparisons for g names, and each lookup
// log g, where a scan took g.
class GroupNames {
 public:
  explicit GroupNames(const Json::Value& groups) {
    for (const Json::Value& group : groups) {
      if (!group.isArray()) {
        continue;
      }
      for (const Json::Value& name : group) {
        if (!name.isConvertibleTo(Json::stringValue)) {
          continue;
        }
        if (name.isString()) {
          names_.push_back(stringOf(name));
        } else {
          converted_.push_back(name.asString());
          names_.push_back(converted_.back());
        }
      }
    }
    std::sort(names_.begin(), names_.end(),
              [](std::string_view a, std::string_view b) {
                steps::step();
                return compareNames(a, b) < 0;
              });
  }

  GroupNames(const GroupNames&) = delete;
  GroupNames& operator=(const GroupNames&) = delete;

  bool contains(std::string_view key) const {
    const auto found =
        std::lower_bound(names_.begin(), names_.end(), key,
                         [](std::string_view name, std::string_view value) {
                           steps::step();
                           return compareNames(name, value) < 0;
                         });
    return found != names_.end() && *found == key;
  }

 private:
  std::vector<std::string_view> names_;
  std::deque<std::string> converted_;  // names that are not strings, as text
};

// What one check (or one preparation) builds at most once per member of the
// rule set, keyed by where the member is: the rule set does not change while
// it is used. Each map holds at most one entry per member of the rule set.
struct Memo {
  std::map<const Json::Value*, std::shared_ptr<const re2::RE2>> patterns;
  std::map<const Json::Value*, EnumIndex> enums;
  std::map<const Json::Value*, GroupNames> groups;
  // A key rule with "ref", merged with its definitions: at most one entry
  // per distinct such key rule, however often the walk meets it. Keyed by
  // the rule's text, not its place: a definition that nests itself is met
  // again as a copy inside its own merge, which must find the same entry
  // (each comparison costs at most the smaller rule's size).
  struct Merged {
    refs::Status status = refs::Status::None;
    Json::Value rule;
  };
  std::map<Json::Value, Merged> merged;

  const Merged& merge(const Json::Value& keyRule,
                      const Json::Value* definitions) {
    auto found = merged.find(keyRule);
    if (found == merged.end()) {
      found = merged.emplace(keyRule, Merged()).first;
      found->second.status =
          refs::resolve(keyRule, definitions, found->second.rule);
    }
    return found->second;
  }

  // The compiled pattern of a "pattern" member (null: it does not compile).
  const std::shared_ptr<const re2::RE2>& pattern(const Json::Value& member) {
    auto found = patterns.find(&member);
    if (found == patterns.end()) {
      found =
          patterns
              .emplace(&member, rulevalues::compilePattern(stringOf(member)))
              .first;
    }
    return found->second;
  }

  const EnumIndex& enumIndex(const Json::Value& members) {
    auto found = enums.find(&members);
    if (found == enums.end()) {
      found = enums.emplace(&members, members).first;
    }
    return found->second;
  }

  const GroupNames& groupNames(const Json::Value& hasOne) {
    auto found = groups.find(&hasOne);
    if (found == groups.end()) {
      found =
          groups
              .emplace(std::piecewise_construct, std::forward_as_tuple(&hasOne),
                       std::forward_as_tuple(hasOne))
              .first;
    }
    return found->second;
  }
};

// Reads the constraints of `keyRule` for `type` into `out`. Returns the name
// of the first member of the wrong shape, or null when every member that
// applies can be used.
const char* decodeConstraints(const RuleMembers& members,
                              const Json::Value& keyRule, RuleType type,
                              const Walk& walk, Constraints& out) {
  static constexpr std::uint64_t kMaxLength = kUInt32Max;
  for (std::size_t i = 0; i < members.count; ++i) {
    const Json::Value& member = *members.values[i];
    const Member which = members.names[i];
    switch (which) {
      case Member::Other:
        break;
      case Member::Minimum:
      case Member::Maximum:
      case Member::ExclusiveMinimum:
      case Member::ExclusiveMaximum:
        if (appliesBounds(type)) {
          if (!isNumberMember(member)) {
            return boundName(which);
          }
          boundOf(out, which) = &member;
        }
        break;
      case Member::MultipleOf:
        if (type == RuleType::Real) {
          std::optional<decimal::Decimal> divisor;
          if (isNumberMember(member)) {
            divisor = decimal::fromNumber(member);
          }
          if (!divisor || divisor->negative || divisor->digits.empty()) {
            return "multipleOf";
          }
          out.multipleOf = &member;
          out.realDivisor = std::move(divisor);
        } else if (appliesMultiple(type)) {
          const std::optional<std::uint64_t> divisor =
              rulevalues::wholeCount(member);
          if (!divisor || *divisor == 0) {
            return "multipleOf";
          }
          out.multipleOf = &member;
          out.divisor = *divisor;
        }
        break;
      case Member::MinLength:
      case Member::MaxLength:
        if (appliesText(type)) {
          const bool minimum = which == Member::MinLength;
          const std::optional<std::uint64_t> length =
              rulevalues::wholeCount(member);
          if (!length || *length > kMaxLength) {
            return minimum ? "minLength" : "maxLength";
          }
          (minimum ? out.minLength : out.maxLength) = *length;
        }
        break;
      case Member::Pattern:
        if (appliesText(type)) {
          if (!member.isString()) {
            return "pattern";
          }
          const std::string_view text = stringOf(member);
          if (walk.patterns != nullptr) {
            const auto found = walk.patterns->find(std::string(text));
            if (found != walk.patterns->end()) {
              out.regex = found->second;
            }
          }
          if (out.regex == nullptr) {
            out.regex = walk.memo != nullptr ? walk.memo->pattern(member)
                                             : rulevalues::compilePattern(text);
          }
          if (out.regex == nullptr) {
            return "pattern";
          }
          out.pattern = &member;
        }
        break;
      case Member::Format:
        if (appliesText(type)) {
          if (member.isString()) {
            out.format = formats::formatNamed(stringOf(member));
          }
          if (!out.format) {
            return "format";
          }
        }
        break;
      case Member::Enum:
        if (appliesEnum(type)) {
          if (!member.isArray() || member.empty()) {
            return "enum";
          }
          out.enumMembers = &member;
          if (walk.memo != nullptr && member.size() > kScannedMembers) {
            out.enumIndex = &walk.memo->enumIndex(member);
          }
        }
        break;
      case Member::MinItems:
      case Member::MaxItems:
        if (appliesItems(type)) {
          const bool minimum = which == Member::MinItems;
          const std::optional<std::uint64_t> count =
              rulevalues::wholeCount(member);
          if (!count) {
            return minimum ? "minItems" : "maxItems";
          }
          (minimum ? out.minItems : out.maxItems) = *count;
        }
        break;
      case Member::UniqueItems:
        if (appliesUnique(type)) {
          if (!member.isBool()) {
            return "uniqueItems";
          }
          out.uniqueItems = member.asBool();
        }
        break;
      case Member::Field:
        if (appliesNested(type)) {
          if (!member.isObject() && !member.isNull()) {
            return "field";
          }
          out.nested = &keyRule;
        }
        break;
      case Member::HasOne:
        if (appliesNested(type)) {
          if (!member.isNull() && !isGroupList(member)) {
            return "has_one";
          }
          out.nested = &keyRule;
        }
        break;
      case Member::AdditionalProperties:
        if (appliesNested(type)) {
          if (!member.isBool()) {
            return "additionalProperties";
          }
          out.nested = &keyRule;
        }
        break;
      case Member::MinProperties:
      case Member::MaxProperties:
        if (appliesNested(type)) {
          if (!rulevalues::wholeCount(member)) {
            return which == Member::MinProperties ? "minProperties"
                                                  : "maxProperties";
          }
          out.nested = &keyRule;
        }
        break;
      case Member::DependentRequired:
        if (appliesNested(type)) {
          if (!isDependencyMap(member)) {
            return "dependentRequired";
          }
          out.nested = &keyRule;
        }
        break;
      case Member::AtMostOne:
        if (appliesNested(type)) {
          if (!member.isNull() && !isGroupList(member)) {
            return "at_most_one";
          }
          out.nested = &keyRule;
        }
        break;
    }
  }
  return nullptr;
}

// A prepared rule's bounds decoded once, so that a check compares a number
// with them natively.
DecodedBounds decodeBounds(const Constraints& c) {
  DecodedBounds out;
  const auto decode = [](const Json::Value* bound, rulevalues::Number& to) {
    if (bound != nullptr) {
      to = rulevalues::decodeNumber(*bound);
    }
  };
  decode(c.minimum, out.minimum);
  decode(c.exclusiveMinimum, out.exclusiveMinimum);
  decode(c.maximum, out.maximum);
  decode(c.exclusiveMaximum, out.exclusiveMaximum);
  return out;
}

// The members of an enum as lines list them: strings quoted, at most
// kShownEnumMembers, then "…".
std::string enumText(const Json::Value& members) {
  std::string out;
  Json::ArrayIndex shown = 0;
  for (const Json::Value& member : members) {
    if (shown == kShownEnumMembers) {
      out += ", \xE2\x80\xA6";  // U+2026
      break;
    }
    if (shown++ > 0) {
      out += ", ";
    }
    if (member.isString()) {
      out += '"';
      appendShown(out, stringOf(member), 40);
      out += '"';
    } else if (member.isNumeric() && !member.isBool()) {
      out += rulevalues::numberText(member);
    } else {
      out += "a value of another kind";
    }
  }
  return out;
}

bool isNumber(const Json::Value& value) { return isNumberMember(value); }

// Bounds, in the order minimum, exclusiveMinimum, maximum, exclusiveMaximum.
// `order(bound)` tells how the value stands to a bound: -1, 0 or 1.
template <class Order, class Sink>
bool checkBounds(const Order& order, const KeyPath& key, RuleType type,
                 const Constraints& c, const Sink& sink) {
  using rulevalues::numberText;
  const DecodedBounds& decoded =
      c.decodedBounds != nullptr ? *c.decodedBounds : kNoBounds;
  if (c.minimum != nullptr && order(*c.minimum, decoded.minimum) < 0) {
    return FAIL(
        sink,
        constraintFailure(FailureCode::BelowMinimum, key, type, "below_minimum",
                          param("minimum", *c.minimum)),
        "key [%s] is less than minimum %s", text(key).c_str(),
        numberText(*c.minimum).c_str());
  }
  if (c.exclusiveMinimum != nullptr &&
      order(*c.exclusiveMinimum, decoded.exclusiveMinimum) <= 0) {
    return FAIL(
        sink,
        constraintFailure(FailureCode::BelowMinimum, key, type,
                          "below_minimum.exclusive",
                          param("exclusiveMinimum", *c.exclusiveMinimum)),
        "key [%s] is not greater than exclusiveMinimum %s", text(key).c_str(),
        numberText(*c.exclusiveMinimum).c_str());
  }
  if (c.maximum != nullptr && order(*c.maximum, decoded.maximum) > 0) {
    return FAIL(
        sink,
        constraintFailure(FailureCode::AboveMaximum, key, type, "above_maximum",
                          param("maximum", *c.maximum)),
        "key [%s] is greater than maximum %s", text(key).c_str(),
        numberText(*c.maximum).c_str());
  }
  if (c.exclusiveMaximum != nullptr &&
      order(*c.exclusiveMaximum, decoded.exclusiveMaximum) >= 0) {
    return FAIL(
        sink,
        constraintFailure(FailureCode::AboveMaximum, key, type,
                          "above_maximum.exclusive",
                          param("exclusiveMaximum", *c.exclusiveMaximum)),
        "key [%s] is not less than exclusiveMaximum %s", text(key).c_str(),
        numberText(*c.exclusiveMaximum).c_str());
  }
  return true;
}

template <class Sink>
bool notInEnum(const KeyPath& key, RuleType type, const Constraints& c,
               const Sink& sink) {
  return FAIL(sink,
              constraintFailure(FailureCode::NotInEnum, key, type,
                                "not_in_enum", param("enum", *c.enumMembers)),
              "key [%s] is not in enum [%s]", text(key).c_str(),
              enumText(*c.enumMembers).c_str());
}

template <class Sink>
bool notMultiple(const KeyPath& key, RuleType type, const Constraints& c,
                 const Sink& sink) {
  return FAIL(
      sink,
      constraintFailure(FailureCode::NotMultiple, key, type, "not_multiple",
                        param("multipleOf", *c.multipleOf)),
      "key [%s] is not a multiple of %s", text(key).c_str(),
      rulevalues::numberText(*c.multipleOf).c_str());
}

// Whether the value is in the rule's enum (or there is none): `indexed`
// looks it up in the members sorted once (log m comparisons), or `matches`
// tells whether one member is the value, for a scan of at most
// kScannedMembers members.
template <class Matches, class Indexed>
bool inEnum(const Constraints& c, const Matches& matches,
            const Indexed& indexed) {
  if (c.enumMembers == nullptr) {
    return true;
  }
  if (c.enumIndex != nullptr) {
    return indexed(*c.enumIndex);
  }
  for (const Json::Value& member : *c.enumMembers) {
    steps::step();
    if (matches(member)) {
      return true;
    }
  }
  return false;
}

// A value's order, then: the bounds, then multipleOf. `order(bound)` tells
// how the value stands to a bound; `multiple()` whether it is a multiple of
// the rule's divisor.
template <class Order, class Multiple, class Sink>
bool checkRange(const Order& order, const Multiple& multiple,
                const KeyPath& key, RuleType type, const Constraints& c,
                const Sink& sink) {
  if (!checkBounds(order, key, type, c, sink)) {
    return false;
  }
  if (c.multipleOf != nullptr && !multiple()) {
    return notMultiple(key, type, c, sink);
  }
  return true;
}

// A number: enum, bounds, multipleOf. A prepared rule's bounds are compared
// with the number decoded once (`decoded`), a raw rule's with the number as
// JsonCpp holds it, as are the enum and multipleOf.
template <class Sink>
bool checkNumber(const Json::Value& number, const rulevalues::Number& decoded,
                 const KeyPath& key, RuleType type, const Constraints& c,
                 const Sink& sink) {
  if (!inEnum(
          c,
          [&](const Json::Value& member) {
            if (type == RuleType::IntOrIntString && isDigitMember(member)) {
              return rulevalues::compareDigits(stringOf(member), number) == 0;
            }
            return isNumber(member) &&
                   rulevalues::compareNumbers(number, member) == 0;
          },
          [&](const EnumIndex& index) {
            return type == RuleType::IntOrIntString ? index.hasWhole(number)
                                                    : index.hasNumber(number);
          })) {
    return notInEnum(key, type, c, sink);
  }
  return checkRange(
      [&](const Json::Value& bound, const rulevalues::Number& decodedBound) {
        return c.decodedBounds != nullptr
                   ? rulevalues::compareNumbers(decoded, decodedBound)
                   : rulevalues::compareNumbers(number, bound);
      },
      [&] {
        if (c.realDivisor) {
          const std::optional<decimal::Decimal> value =
              decimal::fromNumber(number);
          return value && decimal::isMultiple(*value, *c.realDivisor);
        }
        return !number.isIntegral() ||
               rulevalues::isMultiple(number, c.divisor);
      },
      key, type, c, sink);
}

// How a decimal stands to a bound the rule set gives as a number: exactly,
// the bound at its shortest round-trip form. A bound no decimal writes (an
// infinity built in C++) is beyond every value.
int orderTo(const decimal::Decimal& value, const Json::Value& bound) {
  const std::optional<decimal::Decimal> exact = decimal::fromNumber(bound);
  if (!exact) {
    return bound.asDouble() > 0 ? -1 : 1;
  }
  return decimal::compare(value, *exact);
}

// Code 3's numeral string, by its exact decimal value: enum (the number
// members, each by its value: a scan of m members), bounds, multipleOf.
template <class Sink>
bool checkNumeral(std::string_view numeral, const KeyPath& key, RuleType type,
                  const Constraints& c, const Sink& sink) {
  const std::optional<decimal::Decimal> value = decimal::parseNumeral(numeral);
  if (!value) {
    return true;  // the type test refused it already
  }
  if (c.enumMembers != nullptr) {
    bool found = false;
    for (const Json::Value& member : *c.enumMembers) {
      steps::step();
      if (isNumber(member) && orderTo(*value, member) == 0) {
        found = true;
        break;
      }
    }
    if (!found) {
      return notInEnum(key, type, c, sink);
    }
  }
  return checkRange(
      [&](const Json::Value& bound, const rulevalues::Number& /*decoded*/) {
        return orderTo(*value, bound);
      },
      [&] {
        return !c.realDivisor || decimal::isMultiple(*value, *c.realDivisor);
      },
      key, type, c, sink);
}

// Code 15's digit string, by its exact decimal value: enum (a digit-string
// member or a number, each by its value), bounds, multipleOf.
template <class Sink>
bool checkDigits(std::string_view digits, const KeyPath& key, RuleType type,
                 const Constraints& c, const Sink& sink) {
  if (!inEnum(
          c,
          [&](const Json::Value& member) {
            return (isDigitMember(member) &&
                    significantDigits(stringOf(member)) ==
                        significantDigits(digits)) ||
                   (isNumber(member) &&
                    rulevalues::compareDigits(digits, member) == 0);
          },
          [&](const EnumIndex& index) { return index.hasDigits(digits); })) {
    return notInEnum(key, type, c, sink);
  }
  return checkRange(
      [&](const Json::Value& bound, const rulevalues::Number& /*decoded*/) {
        return rulevalues::compareDigits(digits, bound);
      },
      [&] { return rulevalues::digitsMultiple(digits, c.divisor); }, key, type,
      c, sink);
}

template <class Sink>
bool checkLength(std::string_view text_, const KeyPath& key, RuleType type,
                 const Constraints& c, const Sink& sink);

// A format's form of wrong_format: the words differ by format.
const char* formatForm(formats::Format format) {
  switch (format) {
    case formats::Format::Date:
      return "wrong_format.date";
    case formats::Format::Time:
      return "wrong_format.time";
    case formats::Format::DateTime:
      return "wrong_format.date-time";
    case formats::Format::Email:
      return "wrong_format.email";
    case formats::Format::Uuid:
      return "wrong_format.uuid";
    case formats::Format::Uri:
      return "wrong_format.uri";
    case formats::Format::Ipv4:
      return "wrong_format.ipv4";
    case formats::Format::Ipv6:
      return "wrong_format.ipv6";
    case formats::Format::Hostname:
      break;
  }
  return "wrong_format.hostname";
}

// A string: enum, then its UTF-8, length and pattern, then its format.
template <class Sink>
bool checkText(std::string_view text_, const KeyPath& key, RuleType type,
               const Constraints& c, const Sink& sink) {
  if (!inEnum(
          c,
          [&](const Json::Value& member) {
            return member.isString() && stringOf(member) == text_;
          },
          [&](const EnumIndex& index) { return index.hasText(text_); })) {
    return notInEnum(key, type, c, sink);
  }
  if (c.onText() && !checkLength(text_, key, type, c, sink)) {
    return false;
  }
  if (c.format && !formats::matches(*c.format, text_)) {
    return FAIL(sink,
                constraintFailure(
                    FailureCode::WrongFormat, key, type, formatForm(*c.format),
                    param("format", formats::formatName(*c.format))),
                "key [%s] is not format %s", text(key).c_str(),
                formats::formatName(*c.format));
  }
  return true;
}

// A string's UTF-8, length and pattern.
template <class Sink>
bool checkLength(std::string_view text_, const KeyPath& key, RuleType type,
                 const Constraints& c, const Sink& sink) {
  const std::optional<std::uint64_t> length = rulevalues::codePoints(text_);
  if (!length) {
    return FAIL(
        sink,
        constraintFailure(FailureCode::InvalidUtf8, key, type, "invalid_utf8"),
        "key [%s] is not valid UTF-8", text(key).c_str());
  }
  if (c.minLength && *length < *c.minLength) {
    return FAIL(sink,
                constraintFailure(FailureCode::TooShort, key, type, "too_short",
                                  param("minLength", countValue(*c.minLength))),
                "key [%s] is shorter than minLength %s", text(key).c_str(),
                std::to_string(*c.minLength).c_str());
  }
  if (c.maxLength && *length > *c.maxLength) {
    return FAIL(sink,
                constraintFailure(FailureCode::TooLong, key, type, "too_long",
                                  param("maxLength", countValue(*c.maxLength))),
                "key [%s] is longer than maxLength %s", text(key).c_str(),
                std::to_string(*c.maxLength).c_str());
  }
  if (c.regex != nullptr && !rulevalues::searches(*c.regex, text_)) {
    std::string pattern;
    appendShown(pattern, stringOf(*c.pattern));
    return FAIL(sink,
                constraintFailure(FailureCode::NoMatch, key, type, "no_match",
                                  param("pattern", *c.pattern)),
                "key [%s] does not match pattern %s", text(key).c_str(),
                pattern.c_str());
  }
  return true;
}

template <class V, class Sink>
bool checkNested(const V& object, const KeyPath& key, const Constraints& c,
                 const Sink& sink, const Walk& walk);

// One value (the whole one, or an element) that has passed its type test.
template <class V, class Sink>
bool checkOne(const V& value, const KeyPath& key, RuleType type,
              const Constraints& c, const Sink& sink, const Walk& walk) {
  switch (value.type()) {
    case Json::stringValue:
      if (type == RuleType::IntOrIntString) {
        return checkDigits(stringOf(value), key, type, c, sink);
      }
      if (appliesText(type)) {
        return checkText(stringOf(value), key, type, c, sink);
      }
      if (type == RuleType::Real) {  // a numeral, which the type test took
        return !c.onNumber() ||
               checkNumeral(stringOf(value), key, type, c, sink);
      }
      return true;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      if (!c.onNumber()) {
        return true;
      }
      if constexpr (kIsJson<V>) {
        return checkNumber(value,
                           c.decodedBounds != nullptr
                               ? rulevalues::decodeNumber(value)
                               : rulevalues::Number(),
                           key, type, c, sink);
      } else {
        return checkNumber(value.number(), value.decoded(), key, type, c, sink);
      }
    case Json::objectValue:
      return c.nested == nullptr || checkNested(value, key, c, sink, walk);
    default:
      return true;
  }
}

// The first repeat among `sorted`, values sorted with their indices (by
// value, then index): in each run of equal values the first is the earliest
// element, and the second is the repeat. Which is the lowest such index,
// and the element it repeats; one pass.
template <class Entry>
void firstRepeat(
    const std::vector<Entry>& sorted,
    std::optional<std::pair<Json::ArrayIndex, Json::ArrayIndex>>& first) {
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const bool repeats = sorted[i].first == sorted[i - 1].first;
    const bool second = i < 2 || sorted[i - 1].first != sorted[i - 2].first;
    if (repeats && second && (!first || sorted[i].second < first->first)) {
      first.emplace(sorted[i].second, sorted[i - 1].second);
    }
  }
}

// uniqueItems: the elements of codes 8 to 11 are strings or integers; two
// are equal when their bytes or their values are. The first element equal
// to an earlier one fails, named with the earliest it repeats. Found by
// sorting, not hashing: n log n comparisons for n elements whatever the
// client sends (a string comparison costs at most the shorter's bytes).
template <class V, class Sink>
bool checkUnique(const V& array, const KeyPath& key, RuleType type,
                 const Sink& sink) {
  // The thread's room, kept between checks so that an array costs no
  // allocation; the call makes no other (an element is a string or an
  // integer), and a thread gives back what a large array took.
  struct Room {
    std::vector<std::pair<std::string_view, Json::ArrayIndex>> strings;
    std::vector<std::pair<Json::LargestInt, Json::ArrayIndex>> numbers;
  };
  thread_local Room room;
  constexpr std::size_t kKeptRoom = std::size_t{1} << 16;
  struct Release {
    Room& room;
    ~Release() {
      room.strings.clear();
      room.numbers.clear();
      if (room.strings.capacity() > kKeptRoom) {
        room.strings.shrink_to_fit();
      }
      if (room.numbers.capacity() > kKeptRoom) {
        room.numbers.shrink_to_fit();
      }
    }
  } const release{room};
  auto& strings = room.strings;
  auto& numbers = room.numbers;
  for (auto it = array.begin(), end = array.end(); it != end; ++it) {
    if (it->isString()) {
      strings.emplace_back(stringOf(*it), it.index());
    } else if (it->isIntegral()) {
      numbers.emplace_back(it->asLargestInt(), it.index());
    }
  }
  std::sort(strings.begin(), strings.end(), [](const auto& a, const auto& b) {
    steps::step();
    const int order = compareNames(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) {
    steps::step();
    return a < b;
  });
  std::optional<std::pair<Json::ArrayIndex, Json::ArrayIndex>> repeat;
  firstRepeat(strings, repeat);
  firstRepeat(numbers, repeat);
  if (!repeat) {
    return true;
  }
  // Plain variables: the log macro's lambdas may not capture a structured
  // binding in C++17.
  const Json::ArrayIndex index = repeat->first;
  const Json::ArrayIndex earlier = repeat->second;
  auto failure = [&] {
    Json::Value params(Json::objectValue);
    params[Json::StaticString("index")] = countValue(index);
    params[Json::StaticString("repeats")] = countValue(earlier);
    Failure out = constraintFailure(FailureCode::DuplicateItem, key, type,
                                    "duplicate_item", std::move(params));
    out.hasIndex = true;
    out.index = index;
    return out;
  };
  return FAIL(sink, failure(), "key [%s] item %zd repeats item %zd",
              text(key).c_str(), printable(index), printable(earlier));
}

// Whether the value stands as an array for its code: always for 6, 8 and
// 13, when it is one for the codes that take a single value or a list.
template <class V>
bool isArrayForm(RuleType type, const V& value) {
  return appliesItems(type) && value.isArray();
}

// The constraints of a key whose value passed its type test, in order: for
// one value enum, bounds, multipleOf, length, pattern and a nested rule set;
// for an array the item counts, then each element with all of those, then
// uniqueness.
template <class V, class Sink>
bool checkConstraints(const V& value, const KeyPath& key, RuleType type,
                      const Constraints& c, const Sink& sink,
                      const Walk& walk) {
  if (!isArrayForm(type, value)) {
    return checkOne(value, key, type, c, sink, walk);
  }
  const Json::ArrayIndex size = value.size();
  bool ok = true;
  if (c.minItems && size < *c.minItems) {
    ok = FAIL(
        sink,
        constraintFailure(FailureCode::TooFewItems, key, type, "too_few_items",
                          param("minItems", countValue(*c.minItems))),
        "key [%s] has fewer items than minItems %s", text(key).c_str(),
        std::to_string(*c.minItems).c_str());
    if (!sink.allKeys()) {
      return false;
    }
  }
  if (c.maxItems && size > *c.maxItems) {
    ok = FAIL(sink,
              constraintFailure(FailureCode::TooManyItems, key, type,
                                "too_many_items",
                                param("maxItems", countValue(*c.maxItems))),
              "key [%s] has more items than maxItems %s", text(key).c_str(),
              std::to_string(*c.maxItems).c_str());
    if (!sink.allKeys()) {
      return false;
    }
  }
  if (type != RuleType::Array && c.onElement()) {
    // Every element passed the type test, which reads a gap as null and
    // refuses it: the array has none, so the n-th element stored is at n.
    // With allKeys every element is judged: the first kShownElements that
    // fail with their records, the others muted and counted.
    KeyPath element;
    element.parent = &key;
    element.isIndex = true;
    std::size_t failing = 0;
    std::size_t more = 0;
    auto it = value.begin();
    for (Json::ArrayIndex index = 0; index < size; ++index, ++it) {
      element.index = index;
      if (failing < kShownElements) {
        if (!checkOne(*it, element, type, c, sink, walk)) {
          if (!sink.allKeys()) {
            return false;
          }
          ++failing;
        }
      } else {
        const Muted<Sink> muted(sink);
        more += checkOne(*it, element, type, c, sink, walk) ? 0 : 1;
      }
    }
    if (more != 0) {
      countElements(key, more, sink);
    }
    ok = ok && failing == 0;
  }
  if (c.uniqueItems && (ok || sink.allKeys())) {
    ok = checkUnique(value, key, type, sink) && ok;
  }
  return ok;
}

// A key rule as judgeKey reads it, straight from its JSON: an object's
// members are found in one walk when it is made (a "ref" among them swaps
// the rule for its merge with the definitions, made once per check in the
// walk's memo, and walks that instead); anything else is read as operator[]
// and find() read it, raising where they raise.
class RawRule {
 public:
  RawRule(const Json::Value& rule, const Walk& walk)
      : rule_(&rule), object_(rule.isObject()) {
    if (!object_) {
      return;
    }
    type_ = objectRuleType(rule, members_);
    if (members_.ref != nullptr && walk.memo != nullptr) {
      merge(walk);
    }
  }

  // Why the rule's "ref" cannot be used, or None (no ref, or merged).
  refs::Status badRef() const { return badRef_; }

  bool necessary() const {
    if (!object_) {
      // What operator[] gives: null for null, a raise for the rest.
      return (*rule_)["necessary"].asBool();
    }
    return members_.necessary != nullptr && members_.necessary->asBool();
  }

  // False when there is no "type"; else `code` read and `type` decoded.
  bool findType(int& code, std::optional<RuleType>& type) const {
    if (!object_) {
      type_ = ruleType(*rule_, members_);
    }
    if (type_ == nullptr) {
      return false;
    }
    code = type_->asInt();
    type = toRuleType(code);
    return true;
  }

  const Json::Value* nullable() const { return members_.nullable; }
  const Json::Value* numeral() const { return members_.numeral; }
  // Whether the rule may say anything of its failures' words: a message,
  // or a member that may be a bound.
  bool hasWords() const {
    return members_.message != nullptr || members_.count != 0 ||
           members_.numeral != nullptr;
  }

  // What the rule says of its failures' words: read only for a report's
  // failures, so it costs nothing until one is made.
  RuleWords words() const {
    RuleWords out;
    out.message = members_.message;
    out.numeral = members_.numeral != nullptr && members_.numeral->isBool() &&
                  members_.numeral->asBool();
    for (std::size_t i = 0; i < members_.count; ++i) {
      switch (members_.names[i]) {
        case Member::Minimum:
          out.minimum = members_.values[i];
          break;
        case Member::Maximum:
          out.maximum = members_.values[i];
          break;
        case Member::ExclusiveMinimum:
          out.exclusiveMinimum = members_.values[i];
          break;
        case Member::ExclusiveMaximum:
          out.exclusiveMaximum = members_.values[i];
          break;
        default:
          break;
      }
    }
    return out;
  }

  // Whether "nullable" or "numeral" changes the type test.
  bool modifiesType() const {
    return members_.nullable != nullptr || members_.numeral != nullptr;
  }

  bool asksMore() const { return members_.count != 0; }

  // The constraints for `type`, in `storage`; the name of a member of the
  // wrong shape, or null.
  const char* constraints(RuleType type, const Walk& walk, Constraints& storage,
                          const Constraints*& out) const {
    out = &storage;
    return decodeConstraints(members_, *rule_, type, walk, storage);
  }

  // Calls use(bad, constraints) with the rule's constraints decoded here.
  template <class Use>
  bool withConstraints(RuleType type, const Walk& walk, const Use& use) const {
    Constraints storage;
    const char* bad = decodeConstraints(members_, *rule_, type, walk, storage);
    return use(bad, storage);
  }

 private:
  void merge(const Walk& walk) {
    const Memo::Merged& merged = walk.memo->merge(*rule_, walk.definitions);
    if (merged.status != refs::Status::Merged) {
      badRef_ = merged.status;
      return;
    }
    rule_ = &merged.rule;
    members_ = RuleMembers();
    type_ = objectRuleType(*rule_, members_);
  }

  const Json::Value* rule_;
  bool object_;
  refs::Status badRef_ = refs::Status::None;
  mutable const Json::Value* type_ = nullptr;
  mutable RuleMembers members_;
};

// The members beyond "type" and "necessary" of a key that passed its type
// test: a member of the wrong shape is the rule set's fault; else they are
// judged on one more fetch of the value.
// A key rule's member of the wrong shape, or a "ref" that names nothing
// usable (`why`, null for the plain words): the rule set's fault.
template <class Sink>
bool refuseMember(const KeyPath& key, const char* member, const char* form,
                  const Sink& sink) {
  return FAIL(sink, ruleFailure(&key, form, param("member", member)),
              "key [%s] has a bad %s rule", text(key).c_str(), member);
}

// The form of a "ref" that cannot be used.
const char* refForm(refs::Status status) {
  switch (status) {
    case refs::Status::NotAString:
      return "bad_rule.ref.name";
    case refs::Status::NotARule:
      return "bad_rule.ref.not_a_rule";
    case refs::Status::Cycle:
      return "bad_rule.ref.cycle";
    default:
      return "bad_rule.ref";
  }
}

template <class Fetch, class Sink, class Rule>
bool judgeConstraints(const Fetch& fetch, const KeyPath& key, RuleType type,
                      const Rule& rule, const Sink& sink, const Walk& walk) {
  return rule.withConstraints(
      type, walk, [&](const char* bad, const Constraints& c) {
        if (bad != nullptr) {
          return refuseMember(key, bad, "bad_rule", sink);
        }
        if (!c.any()) {
          return true;
        }
        const auto& value = fetch();
        return checkConstraints(value, key, type, c, sink, walk);
      });
}

// Code 3 with "numeral": a number, or a string that is a JSON number.
template <class Fetch, class Sink>
bool checkNumeralValue(const Fetch& fetch, const KeyPath& key,
                       const Sink& sink) {
  constexpr RuleType type = RuleType::Real;
  if (fetch().isDouble()) {
    return true;
  }
  if (!fetch().isString()) {
    return mismatch(fetch, key, type, sink);
  }
  if (!decimal::parseNumeral(stringOf(fetch()))) {
    return FAIL(
        sink,
        valueFailure(FailureCode::NotANumber, key, type, Json::stringValue),
        "key [%s] is not a numeral", text(key).c_str());
  }
  return true;
}

// The type test of a rule with "nullable" or "numeral": a null that the rule
// allows passes the whole rule (`passed`); a numeral rule takes a number
// or a numeral string. False when the key fails.
template <class Fetch, class Sink, class Rule>
bool checkModifiedValue(const Fetch& fetch, const KeyPath& key, RuleType type,
                        const Rule& rule, const Sink& sink, bool& passed) {
  if (const Json::Value* nullable = rule.nullable()) {
    if (!nullable->isBool()) {
      return refuseMember(key, "nullable", "bad_rule", sink);
    }
    if (nullable->asBool() && fetch().isNull()) {
      passed = true;
      return true;
    }
  }
  const Json::Value* numeral = rule.numeral();
  if (type != RuleType::Real || numeral == nullptr) {
    return checkValue(fetch, key, type, sink);
  }
  if (!numeral->isBool()) {
    return refuseMember(key, "numeral", "bad_rule", sink);
  }
  return numeral->asBool() ? checkNumeralValue(fetch, key, sink)
                           : checkValue(fetch, key, type, sink);
}

template <class Fetch, class Sink, class Rule>
bool judgeKeyAs(bool present, const Fetch& fetch, const KeyPath& key,
                const Rule& rule, const Sink& sink, const Walk& walk);

// Judges one key, given whether the source has it, against its key rule,
// read raw (RawRule) or prepared (PreparedKey). A report's records of the
// key read what its rule says of their words.
template <class Fetch, class Sink, class Rule>
bool judgeKey(bool present, const Fetch& fetch, const KeyPath& key,
              const Rule& rule, const Sink& sink, const Walk& walk) {
  if constexpr (Sink::kRecords) {
    // Most keys say nothing of their words, and nothing outside them does:
    // those need no scope.
    if (!rule.hasWords() && !sink.judgingAny()) {
      return judgeKeyAs(present, fetch, key, rule, sink, walk);
    }
    RuleRef ref;
    ref.rule = &rule;
    ref.words = [](const void* judged) {
      return static_cast<const Rule*>(judged)->words();
    };
    const Judging<Sink> judging(sink, ref);
    return judgeKeyAs(present, fetch, key, rule, sink, walk);
  } else {
    return judgeKeyAs(present, fetch, key, rule, sink, walk);
  }
}

template <class Fetch, class Sink, class Rule>
bool judgeKeyAs(bool present, const Fetch& fetch, const KeyPath& key,
                const Rule& rule, const Sink& sink, const Walk& walk) {
  if (const refs::Status bad = rule.badRef(); bad != refs::Status::None) {
    return refuseMember(key, "ref", refForm(bad), sink);
  }
  if (!present) {
    if (rule.necessary()) {
      return FAIL(sink, keyFailure(FailureCode::MissingKey, key),
                  "key[%s] is necessary.", text(key).c_str());
    }
    return true;
  }
  int code = 0;
  std::optional<RuleType> type;
  if (!rule.findType(code, type)) {
    return FAIL(sink, keyFailure(FailureCode::NoType, key),
                "%s You need give me the type.", text(key).c_str());
  }
  if (!type) {
    return FAIL(sink, keyFailure(FailureCode::UnknownType, key, code),
                "Unknown type %d", code);
  }
  if (rule.modifiesType()) {
    bool passed = false;
    if (!checkModifiedValue(fetch, key, *type, rule, sink, passed)) {
      return false;
    }
    if (passed) {
      return true;
    }
  } else if (!checkValue(fetch, key, *type, sink)) {
    return false;
  }
  return !rule.asksMore() ||
         judgeConstraints(fetch, key, *type, rule, sink, walk);
}

// ---------------------------------------------------------------------------
// Rule sets as the walk reads them: raw, or prepared once.

// A rule set's members, found in one walk over its members, each name
// tested by its length first. Anything but an object answers as operator[]
// does: null for null, a raise for the rest.
struct RuleSetMembers {
  explicit RuleSetMembers(const Json::Value& ruleSet) {
    if (!ruleSet.isObject()) {
      field = &ruleSet["field"];
      hasOne = &ruleSet["has_one"];
      return;
    }
    auto it = ruleSet.begin();
    for (Json::ArrayIndex left = ruleSet.size(); left > 0; --left, ++it) {
      const std::string_view name = memberName(it);
      switch (name.size()) {
        case 5:
          if (named(name, "field")) {
            field = &*it;
          }
          break;
        case 7:
          if (named(name, "has_one")) {
            hasOne = &*it;
          }
          break;
        case 11:
          if (named(name, "at_most_one")) {
            atMostOne = &*it;
          } else if (named(name, "definitions")) {
            definitions = &*it;
          }
          break;
        case 13:
          if (named(name, "maxProperties")) {
            maxProperties = &*it;
          } else if (named(name, "minProperties")) {
            minProperties = &*it;
          }
          break;
        case 17:
          if (named(name, "dependentRequired")) {
            dependentRequired = &*it;
          }
          break;
        case 20:
          if (named(name, "additionalProperties")) {
            closed = &*it;
          }
          break;
        default:
          break;
      }
    }
  }

  // Whether the rule set judges the parameters as a whole beyond has_one.
  bool judgesItself() const {
    return minProperties != nullptr || maxProperties != nullptr ||
           dependentRequired != nullptr || atMostOne != nullptr;
  }

  const Json::Value* field = &Json::Value::nullSingleton();
  const Json::Value* hasOne = &Json::Value::nullSingleton();
  const Json::Value* closed = nullptr;
  const Json::Value* atMostOne = nullptr;
  const Json::Value* definitions = nullptr;
  const Json::Value* dependentRequired = nullptr;
  const Json::Value* maxProperties = nullptr;
  const Json::Value* minProperties = nullptr;
};

// Whether a has_one group names `key`: a scan of every name, for a walk
// that keeps nothing (a key rule judged alone).
bool inGroup(std::string_view key, const Json::Value& groups) {
  for (const Json::Value& group : groups) {
    if (!group.isArray()) {
      continue;
    }
    for (const Json::Value& name : group) {
      steps::step();
      std::string spare;
      if (name.isConvertibleTo(Json::stringValue) &&
          nameOf(name, spare) == key) {
        return true;
      }
    }
  }
  return false;
}

// A rule set read from its JSON at each check.
// Its members are looked up when the walk first asks, not when it is made:
// a check of a null request reads nothing of the rule set.
class RawSet {
 public:
  explicit RawSet(const Json::Value& json) : json_(json) {}

  const Json::Value& ruleSet() const { return json_; }
  const Json::Value& fields() const { return *members().field; }
  const Json::Value& groups() const { return *members().hasOne; }
  const Json::Value* closed() const { return members().closed; }
  const RuleSetMembers& own() const { return members(); }

  // Whether a has_one group names `key`: the groups' names sorted once per
  // check, or scanned by a walk that keeps nothing.
  bool inGroups(std::string_view key, const Walk& walk) const {
    if (walk.memo == nullptr) {
      return inGroup(key, groups());
    }
    return walk.memo->groupNames(groups()).contains(key);
  }

 private:
  const RuleSetMembers& members() const {
    if (!members_) {
      members_.emplace(json_);
    }
    return *members_;
  }

  const Json::Value& json_;
  mutable std::optional<RuleSetMembers> members_;
};

// A key rule decoded once: what RawRule reads, read ahead.
struct PreparedKey {
  std::string name;
  refs::Status ref = refs::Status::None;  // why its "ref" cannot be used
  bool isNecessary = false;
  bool hasType = false;
  int code = 0;
  std::optional<RuleType> type;
  const Json::Value* nullableMember = nullptr;
  const Json::Value* numeralMember = nullptr;
  bool modifies = false;
  RuleWords wordsOf;  // what a report's failures read of the rule
  bool saysWords = false;
  bool more = false;
  const char* bad = nullptr;  // a member of the wrong shape
  Constraints decoded;
  DecodedBounds bounds;  // decoded.decodedBounds, once the keys stay put

  refs::Status badRef() const { return ref; }
  const Json::Value* nullable() const { return nullableMember; }
  const Json::Value* numeral() const { return numeralMember; }
  bool modifiesType() const { return modifies; }
  const RuleWords& words() const { return wordsOf; }
  bool hasWords() const { return saysWords; }
  bool necessary() const { return isNecessary; }
  bool findType(int& codeOut, std::optional<RuleType>& typeOut) const {
    codeOut = code;
    typeOut = type;
    return hasType;
  }
  bool asksMore() const { return more; }
  // Calls use(bad, constraints) with the constraints decoded once.
  template <class Use>
  bool withConstraints(RuleType /*type*/, const Walk& /*walk*/,
                       const Use& use) const {
    return use(bad, decoded);
  }
};

// A rule set decoded once, its keys in the order of "field". The nested
// sets its keys point to belong to the prepared rule set, which makes one
// per nested rule set however many keys refer to it.
struct PreparedSet {
  const Json::Value* source = nullptr;  // the rule set as read
  RuleSetMembers members{Json::Value::nullSingleton()};
  std::vector<PreparedKey> keys;
  std::unique_ptr<const GroupNames> groupNames;  // sorted once
  // The keys by name, for a text's members met in the text's order: an
  // open-addressed table of key indices plus one (0: empty), at most half
  // full. A probe costs what the rule set's own clusters cost, whatever
  // names the client sends.
  std::vector<std::uint32_t> table;
  // Per key, whether its judgement fails when the key is absent (necessary,
  // or a "ref" that cannot be used), 64 keys a word.
  std::vector<std::uint64_t> failsAbsent;
  // Per has_one group, its names' key indices, when every name is a key
  // (a string): what a walk that found the keys answers without a lookup.
  struct GroupKeys {
    bool indexed = false;
    std::vector<std::uint32_t> keys;
  };
  std::vector<GroupKeys> groupKeys;

  // Names are short: a loop beats a call to memcmp.
  static bool sameBytes(const char* a, const char* b, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }

  static std::size_t hashOf(std::string_view name) {
    if (name.empty()) {
      return 0;
    }
    // The length and three bytes, spread by one multiplication whose high
    // half mixes every bit of them.
    const std::uint64_t first = static_cast<unsigned char>(name.front());
    const std::uint64_t last = static_cast<unsigned char>(name.back());
    const std::uint64_t middle =
        static_cast<unsigned char>(name[name.size() / 2]);
    const std::uint64_t mixed =
        (name.size() | first << 16 | last << 24 | middle << 32) *
        0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> 40);
  }

  // The index of the key named `name`, or npos.
  std::size_t indexOf(std::string_view name) const {
    if (table.empty()) {
      return std::string_view::npos;
    }
    const std::size_t mask = table.size() - 1;
    for (std::size_t at = hashOf(name) & mask;; at = (at + 1) & mask) {
      const std::uint32_t entry = table[at];
      if (entry == 0) {
        return std::string_view::npos;
      }
      const std::string& key = keys[entry - 1].name;
      if (key.size() == name.size() &&
          sameBytes(key.data(), name.data(), name.size())) {
        return entry - 1;
      }
    }
  }

  // Builds the table and the masks once the keys are decoded.
  void index() {
    std::size_t size = 4;
    while (size < 2 * keys.size()) {
      size *= 2;
    }
    table.assign(size, 0);
    failsAbsent.assign((keys.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::size_t at = hashOf(keys[i].name) & (size - 1);
      while (table[at] != 0) {
        at = (at + 1) & (size - 1);
      }
      table[at] = static_cast<std::uint32_t>(i + 1);
      if (keys[i].isNecessary || keys[i].ref != refs::Status::None) {
        failsAbsent[i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
    const Json::Value& groups = *members.hasOne;
    if (!groups.isArray()) {
      return;
    }
    groupKeys.resize(groups.size());
    for (Json::ArrayIndex g = 0; g < groups.size(); ++g) {
      const Json::Value& group = groups[g];
      GroupKeys& out = groupKeys[g];
      out.indexed = group.isArray();
      for (Json::ArrayIndex n = 0; out.indexed && n < group.size(); ++n) {
        const std::size_t at = group[n].isString() ? indexOf(stringOf(group[n]))
                                                   : std::string_view::npos;
        out.indexed = at != std::string_view::npos;
        out.keys.push_back(static_cast<std::uint32_t>(at));
      }
    }
  }

  const Json::Value& ruleSet() const { return *source; }
  const Json::Value& fields() const { return *members.field; }
  const Json::Value& groups() const { return *members.hasOne; }
  const Json::Value* closed() const { return members.closed; }
  const RuleSetMembers& own() const { return members; }
  bool inGroups(std::string_view key, const Walk& /*walk*/) const {
    return groupNames->contains(key);
  }
};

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

// Whether a rule set names `key`, under "field" (a lookup in JsonCpp's
// map, log m) or in a has_one group (the set's own lookup, log g).
template <class Set>
bool isKnown(std::string_view key, const Set& set, const Walk& walk) {
  const Json::Value& fields = set.fields();
  if (fields.isObject() &&
      fields.find(key.data(), key.data() + key.size()) != nullptr) {
    return true;
  }
  return set.inGroups(key, walk);
}

// A prepared set's keys are its "field" members: found in its table.
bool isKnown(std::string_view key, const PreparedSet& set, const Walk& walk) {
  return set.indexOf(key) != std::string_view::npos || set.inGroups(key, walk);
}

// An unknown key is the client's text: it is named only when it is short,
// UTF-8 and free of control bytes, so that no reply or line grows with it.
bool isNameable(std::string_view key) {
  if (key.size() > kNamedKeyBytes || !rulevalues::codePoints(key)) {
    return false;
  }
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

// The keys of one object that "additionalProperties": false refuses: the
// first kShownUnknownKeys each get a record, one more counts the rest.
template <class Sink>
class UnknownKeys {
 public:
  UnknownKeys(const KeyPath* object, const Sink& sink)
      : object_(object), sink_(sink) {}

  // Judges one key the rule set does not know; false when the walk should
  // stop (at the first one, without allKeys).
  bool refuse(std::string_view key) {
    ++count_;
    if (count_ > kShownUnknownKeys) {
      return true;
    }
    if (isNameable(key)) {
      KeyPath path;
      path.name = key;
      path.parent = object_;
      unknownKey(path);
    } else {
      FAIL(sink_,
           unknownFailure(object_, "unknown_key.unnamed", "length", key.size()),
           "a key of %zd bytes is not allowed",
           static_cast<ssize_t>(key.size()));
    }
    return sink_.allKeys();
  }

  // Counts the keys beyond the named ones; true iff there were none at all.
  bool finish() const {
    if (count_ > kShownUnknownKeys) {
      const std::size_t rest = count_ - kShownUnknownKeys;
      FAIL(sink_, unknownFailure(object_, "unknown_key.more", "count", rest),
           "%zd more keys are not allowed", static_cast<ssize_t>(rest));
    }
    return count_ == 0;
  }

 private:
  static Failure unknownFailure(const KeyPath* key, const char* form,
                                const char* name, std::size_t count) {
    Failure failure;
    failure.code = FailureCode::UnknownKey;
    failure.key = key;
    failure.form = form;
    if (name != nullptr) {
      failure.params = param(name, countValue(count));
    }
    return failure;
  }

  void unknownKey(const KeyPath& key) const {
    FAIL(sink_, unknownFailure(&key, "unknown_key", nullptr, 0),
         "key [%s] is not allowed", text(key).c_str());
  }

  const KeyPath* object_;
  const Sink& sink_;
  std::size_t count_ = 0;
};

// Judges every key of `names` against a closed rule set: n log m.
template <class Sink, class Names, class Set>
bool refuseUnknownKeys(const Names& names, const Set& set, const Walk& walk,
                       const KeyPath* object, const Sink& sink) {
  UnknownKeys<Sink> unknown(object, sink);
  for (const auto& name : names) {
    if (!isKnown(name, set, walk) && !unknown.refuse(name)) {
      break;
    }
  }
  return unknown.finish();
}

// An object's member names, in place.
class MemberNames {
 public:
  explicit MemberNames(const Json::Value& object) : object_(object) {}

  class Iterator {
   public:
    explicit Iterator(Json::Value::const_iterator at) : at_(at) {}
    std::string_view operator*() const { return memberName(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    Json::Value::const_iterator at_;
  };

  Iterator begin() const { return Iterator(object_.begin()); }
  Iterator end() const { return Iterator(object_.end()); }

 private:
  const Json::Value& object_;
};

// The names under "field", asked in ascending order: a walk alongside the
// parameters' members, over the JSON or over the prepared keys.
class RawNames {
 public:
  explicit RawNames(const Json::Value& fields) : lookup_(fields) {}
  bool find(std::string_view name) { return lookup_.find(name) != nullptr; }

 private:
  SortedLookup lookup_;
};

class PreparedNames {
 public:
  explicit PreparedNames(const std::vector<PreparedKey>& keys)
      : next_(keys.begin()), end_(keys.end()) {}
  bool find(std::string_view name) {
    for (; next_ != end_; ++next_) {
      const int order = compareNames(next_->name, name);
      if (order == 0) {
        return true;
      }
      if (order > 0) {
        break;
      }
    }
    return false;
  }

 private:
  std::vector<PreparedKey>::const_iterator next_;
  std::vector<PreparedKey>::const_iterator end_;
};

RawNames knownNames(const RawSet& set) { return RawNames(set.fields()); }
PreparedNames knownNames(const PreparedSet& set) {
  return PreparedNames(set.keys);
}

template <class Sink>
class SourceParams {
 public:
  SourceParams(Argument& source, const Sink& sink, Walk walk)
      : source_(source), sink_(sink), walk_(walk) {}

  const Sink& sink() const { return sink_; }
  const KeyPath* object() const { return nullptr; }

  bool has(std::string_view name) const {
    return source_.has(std::string(name));
  }

  bool judge(std::string_view name, const Json::Value& keyRule) const {
    return judgeWith(name, RawRule(keyRule, walk_));
  }

  bool judgeFields(const RawSet& set) const {
    return judgeEach(*this, set.fields());
  }

  bool judgeFields(const PreparedSet& set) const {
    bool ok = true;
    for (auto it = set.keys.begin(), end = set.keys.end();
         (ok || sink_.allKeys()) && it != end; ++it) {
      ok = judgeWith(it->name, *it) && ok;
    }
    return ok;
  }

  template <class Rule>
  bool judgeWith(std::string_view name, const Rule& rule) const {
    const bool present = source_.has(std::string(name));
    KeyPath key;
    key.name = name;
    return judgeKey(present, SourceValue(source_, name), key, rule, sink_,
                    walk_);
  }

  // How many parameters are present: only a KeyedArgument lists its keys.
  std::optional<std::size_t> count() const {
    if (auto* keyed = dynamic_cast<KeyedArgument*>(&source_)) {
      return keyed->keys().size();
    }
    return std::nullopt;
  }

  // A caller's source lists its keys only as a KeyedArgument.
  template <class Set>
  bool judgeUnknown(const Set& set) const {
    if (auto* keyed = dynamic_cast<KeyedArgument*>(&source_)) {
      return refuseUnknownKeys(keyed->keys(), set, walk_, nullptr, sink_);
    }
    return FAIL(sink_, ruleFailure(nullptr, "bad_rule.unlisted"),
                "additionalProperties needs a source that lists its keys");
  }

 private:
  Argument& source_;
  Sink sink_;
  Walk walk_;
};

template <class Sink>
class JSONParams {
 public:
  // `object` is where the parameters sit: null for a request's, the key of
  // a nested object otherwise.
  JSONParams(const Json::Value& params, const Sink& sink, const KeyPath* object,
             Walk walk)
      : params_(params), sink_(sink), object_(object), walk_(walk) {}

  const Sink& sink() const { return sink_; }
  const KeyPath* object() const { return object_; }

  bool has(std::string_view name) const { return find(name) != nullptr; }

  std::optional<std::size_t> count() const {
    return params_.isObject() ? params_.size() : 0;
  }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    return judgeFound(find(key), key, RawRule(keyRule, walk_));
  }

  // Judges the key rules under "field" in order until one fails (or, with
  // allKeys, all of them). Both objects keep their members sorted by name,
  // so the parameters are walked alongside the rules: a step per key instead
  // of a lookup per key.
  bool judgeFields(const RawSet& set) const {
    const Json::Value& fields = set.fields();
    if (!fields.isObject() || !params_.isObject()) {
      return judgeEach(*this, fields);
    }
    bool ok = true;
    SortedLookup members(params_);
    for (auto it = fields.begin(), end = fields.end();
         (ok || sink_.allKeys()) && it != end; ++it) {
      const std::string_view key = memberName(it);
      ok = judgeFound(members.find(key), key, RawRule(*it, walk_)) && ok;
    }
    return ok;
  }

  // The same walk over keys decoded once, in the same order.
  bool judgeFields(const PreparedSet& set) const {
    bool ok = true;
    if (!params_.isObject()) {
      for (auto it = set.keys.begin(), end = set.keys.end();
           (ok || sink_.allKeys()) && it != end; ++it) {
        ok = judgeFound(nullptr, it->name, *it) && ok;
      }
      return ok;
    }
    SortedLookup members(params_);
    const bool marks = set.keys.size() <= 64 * kFoundWords;
    walked_ = marks ? &set : nullptr;
    judged_ = 0;
    if (marks) {
      std::fill(found_, found_ + (set.keys.size() + 63) / 64, 0);
    }
    std::size_t i = 0;
    for (auto it = set.keys.begin(), end = set.keys.end();
         (ok || sink_.allKeys()) && it != end; ++it, ++i) {
      const Json::Value* value = members.find(it->name);
      if (marks && value != nullptr) {
        found_[i / 64] |= std::uint64_t{1} << (i % 64);
      }
      ok = judgeFound(value, it->name, *it) && ok;
    }
    judged_ = i;
    return ok;
  }

  // Whether a name of has_one group `index` is present: from the keys the
  // walk over `set` found, when the group names only keys it judged (a test
  // a name); else each name looked up.
  bool hasGroup(const PreparedSet& set, Json::ArrayIndex index,
                const Json::Value& group) const {
    if (walked_ == &set && index < set.groupKeys.size() &&
        set.groupKeys[index].indexed) {
      bool present = false;
      for (const std::uint32_t key : set.groupKeys[index].keys) {
        if (key >= judged_) {
          return hasOneOf(*this, group);
        }
        present = present || (found_[key / 64] >> (key % 64) & 1U) != 0;
      }
      return present;
    }
    return hasOneOf(*this, group);
  }

  // Both objects keep their members sorted: the keys under "field" are
  // passed over in one walk alongside the parameters, and only the others
  // are looked for in the groups.
  template <class Set>
  bool judgeUnknown(const Set& set) const {
    if (!params_.isObject()) {
      return true;
    }
    const Json::Value& fields = set.fields();
    if (!fields.isObject()) {
      return refuseUnknownKeys(MemberNames{params_}, set, walk_, object_,
                               sink_);
    }
    UnknownKeys<Sink> unknown(object_, sink_);
    auto known = knownNames(set);
    auto it = params_.begin();
    for (Json::ArrayIndex left = params_.size(); left > 0; --left, ++it) {
      const std::string_view name = memberName(it);
      if (!known.find(name) && !set.inGroups(name, walk_) &&
          !unknown.refuse(name)) {
        break;
      }
    }
    return unknown.finish();
  }

 private:
  template <class Rule>
  bool judgeFound(const Json::Value* value, std::string_view name,
                  const Rule& rule) const {
    KeyPath key;
    key.name = name;
    key.parent = object_;
    return judgeKey(value != nullptr, InPlaceValue(value), key, rule, sink_,
                    walk_);
  }

  // Parameters that are not an object have no members.
  const Json::Value* find(std::string_view name) const {
    if (!params_.isObject()) {
      return nullptr;
    }
    return params_.find(name.data(), name.data() + name.size());
  }

  static constexpr std::size_t kFoundWords = 4;

  const Json::Value& params_;
  Sink sink_;
  const KeyPath* object_;
  Walk walk_;
  mutable const PreparedSet* walked_ = nullptr;
  mutable std::size_t judged_ = 0;
  mutable std::uint64_t found_[kFoundWords] = {};
};

// A body's object read straight from its text, in place, for a verdict:
// its members are judged in the text's order, each found among a prepared
// set's keys by name in the set's table, then every key that fails when
// absent is judged by one test of the keys seen (n members and m keys: n
// probes and m / 64 words). Order does not change a verdict, which neither
// logs nor records. A name that is no key (a has_one group's, a
// dependency's) is found by a scan of the members, or, in an object of
// more than kScannedObject members, in its names sorted once (n log n).
// The reader has refused an object that names a member twice.
template <class Sink>
class DomParams {
  static_assert(!Sink::kRecords && !Sink::logs(),
                "a text's members are judged in the text's order");

 public:
  DomParams(const DomValue& params, const Sink& sink, const KeyPath* object,
            Walk walk)
      : sink_(sink), object_(object), walk_(walk) {
    if (params.isObject()) {
      object_value_ = params.element().get_object().value_unsafe();
      size_ = params.size();
      isObject_ = true;
    }
  }

  const Sink& sink() const { return sink_; }
  const KeyPath* object() const { return object_; }

  // A key of the set is present when its member was seen: one probe.
  bool has(std::string_view name) const {
    if (placed_ != nullptr && isObject_) {
      const std::size_t at = placed_->indexOf(name);
      if (at != std::string_view::npos) {
        return (seenWords()[at / 64] & (std::uint64_t{1} << (at % 64))) != 0;
      }
    }
    return find(name).has_value();
  }

  std::optional<std::size_t> count() const { return size_; }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    return judgeFound(find(key), key, RawRule(keyRule, walk_));
  }

  bool judgeFields(const RawSet& set) const {
    return judgeEach(*this, set.fields());
  }

  bool judgeFields(const PreparedSet& set) const {
    placed_ = &set;
    const std::size_t words = set.failsAbsent.size();
    if (words > kInlineWords) {
      heapSeen_.assign(words, 0);
    } else {
      std::fill(inlineSeen_, inlineSeen_ + words, 0);
    }
    std::uint64_t* seen = words > kInlineWords ? heapSeen_.data() : inlineSeen_;
    if (isObject_) {
      for (const simdjson::dom::key_value_pair pair : object_value_) {
        const std::size_t at = set.indexOf(pair.key);
        if (at == std::string_view::npos) {
          continue;
        }
        seen[at / 64] |= std::uint64_t{1} << (at % 64);
        const PreparedKey& key = set.keys[at];
        if (!judgeFound(DomValue(pair.value), key.name, key)) {
          return false;
        }
      }
    }
    for (std::size_t w = 0; w < words; ++w) {
      if ((set.failsAbsent[w] & ~seen[w]) != 0) {
        return false;
      }
    }
    return true;
  }

  // Each member's name looked up among the rule set's: n log m.
  template <class Set>
  bool judgeUnknown(const Set& set) const {
    if (!isObject_) {
      return true;
    }
    UnknownKeys<Sink> unknown(object_, sink_);
    for (const simdjson::dom::key_value_pair pair : object_value_) {
      if (!isKnown(pair.key, set, walk_) && !unknown.refuse(pair.key)) {
        break;
      }
    }
    return unknown.finish();
  }

 private:
  static constexpr std::size_t kScannedObject = 16;
  // Words of the keys seen kept in the walk's own frame (256 keys); a rule
  // set with more keys takes them from the heap.
  static constexpr std::size_t kInlineWords = 4;

  template <class Rule>
  bool judgeFound(const std::optional<DomValue>& value, std::string_view name,
                  const Rule& rule) const {
    KeyPath key;
    key.name = name;
    key.parent = object_;
    if (!value) {
      return judgeKey(false, ViewValue<DomValue>(DomValue({})), key, rule,
                      sink_, walk_);
    }
    return judgeKey(true, ViewValue<DomValue>(*value), key, rule, sink_, walk_);
  }

  std::optional<DomValue> find(std::string_view name) const {
    if (!isObject_) {
      return std::nullopt;
    }
    if (size_ <= kScannedObject) {
      for (const simdjson::dom::key_value_pair pair : object_value_) {
        if (pair.key.size() == name.size() && pair.key == name) {
          return DomValue(pair.value);
        }
      }
      return std::nullopt;
    }
    if (sorted_.empty()) {
      sorted_.reserve(size_);
      for (const simdjson::dom::key_value_pair pair : object_value_) {
        sorted_.emplace_back(pair.key, pair.value);
      }
      std::sort(sorted_.begin(), sorted_.end(),
                [](const auto& a, const auto& b) {
                  return compareNames(a.first, b.first) < 0;
                });
    }
    const auto at = std::lower_bound(
        sorted_.begin(), sorted_.end(), name, [](const auto& entry, auto key) {
          return compareNames(entry.first, key) < 0;
        });
    if (at != sorted_.end() && at->first == name) {
      return DomValue(at->second);
    }
    return std::nullopt;
  }

  const std::uint64_t* seenWords() const {
    return placed_->failsAbsent.size() > kInlineWords ? heapSeen_.data()
                                                      : inlineSeen_;
  }

  Sink sink_;
  const KeyPath* object_;
  Walk walk_;
  bool isObject_ = false;
  std::size_t size_ = 0;
  simdjson::dom::object object_value_;
  mutable const PreparedSet* placed_ = nullptr;
  mutable std::uint64_t inlineSeen_[kInlineWords] = {};
  mutable std::vector<std::uint64_t> heapSeen_;
  mutable std::vector<std::pair<std::string_view, simdjson::dom::element>>
      sorted_;
};

// A query read straight from its text: its names sorted once by the reader,
// each looked up in log n.
template <class Sink>
class QueryParams {
 public:
  QueryParams(const paramcheck::internal::QueryText& query, const Sink& sink,
              Walk walk)
      : query_(query), sink_(sink), walk_(walk) {}

  const Sink& sink() const { return sink_; }
  static const KeyPath* object() { return nullptr; }

  bool has(std::string_view name) const { return find(name) != nullptr; }

  std::optional<std::size_t> count() const { return query_.names.size(); }

  bool judge(std::string_view key, const Json::Value& keyRule) const {
    return judgeFound(find(key), key, RawRule(keyRule, walk_));
  }

  bool judgeFields(const RawSet& set) const {
    return judgeEach(*this, set.fields());
  }

  bool judgeFields(const PreparedSet& set) const {
    bool ok = true;
    for (auto it = set.keys.begin(), end = set.keys.end();
         (ok || sink_.allKeys()) && it != end; ++it) {
      ok = judgeFound(find(it->name), it->name, *it) && ok;
    }
    return ok;
  }

  // Each name looked up among the rule set's: n log m.
  template <class Set>
  bool judgeUnknown(const Set& set) const {
    UnknownKeys<Sink> unknown(nullptr, sink_);
    for (const auto& name : query_.names) {
      if (!isKnown(name.name, set, walk_) && !unknown.refuse(name.name)) {
        break;
      }
    }
    return unknown.finish();
  }

 private:
  using Name = paramcheck::internal::QueryText::Name;

  template <class Rule>
  bool judgeFound(const Name* found, std::string_view name,
                  const Rule& rule) const {
    KeyPath key;
    key.name = name;
    if (found == nullptr) {
      return judgeKey(false, ViewValue<QueryValue>(QueryValue(kNoText)), key,
                      rule, sink_, walk_);
    }
    const QueryValue value(query_.values.data() + found->first, found->count);
    return judgeKey(true, ViewValue<QueryValue>(value), key, rule, sink_,
                    walk_);
  }

  const Name* find(std::string_view name) const {
    const auto at =
        std::lower_bound(query_.names.begin(), query_.names.end(), name,
                         [](const Name& entry, std::string_view key) {
                           return compareNames(entry.name, key) < 0;
                         });
    if (at != query_.names.end() && at->name == name) {
      return &*at;
    }
    return nullptr;
  }

  const paramcheck::internal::QueryText& query_;
  Sink sink_;
  Walk walk_;
};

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
bool missingGroup(const Json::Value& group, const KeyPath* object,
                  const Sink& sink) {
  std::string names;
  for (Json::ArrayIndex i = 0; i < group.size(); ++i) {
    names += group[i].asString();
    names += ", ";
  }
  if (object != nullptr) {
    return FAIL(sink, groupFailure(group, object),
                "key [%s] Need one of [%s] is necessary", text(*object).c_str(),
                names.c_str());
  }
  return FAIL(sink, groupFailure(group, object),
              "Need one of [%s] is necessary", names.c_str());
}

// A rule set's own object as its lines name it: "" at the top.
std::string setText(const KeyPath* object) {
  return object != nullptr ? text(*object) : std::string();
}

// A rule-set member of the wrong shape: the rule set's fault.
template <class Sink>
bool refuseSetMember(const KeyPath* object, const char* member,
                     const Sink& sink) {
  return FAIL(
      sink, ruleFailure(object, "bad_rule.set", param("member", member)),
      "rule set [%s] has a bad %s rule", setText(object).c_str(), member);
}

// minProperties and maxProperties, on how many parameters are present.
template <class Params>
bool judgeCount(const Params& params, const RuleSetMembers& own) {
  const auto& sink = params.sink();
  const KeyPath* object = params.object();
  std::optional<std::uint64_t> least;
  std::optional<std::uint64_t> most;
  if (own.minProperties != nullptr &&
      !(least = rulevalues::wholeCount(*own.minProperties))) {
    return refuseSetMember(object, "minProperties", sink);
  }
  if (own.maxProperties != nullptr &&
      !(most = rulevalues::wholeCount(*own.maxProperties))) {
    return refuseSetMember(object, "maxProperties", sink);
  }
  const std::optional<std::size_t> count = params.count();
  if (!count) {
    return FAIL(sink, ruleFailure(object, "bad_rule.uncounted"),
                "minProperties and maxProperties need a source that lists "
                "its keys");
  }
  const auto keysFailure = [&](FailureCode code, const char* form,
                               const char* name, std::uint64_t bound) {
    Failure failure;
    failure.code = code;
    failure.key = object;
    failure.form = form;
    failure.params = param(name, countValue(bound));
    return failure;
  };
  if (least && *count < *least) {
    return FAIL(
        sink,
        keysFailure(FailureCode::TooFewKeys,
                    object == nullptr ? "too_few_keys" : "too_few_keys.nested",
                    "minProperties", *least),
        "rule set [%s] has fewer keys than minProperties %s",
        setText(object).c_str(), std::to_string(*least).c_str());
  }
  if (most && *count > *most) {
    return FAIL(sink,
                keysFailure(FailureCode::TooManyKeys,
                            object == nullptr ? "too_many_keys"
                                              : "too_many_keys.nested",
                            "maxProperties", *most),
                "rule set [%s] has more keys than maxProperties %s",
                setText(object).c_str(), std::to_string(*most).c_str());
  }
  return true;
}

// dependentRequired, in member order: each absent key that a present one
// needs is one failure. d has() calls for the d names it lists.
template <class Params>
bool judgeDependencies(const Params& params, const Json::Value& dependencies,
                       bool stops) {
  const auto& sink = params.sink();
  const KeyPath* object = params.object();
  if (!isDependencyMap(dependencies)) {
    return refuseSetMember(object, "dependentRequired", sink);
  }
  bool ok = true;
  for (auto it = dependencies.begin(), end = dependencies.end(); it != end;
       ++it) {
    const std::string_view present = memberName(it);
    if (!params.has(present)) {
      continue;
    }
    for (const Json::Value& needed : *it) {
      const std::string_view name = stringOf(needed);
      if (params.has(name)) {
        continue;
      }
      KeyPath absent;
      absent.name = name;
      absent.parent = object;
      Failure failure;
      failure.code = FailureCode::MissingDependency;
      failure.key = &absent;
      failure.names.emplace_back(present);
      failure.form = "missing_dependency";
      failure.params = param("names", Json::Value(Json::arrayValue));
      failure.params[Json::StaticString("names")].append(std::string(present));
      const std::string needs(present);
      ok = FAIL(sink, failure,
                "key [%s] is necessary, dependentRequired by key [%s]",
                text(absent).c_str(), needs.c_str());
      if (stops) {
        return false;
      }
    }
  }
  return ok;
}

// at_most_one: each group with more than one name present is one failure,
// naming the present ones. g has() calls and g log g steps for a group of
// g names (a name written twice counts once).
template <class Params>
bool judgeExclusive(const Params& params, const Json::Value& groups,
                    bool stops) {
  const auto& sink = params.sink();
  const KeyPath* object = params.object();
  if (!groups.isNull() && !isGroupList(groups)) {
    return refuseSetMember(object, "at_most_one", sink);
  }
  bool ok = true;
  for (const Json::Value& group : groups) {
    // One has() per name, in the group's order. The present names are kept
    // as views, compared with the ones kept before (a few, as a group is
    // short) until there are more than kComparedNames, then in a set; a
    // group that passes allocates nothing.
    constexpr std::size_t kComparedNames = 8;
    std::string_view kept[kComparedNames];
    std::size_t count = 0;
    std::vector<std::string> present;
    std::set<std::string_view> seen;
    for (const Json::Value& name : group) {
      const std::string_view text_ = stringOf(name);
      if (!params.has(text_)) {
        continue;
      }
      if (count < kComparedNames) {
        if (std::find(kept, kept + count, text_) == kept + count) {
          kept[count++] = text_;
        }
        continue;
      }
      if (seen.empty()) {
        seen.insert(kept, kept + count);
      }
      if (seen.insert(text_).second) {
        ++count;
        present.emplace_back(text_);
      }
    }
    if (count < 2) {
      continue;
    }
    present.insert(present.begin(), kept,
                   kept + std::min(count, kComparedNames));
    std::string names;
    for (std::size_t i = 0; i < group.size(); ++i) {
      names += i > 0 ? ", " : "";
      names += group[static_cast<Json::ArrayIndex>(i)].asString();
    }
    Failure failure;
    failure.code = FailureCode::ConflictingKeys;
    failure.key = object;
    failure.form =
        object == nullptr ? "conflicting_keys" : "conflicting_keys.nested";
    failure.params = param("names", Json::Value(Json::arrayValue));
    for (const std::string& name : present) {
      failure.params[Json::StaticString("names")].append(name);
    }
    failure.names = std::move(present);
    ok = FAIL(sink, failure,
              "rule set [%s] has more than one of at_most_one [%s]",
              setText(object).c_str(), names.c_str());
    if (stops) {
      return false;
    }
  }
  return ok;
}

// The rule set's own judgements beyond has_one, in order: the count, the
// dependencies, the groups of which at most one may be given.
template <class Params>
bool judgeWhole(const Params& params, const RuleSetMembers& own, bool stops) {
  bool ok = true;
  if (own.minProperties != nullptr || own.maxProperties != nullptr) {
    ok = judgeCount(params, own);
    if (stops && !ok) {
      return false;
    }
  }
  if (own.dependentRequired != nullptr) {
    ok = judgeDependencies(params, *own.dependentRequired, stops) && ok;
    if (stops && !ok) {
      return false;
    }
  }
  if (own.atMostOne != nullptr) {
    ok = judgeExclusive(params, *own.atMostOne, stops) && ok;
  }
  return ok;
}

// Whether one name of a has_one group is present: each looked up, or, for
// parameters read in place against a prepared set, from what the walk over
// its keys found.
template <class Params, class Set>
bool groupPresent(const Params& params, const Set& /*set*/,
                  Json::ArrayIndex /*index*/, const Json::Value& group) {
  return hasOneOf(params, group);
}

template <class Sink>
bool groupPresent(const JSONParams<Sink>& params, const PreparedSet& set,
                  Json::ArrayIndex index, const Json::Value& group) {
  return params.hasGroup(set, index, group);
}

template <class Params, class Set>
bool checkRuleSet(const Params& params, const Set& set) {
  bool ok = params.judgeFields(set);
  if (ok || params.sink().allKeys()) {
    if (const Json::Value* closed = set.closed()) {
      if (!closed->isBool()) {
        ok = FAIL(params.sink(),
                  ruleFailure(params.object(), "bad_rule.set",
                              param("member", "additionalProperties")),
                  "additionalProperties is not a boolean");
      } else if (!closed->asBool()) {
        ok = params.judgeUnknown(set) && ok;
      }
    }
  }
  // The top level judges every group whatever the keys gave; a nested rule
  // set is one key's judgement, which stops at its first failure unless
  // every key is asked for.
  const bool stops = params.object() != nullptr && !params.sink().allKeys();
  if (const RuleSetMembers& own = set.own();
      own.judgesItself() && !(stops && !ok)) {
    ok = judgeWhole(params, own, stops) && ok;
  }
  Json::ArrayIndex index = 0;
  for (const Json::Value& group : set.groups()) {
    if (stops && !ok) {
      break;
    }
    if (!groupPresent(params, set, index++, group)) {
      ok = missingGroup(group, params.object(), params.sink());
    }
  }
  return ok;
}

template <class V, class Sink>
bool checkNested(const V& object, const KeyPath& key, const Constraints& c,
                 const Sink& sink, const Walk& walk) {
  if constexpr (std::is_same_v<V, QueryValue>) {
    return true;  // a query holds no object
  } else {
    if (walk.depth >= kMaxNesting) {
      return FAIL(sink, ruleFailure(&key, "bad_rule.nesting"),
                  "key [%s] nests rule sets deeper than %d", text(key).c_str(),
                  kMaxNesting);
    }
    Walk inner = walk;
    ++inner.depth;
    using Params =
        std::conditional_t<kIsJson<V>, JSONParams<Sink>, DomParams<Sink>>;
    const Params params(object, sink, &key, inner);
    if (c.preparedNested != nullptr) {
      return checkRuleSet(params, *c.preparedNested);
    }
    return checkRuleSet(params, RawSet(*c.nested));
  }
}

// What one check builds once: a raw rule set's memo. A prepared one has
// built all of it ahead, and its walk never reads a rule raw.
template <class Set>
struct CheckMemo {
  Memo memo;
  Memo* get() { return &memo; }
};

template <>
struct CheckMemo<PreparedSet> {
  static Memo* get() { return nullptr; }
};

template <class Sink, class Set>
bool checkRequest(KEST::APIRequest* request, const Set& ruleSet,
                  const Sink& sink, Walk walk) {
  if (request == nullptr) {
    return FAIL(sink, requestFailure(), "request is missing.");
  }
  APIArg source(request);
  CheckMemo<Set> memo;
  walk.memo = memo.get();
  walk.definitions = ruleSet.own().definitions;
  return checkRuleSet(SourceParams<Sink>(source, sink, walk), ruleSet);
}

// `json` is a JSONArg's own parameters, which are read in place: its get()
// has no observer. Null for any other source.
template <class Sink, class Set>
bool checkSource(Argument& source, const Json::Value* json, const Set& ruleSet,
                 const Sink& sink, Walk walk) {
  CheckMemo<Set> memo;
  walk.memo = memo.get();
  walk.definitions = ruleSet.own().definitions;
  if (json != nullptr) {
    return checkRuleSet(JSONParams<Sink>(*json, sink, nullptr, walk), ruleSet);
  }
  return checkRuleSet(SourceParams<Sink>(source, sink, walk), ruleSet);
}

template <class Sink, class Set>
bool checkParams(const Json::Value& params, const Set& ruleSet,
                 const Sink& sink, Walk walk) {
  // `params` is already this call's own copy, which is all a JSONArg over it
  // would hold: judge it in place rather than copy it once more.
  CheckMemo<Set> memo;
  walk.memo = memo.get();
  walk.definitions = ruleSet.own().definitions;
  return checkRuleSet(JSONParams<Sink>(params, sink, nullptr, walk), ruleSet);
}

// The source classes have no out-of-line member, so nothing ties their vtables
// and type information to one object file: the compiler emits them only where
// it happens to need them. The library exports all four classes' tables
// whatever its own code keeps; this function, never called, makes it emit them
// (a vtable brings its type information and type name along).
[[gnu::used]] void emitSourceTables(void* argument, void* jsonArg, void* apiArg,
                                    void* keyed) {
  new (argument) Argument();
  new (jsonArg) JSONArg(Json::Value());
  new (apiArg) APIArg(nullptr);
  new (keyed) KeyedArgument();
}

// A rule set that did not read or lint cleanly is refused whole, before any
// parameter is looked at.
template <class Sink>
bool refuseBrokenRuleSet(const Sink& sink) {
  return FAIL(sink, ruleFailure(nullptr, "bad_rule.broken"),
              "rule set is not usable.");
}

// Compiles every pattern of a rule set, once.
void compilePatterns(const Json::Value& value, PatternMap& patterns) {
  if (value.isObject()) {
    for (auto it = value.begin(), end = value.end(); it != end; ++it) {
      if (memberName(it) == "pattern" && it->isString()) {
        std::string text(stringOf(*it));
        if (patterns.count(text) == 0) {
          if (auto regex = rulevalues::compilePattern(text)) {
            patterns.emplace(std::move(text), std::move(regex));
          }
        }
      } else {
        compilePatterns(*it, patterns);
      }
    }
  } else if (value.isArray()) {
    for (const Json::Value& element : value) {
      compilePatterns(element, patterns);
    }
  }
}

Walk rawWalk() { return Walk(); }

}  // namespace

// What a prepared rule set holds beyond its JSON: every pattern compiled, the
// top rule set and each nested one decoded. Defined by its qualified name:
// the name above is a using-declaration, which a definition may not reuse.
struct paramcheck::internal::PreparedRules {
  PatternMap patterns;
  // The enums sorted once and the rules merged with their definitions,
  // which the decoded keys point into.
  Memo memo;
  PreparedSet top;
  // Every nested rule set, once each, by where its JSON is.
  std::deque<PreparedSet> nested;
  std::map<const Json::Value*, const PreparedSet*> nestedOf;
};

namespace {

Walk preparedWalk(const PreparedRules& rules) {
  Walk walk;
  walk.patterns = &rules.patterns;
  walk.definitions = rules.top.members.definitions;
  return walk;
}

void prepareSet(const Json::Value& ruleSet, PreparedRules& rules,
                PreparedSet& out);

// The nested rule set at `json`, prepared once however many keys (or
// definitions referring to themselves) lead to it: a walk over each nested
// rule set once, so preparing stays linear in the rule set.
const PreparedSet* preparedNested(const Json::Value& json,
                                  PreparedRules& rules) {
  const auto found = rules.nestedOf.find(&json);
  if (found != rules.nestedOf.end()) {
    return found->second;
  }
  PreparedSet& set = rules.nested.emplace_back();
  rules.nestedOf.emplace(&json, &set);
  prepareSet(json, rules, set);
  return &set;
}

// Decodes a rule set (and the ones nested in it) as the raw walk reads it at
// each check: the same members found, the same keys in the same order, the
// same rules merged with their definitions, the same constraints. How deep
// a check may go is the walk's to judge, where it meets a nested set.
void prepareSet(const Json::Value& ruleSet, PreparedRules& rules,
                PreparedSet& out) {
  out.source = &ruleSet;
  out.members = RuleSetMembers(ruleSet);
  out.groupNames = std::make_unique<const GroupNames>(out.groups());
  const Json::Value& fields = out.fields();
  if (!fields.isObject()) {
    return;
  }
  Walk walk = preparedWalk(rules);
  walk.memo = &rules.memo;
  out.keys.reserve(fields.size());
  for (auto it = fields.begin(), end = fields.end(); it != end; ++it) {
    PreparedKey key;
    key.name = std::string(memberName(it));
    const RawRule raw(*it, walk);
    key.ref = raw.badRef();
    if (key.ref != refs::Status::None) {
      out.keys.push_back(std::move(key));
      continue;
    }
    key.isNecessary = raw.necessary();
    key.hasType = raw.findType(key.code, key.type);
    key.nullableMember = raw.nullable();
    key.numeralMember = raw.numeral();
    key.modifies = raw.modifiesType();
    key.wordsOf = raw.words();
    key.saysWords = key.wordsOf.message != nullptr || key.wordsOf.numeral ||
                    key.wordsOf.minimum != nullptr ||
                    key.wordsOf.maximum != nullptr ||
                    key.wordsOf.exclusiveMinimum != nullptr ||
                    key.wordsOf.exclusiveMaximum != nullptr;
    key.more = raw.asksMore();
    if (key.hasType && key.type && key.more) {
      const Constraints* decoded = nullptr;
      key.bad = raw.constraints(*key.type, walk, key.decoded, decoded);
      if (key.bad == nullptr) {
        key.bounds = decodeBounds(key.decoded);
      }
      if (key.bad == nullptr && key.decoded.nested != nullptr) {
        key.decoded.preparedNested = preparedNested(*key.decoded.nested, rules);
      }
    }
    out.keys.push_back(std::move(key));
  }
  for (PreparedKey& key : out.keys) {
    key.decoded.decodedBounds = &key.bounds;
  }
  out.index();
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry points. Their parameters' kinds are the interface: parameters
// and options by value, as the header declares them (a caller moves its
// parameters in).
// NOLINTBEGIN(performance-unnecessary-value-param)

// A JSONArg's own parameters (not a subclass's, whose has() and get() may
// differ), or null.
const Json::Value* ParameterChecker::paramsOf(Argument& source) {
  if (typeid(source) == typeid(JSONArg)) {
    return &static_cast<JSONArg&>(source).params_;
  }
  return nullptr;
}

bool ParameterChecker::check(Argument& source, const Json::Value& ruleSet) {
  return checkSource(source, paramsOf(source), RawSet(ruleSet), Plain(),
                     rawWalk());
}

bool ParameterChecker::check(Json::Value params, const Json::Value& ruleSet) {
  return checkParams(params, RawSet(ruleSet), Plain(), rawWalk());
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const Json::Value& ruleSet) {
  return checkRequest(request, RawSet(ruleSet), Plain(), rawWalk());
}

bool ParameterChecker::check(Argument& source, const Json::Value& ruleSet,
                             CheckReport& report, CheckOptions options) {
  const Recorder sink(report, options);
  checkSource(source, paramsOf(source), RawSet(ruleSet), sink, rawWalk());
  finishReport(sink);
  return report.failures.empty();
}

bool ParameterChecker::check(Json::Value params, const Json::Value& ruleSet,
                             CheckReport& report, CheckOptions options) {
  const Recorder sink(report, options);
  checkParams(params, RawSet(ruleSet), sink, rawWalk());
  finishReport(sink);
  return report.failures.empty();
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const Json::Value& ruleSet, CheckReport& report,
                             CheckOptions options) {
  const Recorder sink(report, options);
  checkRequest(request, RawSet(ruleSet), sink, rawWalk());
  finishReport(sink);
  return report.failures.empty();
}

bool ParameterChecker::isValid(Argument& source, std::string key,
                               const Json::Value& keyRule) {
  Memo memo;
  Walk walk = rawWalk();
  walk.memo = &memo;
  if (typeid(source) == typeid(JSONArg)) {
    return JSONParams<Plain>(static_cast<JSONArg&>(source).params_, Plain(),
                             nullptr, walk)
        .judge(key, keyRule);
  }
  return SourceParams<Plain>(source, Plain(), walk).judge(key, keyRule);
}

// ---------------------------------------------------------------------------
// Prepared rule sets: the same walk and the same judgement of each key, over
// rules decoded once.

std::shared_ptr<const RuleSet::Prepared> paramcheck::internal::prepareRuleSet(
    Json::Value json, bool ok) {
  auto prepared = std::make_shared<RuleSet::Prepared>();
  prepared->json = std::move(json);
  prepared->ok = ok;
  if (ok) {
    auto rules = std::make_shared<PreparedRules>();
    compilePatterns(prepared->json, rules->patterns);
    rules->top.members = RuleSetMembers(prepared->json);
    prepareSet(prepared->json, *rules, rules->top);
    prepared->rules = std::move(rules);
  }
  return prepared;
}

bool ParameterChecker::check(Argument& source, const RuleSet& ruleSet) {
  const RuleSet::Prepared& prepared = *ruleSet.prepared_;
  if (!prepared.ok) {
    return refuseBrokenRuleSet(Plain());
  }
  const PreparedRules& rules = *prepared.rules;
  return checkSource(source, paramsOf(source), rules.top, Plain(),
                     preparedWalk(rules));
}

bool ParameterChecker::check(Json::Value params, const RuleSet& ruleSet) {
  const RuleSet::Prepared& prepared = *ruleSet.prepared_;
  if (!prepared.ok) {
    return refuseBrokenRuleSet(Plain());
  }
  const PreparedRules& rules = *prepared.rules;
  return checkParams(params, rules.top, Plain(), preparedWalk(rules));
}

bool ParameterChecker::check(KEST::APIRequest* request,
                             const RuleSet& ruleSet) {
  const RuleSet::Prepared& prepared = *ruleSet.prepared_;
  if (!prepared.ok) {
    return refuseBrokenRuleSet(Plain());
  }
  const PreparedRules& rules = *prepared.rules;
  return checkRequest(request, rules.top, Plain(), preparedWalk(rules));
}

bool ParameterChecker::check(Argument& source, const RuleSet& ruleSet,
                             CheckReport& report, CheckOptions options) {
  const RuleSet::Prepared& prepared = *ruleSet.prepared_;
  const Recorder sink(report, options);
  if (!prepared.ok) {
    return refuseBrokenRuleSet(sink);
  }
  const PreparedRules& rules = *prepared.rules;
  checkSource(source, paramsOf(source), rules.top, sink, preparedWalk(rules));
  finishReport(sink);
  return report.failures.empty();
}

bool ParameterChecker::check(Json::Value params, const RuleSet& ruleSet,
                             CheckReport& report, CheckOptions options) {
  const RuleSet::Prepared& prepared = *ruleSet.prepared_;
  const Recorder sink(report, options);
  if (!prepared.ok) {
    return refuseBrokenRuleSet(sink);
  }
  const PreparedRules& rules = *prepared.rules;
  checkParams(params, rules.top, sink, preparedWalk(rules));
  finishReport(sink);
  return report.failures.empty();
}

bool ParameterChecker::check(KEST::APIRequest* request, const RuleSet& ruleSet,
                             CheckReport& report, CheckOptions options) {
  const RuleSet::Prepared& prepared = *ruleSet.prepared_;
  const Recorder sink(report, options);
  if (!prepared.ok) {
    return refuseBrokenRuleSet(sink);
  }
  const PreparedRules& rules = *prepared.rules;
  checkRequest(request, rules.top, sink, preparedWalk(rules));
  finishReport(sink);
  return report.failures.empty();
}
// NOLINTEND(performance-unnecessary-value-param)

// ---------------------------------------------------------------------------
// Checks straight from the text: the same walk and the same judgement of each
// key, over the text's parsed document in place. The verdict is reached with
// a sink that says nothing; a failing text is judged again on its built
// value with the entry point's own sink, which gives the lines and records
// the check of that value gives.

namespace {

using paramcheck::BodyLimits;
using paramcheck::internal::QueryText;
using paramcheck::internal::RuleSetAccess;

template <class Sink>
bool refuseBody(const std::string& reason, const Sink& sink) {
  Failure failure;
  failure.code = FailureCode::NotJson;
  failure.form = "not_json";
  failure.params = param("reason", reason);
  return FAIL(sink, failure, "body is not JSON. %s", reason.c_str());
}

template <class Sink>
bool refuseRoot(Json::ValueType got, const Sink& sink) {
  Failure failure;
  failure.code = FailureCode::NotAnObject;
  failure.form = "not_an_object";
  failure.got = got;
  failure.params =
      param("found", Json::StaticString(got == Json::arrayValue     ? "array"
                                        : got == Json::stringValue  ? "string"
                                        : got == Json::booleanValue ? "boolean"
                                        : got == Json::nullValue    ? "null"
                                                                 : "number"));
  return FAIL(sink, failure, "body t:%d is not an object.",
              static_cast<int>(got));
}

template <class Sink>
bool refuseQuery(const std::string& reason, const Sink& sink) {
  Failure failure;
  failure.code = FailureCode::BadQuery;
  failure.form = "bad_query";
  failure.params = param("reason", reason);
  return FAIL(sink, failure, "query is not readable. %s", reason.c_str());
}

// What a passing check hands back, when asked: the whole value, or only
// the members named.
struct Handback {
  Json::Value* value = nullptr;
  const std::vector<std::string_view>* only = nullptr;
};

template <class Sink>
bool judgeBody(std::string_view text, const RuleSet& ruleSet, const Sink& sink,
               const BodyLimits& limits, Handback hand) {
  simdjson::dom::element root;
  std::string error;
  if (!paramcheck::internal::readBody(text, limits, root, error)) {
    return refuseBody(error, sink);
  }
  const RuleSet::Prepared& prepared = RuleSetAccess::prepared(ruleSet);
  if (!prepared.ok) {
    return refuseBrokenRuleSet(sink);
  }
  const DomValue value(root);
  if (!value.isObject()) {
    return refuseRoot(value.type(), sink);
  }
  const PreparedRules& rules = *prepared.rules;
  bool ok = checkRuleSet(
      DomParams<Verdict>(value, Verdict(), nullptr, preparedWalk(rules)),
      rules.top);
  if (!ok) {
    Json::Value params;
    paramcheck::internal::buildBody(root, params);
    ok = checkParams(params, rules.top, sink, preparedWalk(rules));
    if (ok && hand.value != nullptr && hand.only == nullptr) {
      hand.value->swap(params);
      return true;
    }
  }
  if (ok && hand.value != nullptr) {
    if (hand.only != nullptr) {
      paramcheck::internal::buildMembers(root, *hand.only, *hand.value);
    } else {
      paramcheck::internal::buildBody(root, *hand.value);
    }
  }
  return ok;
}

// The value parseQuery gives for a query: each name once, its one value a
// string, more of them an array of strings in order; with `only`, just the
// names it holds (n names against k: n * k comparisons, k a handler's few).
void buildQuery(const QueryText& query, Json::Value& out,
                const std::vector<std::string_view>* only = nullptr) {
  Json::Value result(Json::objectValue);
  for (const QueryText::Name& name : query.names) {
    if (only != nullptr &&
        std::find(only->begin(), only->end(), name.name) == only->end()) {
      continue;
    }
    Json::Value* slot =
        result.demand(name.name.data(), name.name.data() + name.name.size());
    if (name.count == 1) {
      const std::string_view one = query.values[name.first];
      *slot = Json::Value(one.data(), one.data() + one.size());
      continue;
    }
    *slot = Json::Value(Json::arrayValue);
    for (std::size_t i = 0; i < name.count; ++i) {
      const std::string_view each = query.values[name.first + i];
      slot->append(Json::Value(each.data(), each.data() + each.size()));
    }
  }
  out.swap(result);
}

template <class Sink>
bool judgeQuery(std::string_view text, const RuleSet& ruleSet, const Sink& sink,
                std::size_t maxPairs, Handback hand) {
  thread_local QueryText query;
  std::string error;
  if (!paramcheck::internal::readQuery(text, query, error, maxPairs)) {
    return refuseQuery(error, sink);
  }
  const RuleSet::Prepared& prepared = RuleSetAccess::prepared(ruleSet);
  if (!prepared.ok) {
    return refuseBrokenRuleSet(sink);
  }
  const PreparedRules& rules = *prepared.rules;
  bool ok = checkRuleSet(
      QueryParams<Verdict>(query, Verdict(), preparedWalk(rules)), rules.top);
  if (!ok) {
    Json::Value params;
    buildQuery(query, params);
    ok = checkParams(params, rules.top, sink, preparedWalk(rules));
  }
  if (ok && hand.value != nullptr) {
    buildQuery(query, *hand.value, hand.only);
  }
  return ok;
}

// A report's entry: the sink made first (clearing the report, raising for
// a location that is none of the four), the judgement, the count of what
// the bound left out.
template <class Judge>
bool withReport(CheckReport& report, const CheckOptions& options,
                const Judge& judge) {
  const Recorder sink(report, options);
  judge(sink);
  finishReport(sink);
  return report.failures.empty();
}

}  // namespace

// NOLINTBEGIN(performance-unnecessary-value-param)
bool paramcheck::checkBody(std::string_view body, const RuleSet& rules,
                           BodyLimits limits) {
  return judgeBody(body, rules, Plain(), limits, Handback());
}

bool paramcheck::checkBody(std::string_view body, const RuleSet& rules,
                           CheckReport& report, CheckOptions options,
                           BodyLimits limits) {
  return withReport(report, options, [&](const Recorder& sink) {
    return judgeBody(body, rules, sink, limits, Handback());
  });
}

bool paramcheck::checkBody(std::string_view body, const RuleSet& rules,
                           Json::Value& accepted, BodyLimits limits) {
  return judgeBody(body, rules, Plain(), limits, Handback{&accepted, nullptr});
}

bool paramcheck::checkBody(std::string_view body, const RuleSet& rules,
                           CheckReport& report, Json::Value& accepted,
                           CheckOptions options, BodyLimits limits) {
  return withReport(report, options, [&](const Recorder& sink) {
    return judgeBody(body, rules, sink, limits, Handback{&accepted, nullptr});
  });
}

bool paramcheck::checkBody(std::string_view body, const RuleSet& rules,
                           CheckReport& report, Json::Value& accepted,
                           const std::vector<std::string_view>& only,
                           CheckOptions options, BodyLimits limits) {
  return withReport(report, options, [&](const Recorder& sink) {
    return judgeBody(body, rules, sink, limits, Handback{&accepted, &only});
  });
}

bool paramcheck::checkQuery(std::string_view query, const RuleSet& rules,
                            std::size_t maxPairs) {
  return judgeQuery(query, rules, Plain(), maxPairs, Handback());
}

bool paramcheck::checkQuery(std::string_view query, const RuleSet& rules,
                            CheckReport& report, CheckOptions options,
                            std::size_t maxPairs) {
  return withReport(report, options, [&](const Recorder& sink) {
    return judgeQuery(query, rules, sink, maxPairs, Handback());
  });
}

bool paramcheck::checkQuery(std::string_view query, const RuleSet& rules,
                            Json::Value& accepted, std::size_t maxPairs) {
  return judgeQuery(query, rules, Plain(), maxPairs,
                    Handback{&accepted, nullptr});
}

bool paramcheck::checkQuery(std::string_view query, const RuleSet& rules,
                            CheckReport& report, Json::Value& accepted,
                            CheckOptions options, std::size_t maxPairs) {
  return withReport(report, options, [&](const Recorder& sink) {
    return judgeQuery(query, rules, sink, maxPairs,
                      Handback{&accepted, nullptr});
  });
}

bool paramcheck::checkQuery(std::string_view query, const RuleSet& rules,
                            CheckReport& report, Json::Value& accepted,
                            const std::vector<std::string_view>& only,
                            CheckOptions options, std::size_t maxPairs) {
  return withReport(report, options, [&](const Recorder& sink) {
    return judgeQuery(query, rules, sink, maxPairs, Handback{&accepted, &only});
  });
}
// NOLINTEND(performance-unnecessary-value-param)
