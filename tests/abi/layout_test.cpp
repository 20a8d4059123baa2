// A host compiles its parameter sources against the library's class layout,
// not against its code: a source object is a pointer to a table whose first
// slot is has(std::string) -> bool and whose second is get(std::string) ->
// Json::Value. This test is written from that layout alone and does not see
// the library's header; it hands the library sources laid out by hand and
// records which slot each call arrives through.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

// The library's names, declared only, so that the calls below bind to its
// exported entry points.
class Argument;

// The failure report as the binary interface fixes it from 2.0.0: the
// enum's values, the members' offsets and the types' sizes on x86-64 with the
// C++11 string ABI, whose tag the report types' names carry. Each type ends
// in one pointer to a private part that only the library reads, so that a
// 2.x release can add members without moving these.
namespace paramcheck {
enum class FailureCode : int {
  MissingKey = 0,
  NoType = 1,
  UnknownType = 2,
  WrongType = 3,
  BadElement = 4,
  EmptyString = 5,
  NonDigit = 6,
  MissingGroup = 7,
  NoRequest = 8,
};
struct [[gnu::abi_tag("cxx11")]] CheckFailure {
  FailureCode code;
  std::string key;
  std::vector<std::string> names;
  int typeCode;
  Json::ValueType got;
  bool hasIndex;
  Json::ArrayIndex index;
  std::string pointer;
  std::string message;
  std::string logLine;
  std::shared_ptr<const void> extra;
};
struct [[gnu::abi_tag("cxx11")]] CheckOptions {
  bool allKeys;
  bool syslog;
  std::string location;
  std::shared_ptr<const void> extra;
};
struct [[gnu::abi_tag("cxx11")]] CheckReport {
  std::vector<CheckFailure> failures;
  std::shared_ptr<const void> extra;
  bool serverFault() const;
  Json::Value problem(int status) const;
};
static_assert(sizeof(CheckFailure) == 192, "CheckFailure's size");
static_assert(alignof(CheckFailure) == 8, "CheckFailure's alignment");
static_assert(offsetof(CheckFailure, code) == 0, "code");
static_assert(offsetof(CheckFailure, key) == 8, "key");
static_assert(offsetof(CheckFailure, names) == 40, "names");
static_assert(offsetof(CheckFailure, typeCode) == 64, "typeCode");
static_assert(offsetof(CheckFailure, got) == 68, "got");
static_assert(offsetof(CheckFailure, hasIndex) == 72, "hasIndex");
static_assert(offsetof(CheckFailure, index) == 76, "index");
static_assert(offsetof(CheckFailure, pointer) == 80, "pointer");
static_assert(offsetof(CheckFailure, message) == 112, "message");
static_assert(offsetof(CheckFailure, logLine) == 144, "logLine");
static_assert(offsetof(CheckFailure, extra) == 176, "the private part");
static_assert(sizeof(CheckOptions) == 56, "CheckOptions's size");
static_assert(offsetof(CheckOptions, syslog) == 1, "syslog");
static_assert(offsetof(CheckOptions, location) == 8, "location");
static_assert(offsetof(CheckOptions, extra) == 40, "the private part");
static_assert(sizeof(CheckReport) == 40, "CheckReport's size");
static_assert(offsetof(CheckReport, extra) == 24, "the private part");
}  // namespace paramcheck

using paramcheck::CheckFailure;
using paramcheck::CheckOptions;
using paramcheck::CheckReport;
using paramcheck::FailureCode;

class ParameterChecker {
 public:
  static bool check(Argument& source, const Json::Value& ruleSet);
  static bool isValid(Argument& source, std::string key,
                      const Json::Value& keyRule);
  static bool check(Argument& source, const Json::Value& ruleSet,
                    CheckReport& report, CheckOptions options);
  static bool check(Json::Value params, const Json::Value& ruleSet,
                    CheckReport& report, CheckOptions options);
};

// The type information the library exports for Argument. A hand-made table
// claims it, so that the object's dynamic type is the one the library expects
// (the undefined-behaviour sanitizer checks it on every virtual call).
extern const std::type_info kLibraryArgumentType __asm__("_ZTI8Argument");

namespace {

std::vector<std::string> logged;

// The library logs through syslog(); glibc routes it to __syslog_chk() when
// built with _FORTIFY_SOURCE. Both land here.
void record(const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  logged.emplace_back(line);
}

}  // namespace

extern "C" {
void syslog(int /*priority*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}
// NOLINTNEXTLINE(bugprone-reserved-identifier)
void __syslog_chk(int /*priority*/, int /*flag*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}
}

namespace {

// What both kinds of source below answer, and what they record.
struct Answers {
  Json::Value params;
  std::vector<std::string> calls;

  bool slot0(const std::string& key) {
    calls.push_back("slot0:" + key);
    return params.isMember(key);
  }
  Json::Value slot1(const std::string& key) {
    calls.push_back("slot1:" + key);
    return params.isMember(key) ? params[key] : Json::Value();
  }
};

// A source laid out by hand: the vtable pointer, then data. The table is the
// Itanium layout: offset to the complete object, type information, then the
// slots, which receive the object as their first argument.
struct HandMadeSource;
using Slot0 = bool (*)(HandMadeSource*, std::string);
using Slot1 = Json::Value (*)(HandMadeSource*, std::string);
struct HandMadeTable {
  std::ptrdiff_t offsetToTop;
  const std::type_info* type;
  Slot0 slot0;
  Slot1 slot1;
};

struct HandMadeSource {
  const void* vptr;
  Answers* answers;
};

// NOLINTNEXTLINE(performance-unnecessary-value-param): the slot's signature
bool handMadeSlot0(HandMadeSource* self, std::string key) {
  return self->answers->slot0(key);
}
// NOLINTNEXTLINE(performance-unnecessary-value-param): the slot's signature
Json::Value handMadeSlot1(HandMadeSource* self, std::string key) {
  return self->answers->slot1(key);
}

const HandMadeTable kTable = {0, &kLibraryArgumentType, &handMadeSlot0,
                              &handMadeSlot1};

HandMadeSource handMade(Answers& answers) {
  const char* slots =
      reinterpret_cast<const char*>(&kTable) + offsetof(HandMadeTable, slot0);
  return HandMadeSource{slots, &answers};
}

#if !defined(LAYOUT_TEST_SANITIZE_VPTR)
// A class with the same two virtual functions in the same order under a name
// of its own, as a host might declare it without the header. Its type
// information is its own, which the undefined-behaviour sanitizer refuses, so
// sanitized builds leave it out.
class MirrorSource {
 public:
  explicit MirrorSource(Answers& answers) : answers_(&answers) {}
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual bool has(std::string key) { return answers_->slot0(key); }
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual Json::Value get(std::string key) { return answers_->slot1(key); }

 private:
  Answers* answers_;
};
#endif

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "bad JSON in the test: " << text << ": " << errors;
  }
  return value;
}

// Consecutive repeats of a call dropped: how often a check fetches a value
// again is not what this test is about.
std::vector<std::string> collapsed(std::vector<std::string> calls) {
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  return calls;
}

struct LayoutCase {
  const char* name;
  const char* params;
  const char* key;  // isValid of this key under `rules`; check() when null
  const char* rules;
  bool result;
  std::vector<std::string> calls;  // collapsed
  std::size_t lines;
};

const LayoutCase kCases[] = {
    // A present key: presence through slot 0, then its value through slot 1.
    {"present_int",
     R"({"id": 5})",
     "id",
     R"({"type": 1})",
     true,
     {"slot0:id", "slot1:id"},
     0},
    // Slot 1's value is what is judged, by value, an object included.
    {"value_is_judged",
     R"({"id": "five"})",
     "id",
     R"({"type": 1})",
     false,
     {"slot0:id", "slot1:id"},
     1},
    {"object_value",
     R"({"filter": {"a": [1, 2]}})",
     "filter",
     R"({"type": 7})",
     true,
     {"slot0:filter", "slot1:filter"},
     0},
    // Slot 0's answer is what decides presence: no value is asked for.
    {"absent_necessary",
     R"({})",
     "id",
     R"({"type": 1, "necessary": true})",
     false,
     {"slot0:id"},
     1},
    {"absent_optional",
     R"({"other": 1})",
     "id",
     R"({"type": 1})",
     true,
     {"slot0:id"},
     0},
    // The rule-set walk and the has_one groups go through the same slots.
    {"rule_set",
     R"({"a": "x", "b": {}})",
     nullptr,
     R"({"field": {"a": {"type": 4}, "b": {"type": 7}},
         "has_one": [["c", "a"]]})",
     true,
     {"slot0:a", "slot1:a", "slot0:b", "slot1:b", "slot0:c", "slot0:a"},
     0},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

bool run(Argument& source, const LayoutCase& c) {
  const Json::Value rules = parse(c.rules);
  return c.key != nullptr ? ParameterChecker::isValid(source, c.key, rules)
                          : ParameterChecker::check(source, rules);
}

class LayoutTest : public testing::TestWithParam<LayoutCase> {
 protected:
  void SetUp() override { logged.clear(); }

  void expectCalls(bool result, const Answers& answers) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(collapsed(answers.calls), c.calls);
    EXPECT_EQ(logged.size(), c.lines) << testing::PrintToString(logged);
  }
};

TEST_P(LayoutTest, HandMadeTableIsCalledThroughSlot0ThenSlot1) {
  Answers answers{parse(GetParam().params), {}};
  HandMadeSource source = handMade(answers);
  const bool result = run(reinterpret_cast<Argument&>(source), GetParam());
  expectCalls(result, answers);
}

#if !defined(LAYOUT_TEST_SANITIZE_VPTR)
TEST_P(LayoutTest, ClassDeclaredWithoutTheHeaderIsCalledInDeclarationOrder) {
  Answers answers{parse(GetParam().params), {}};
  MirrorSource source(answers);
  const bool result = run(reinterpret_cast<Argument&>(source), GetParam());
  expectCalls(result, answers);
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, LayoutTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

// The library fills a report laid out as above: every member where a host
// built against 2.0.0 reads it.
TEST(ReportLayout, TheLibraryFillsEveryMemberAtItsFrozenOffset) {
  logged.clear();
  const Json::Value rules = parse(R"({
      "field": {"a/b": {"type": 8}, "n": {"type": 2, "necessary": true}},
      "has_one": [["x", "y"]]})");
  CheckReport report;
  report.failures.resize(3);  // cleared by the check
  CheckOptions options{/*allKeys=*/true, /*syslog=*/true, "body", nullptr};
  EXPECT_FALSE(ParameterChecker::check(parse(R"({"a/b": ["s", 7]})"), rules,
                                       report, options));
  ASSERT_EQ(report.failures.size(), 3U);
  ASSERT_EQ(logged.size(), 3U);

  const CheckFailure& element = report.failures[0];
  EXPECT_EQ(element.code, FailureCode::BadElement);
  EXPECT_EQ(element.key, "a/b");
  EXPECT_TRUE(element.names.empty());
  EXPECT_EQ(element.typeCode, 8);
  EXPECT_EQ(element.got, Json::intValue);
  EXPECT_TRUE(element.hasIndex);
  EXPECT_EQ(element.index, 1U);
  EXPECT_EQ(element.pointer, "/a~1b/1");
  EXPECT_EQ(element.message, "a/b[1] must be a string, not a number");
  EXPECT_EQ(element.logLine, logged[0]);

  const CheckFailure& missing = report.failures[1];
  EXPECT_EQ(missing.code, FailureCode::MissingKey);
  EXPECT_EQ(missing.key, "n");
  EXPECT_EQ(missing.typeCode, 0);
  EXPECT_FALSE(missing.hasIndex);
  EXPECT_EQ(missing.pointer, "/n");
  EXPECT_EQ(missing.logLine, logged[1]);

  const CheckFailure& group = report.failures[2];
  EXPECT_EQ(group.code, FailureCode::MissingGroup);
  EXPECT_EQ(group.key, "");
  EXPECT_EQ(group.names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(group.pointer, "");
  EXPECT_EQ(group.logLine, logged[2]);

  EXPECT_FALSE(report.serverFault());
  const Json::Value errors = report.problem(400)["errors"];
  ASSERT_EQ(errors.size(), 3U);
  for (const Json::Value& error : errors) {
    EXPECT_EQ(error["in"], "body");  // kept in the private part
  }
}

}  // namespace
