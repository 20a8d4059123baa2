// Benchmarks of ParameterChecker::check against a hand-written floor and, when
// they were found at configure time, two JSON Schema validators.
//
// Every workload runs through every path: the floor (the checks a handler
// author would write by hand: isMember, then the JsonCpp predicates on the
// members in place), the same floor on a freshly copied document moved in,
// check(Json::Value) with an lvalue and with an rvalue, APIArg, a caller's own
// Argument, a loop making exactly the has/get calls check makes of that
// source, and the peers. The checks with a failure report run beside them:
// check_report, check(Json::Value) of an rvalue filling a report with the
// default options; report_all, the same with allKeys and syslog off, as a
// handler answering its client with every reason does; valijson_all, valijson
// collecting every error into ValidationResults, its counterpart. The same
// rvalue checks against the rules prepared once as a RuleSet run as
// prepared_rvalue, prepared_report and prepared_report_all, on the parsed
// document in place (a JSONArg over it) as prepared_inplace, the floor's
// counterpart, and from the parameters' text (JsonCpp's reader, then the
// prepared check) as text_prepared. Each report
// and results object is made afresh for each call, as a handler makes it per
// request. Each case reports:
//   x_floor  its time over the floor's median time for the same workload
//            (rvalue paths over the rvalue floor);
//   x_loop   for the caller's own source, its time over the call loop's;
//   allocs   heap allocations per call, counted by operator new below.
// Log lines are formatted into a buffer and counted rather than sent to the
// log daemon, so failing cases measure the checker and not the socket.

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/catalogue.h>
#include <parameterchecker/ruleset.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syslog_hook.h"
#include "typical_texts.h"
#include "zul5/apirequest.h"

#if defined(PARAMETERCHECKER_BENCH_VALIJSON)
#include <valijson/adapters/jsoncpp_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>
#endif
#if defined(PARAMETERCHECKER_BENCH_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#endif

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

// ---------------------------------------------------------------------------
// Heap allocations, counted while a case's timed loop runs.

namespace {
bool gCounting = false;
std::size_t gAllocations = 0;

void* allocate(std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// ---------------------------------------------------------------------------
// The library's log lines: formatted as syslog would, then dropped.

namespace {
std::size_t gLogLines = 0;
}

void syslog_hook::onSyslog(int /*priority*/, const char* fmt, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, args);
  benchmark::DoNotOptimize(line);
  ++gLogLines;
}

namespace {

Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    throw std::runtime_error("bad JSON in a workload: " + errors);
  }
  return value;
}

[[maybe_unused]] std::string write(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// ---------------------------------------------------------------------------
// The floor: what a handler author writes by hand for a rule set known at
// compile time, here driven by a list of (key, code, necessary) so that one
// function serves every workload. Two lookups per key, no copies, no logging.

struct KeyPlan {
  std::string key;
  int code;
  bool necessary;
};

struct Plan {
  std::vector<KeyPlan> keys;
  std::vector<std::vector<std::string>> groups;
};

template <class Pred>
bool allOf(const Json::Value& array, Pred pred) {
  for (const Json::Value& element : array) {
    if (!pred(element)) {
      return false;
    }
  }
  return true;
}

bool isText(const Json::Value& value, std::string_view literal) {
  const char* begin = nullptr;
  const char* end = nullptr;
  return value.getString(&begin, &end) &&
         std::string_view(begin, static_cast<std::size_t>(end - begin)) ==
             literal;
}

bool isDigits(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end) || begin == end) {
    return false;
  }
  return std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; });
}

bool isStr(const Json::Value& v) { return v.isString(); }
bool isObj(const Json::Value& v) { return v.isObject(); }
bool isI(const Json::Value& v) { return v.isInt(); }
bool isU(const Json::Value& v) { return v.isUInt(); }

bool floorValue(const Json::Value& v, int code) {
  switch (code) {
    case 1:
      return v.isInt();
    case 2:
      return v.isUInt();
    case 3:
      return v.isDouble();
    case 4:
      return v.isString();
    case 5:
      return v.isBool() || isText(v, "true") || isText(v, "false");
    case 6:
      return v.isArray();
    case 7:
      return v.isObject();
    case 8:
      return v.isArray() && allOf(v, isStr);
    case 9:
      return v.isString() || (v.isArray() && allOf(v, isStr));
    case 10:
      return v.isInt() || (v.isArray() && allOf(v, isI));
    case 11:
      return v.isUInt() || (v.isArray() && allOf(v, isU));
    case 12:
      return v.isObject() || (v.isArray() && allOf(v, isObj));
    case 13:
      return v.isArray() && allOf(v, isObj);
    case 15:
      return v.isInt() || isDigits(v);
    default:
      return false;
  }
}

[[gnu::noinline]] bool floorCheck(const Json::Value& params, const Plan& plan) {
  bool ok = true;
  for (const KeyPlan& rule : plan.keys) {
    if (!params.isMember(rule.key)) {
      if (rule.necessary) {
        ok = false;
        break;
      }
      continue;
    }
    if (!floorValue(params[rule.key], rule.code)) {
      ok = false;
      break;
    }
  }
  for (const auto& group : plan.groups) {
    ok = std::any_of(
             group.begin(), group.end(),
             [&](const std::string& name) { return params.isMember(name); }) &&
         ok;
  }
  return ok;
}

// The same floor called as check(Json::Value) is: the document moved in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
[[gnu::noinline]] bool floorCheckMoved(Json::Value params, const Plan& plan) {
  return floorCheck(params, plan);
}

Plan planOf(const Json::Value& rules) {
  Plan plan;
  const Json::Value& fields = rules["field"];
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    plan.keys.push_back(
        {it.name(), (*it)["type"].asInt(), (*it)["necessary"].asBool()});
  }
  for (const Json::Value& group : rules["has_one"]) {
    std::vector<std::string> names;
    for (const Json::Value& name : group) {
      names.push_back(name.asString());
    }
    plan.groups.push_back(std::move(names));
  }
  return plan;
}

// ---------------------------------------------------------------------------
// A caller's own source: a JSON object it holds, a fresh copy for every get.

class OwnSource : public KeyedArgument {
 public:
  explicit OwnSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return params_.isMember(key); }
  std::vector<std::string> keys() override { return params_.getMemberNames(); }
  Json::Value get(std::string key) override {
    const Json::Value* value =
        params_.find(key.data(), key.data() + key.size());
    return value != nullptr ? *value : Json::Value();
  }

 private:
  Json::Value params_;
};

struct Call {
  bool isHas;
  std::string key;
};

// Notes the calls check makes, so that the loop baseline can make them too.
class NotingSource : public OwnSource {
 public:
  using OwnSource::OwnSource;
  bool has(std::string key) override {
    calls.push_back({true, key});
    return OwnSource::has(key);
  }
  Json::Value get(std::string key) override {
    calls.push_back({false, key});
    return OwnSource::get(key);
  }
  std::vector<Call> calls;
};

// ---------------------------------------------------------------------------
// JSON Schemas equivalent to a rule set, for the peers.

Json::Value schemaOfCode(int code) {
  auto type = [](const char* name) {
    Json::Value schema;
    schema["type"] = name;
    return schema;
  };
  auto ranged = [&](Json::Int64 low, Json::Int64 high) {
    Json::Value schema = type("integer");
    schema["minimum"] = low;
    schema["maximum"] = high;
    return schema;
  };
  auto arrayOf = [&](const Json::Value& items) {
    Json::Value schema = type("array");
    schema["items"] = items;
    return schema;
  };
  auto anyOf = [](const Json::Value& a, const Json::Value& b) {
    Json::Value schema;
    schema["anyOf"].append(a);
    schema["anyOf"].append(b);
    return schema;
  };
  const Json::Value int32 = ranged(-2147483648LL, 2147483647LL);
  const Json::Value uint32 = ranged(0, 4294967295LL);
  switch (code) {
    case 1:
      return int32;
    case 2:
      return uint32;
    case 3:
      return type("number");
    case 4:
      return type("string");
    case 5: {
      Json::Value text;
      text["enum"].append("true");
      text["enum"].append("false");
      return anyOf(type("boolean"), text);
    }
    case 6:
      return type("array");
    case 7:
      return type("object");
    case 8:
      return arrayOf(type("string"));
    case 9:
      return anyOf(type("string"), arrayOf(type("string")));
    case 10:
      return anyOf(int32, arrayOf(int32));
    case 11:
      return anyOf(uint32, arrayOf(uint32));
    case 12:
      return anyOf(type("object"), arrayOf(type("object")));
    case 13:
      return arrayOf(type("object"));
    case 15: {
      Json::Value digits = type("string");
      digits["pattern"] = "^[0-9]+$";
      return anyOf(int32, digits);
    }
    default:
      throw std::invalid_argument("no schema for this code");
  }
}

[[maybe_unused]] Json::Value schemaOf(const Json::Value& rules) {
  Json::Value schema;
  schema["type"] = "object";
  schema["properties"] = Json::Value(Json::objectValue);
  const Json::Value& fields = rules["field"];
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    schema["properties"][it.name()] = schemaOfCode((*it)["type"].asInt());
    if ((*it)["necessary"].asBool()) {
      schema["required"].append(it.name());
    }
  }
  for (const Json::Value& group : rules["has_one"]) {
    Json::Value oneOfGroup;
    for (const Json::Value& name : group) {
      Json::Value required;
      required["required"].append(name);
      oneOfGroup["anyOf"].append(required);
    }
    schema["allOf"].append(oneOfGroup);
  }
  return schema;
}

// ---------------------------------------------------------------------------
// Workloads.

struct Workload {
  std::string name;
  Json::Value rules;
  Json::Value params;
  bool expected = true;
  std::size_t elements = 0;  // array length, for the per-element figures
  Plan plan;
  std::vector<Call> calls;
  RuleSet prepared;  // the rules, read and prepared once
};

Json::Value keyRule(int code, bool necessary = false) {
  Json::Value rule;
  rule["type"] = code;
  if (necessary) {
    rule["necessary"] = true;
  }
  return rule;
}

// The typical rule set with a constraint on every key: bounds on the
// integers, lengths on the strings, an enum, item counts on the array and
// unknown keys refused. No pattern: kTypicalPatternRules adds one.
const char kTypicalConstrainedRules[] = R"({
  "field": {
    "id":     {"type": 10, "necessary": true, "minimum": 1, "maximum": 1000000},
    "name":   {"type": 4,  "necessary": true, "minLength": 1, "maxLength": 64},
    "email":  {"type": 4, "maxLength": 254},
    "phone":  {"type": 15, "maximum": 9999999999},
    "active": {"type": 5},
    "tags":   {"type": 9, "maxItems": 10, "maxLength": 32},
    "limit":  {"type": 11, "enum": [10, 20, 50, 100]},
    "filter": {"type": 7}
  },
  "has_one": [["email", "phone"]],
  "additionalProperties": false
})";

const char kTypicalRefRules[] = R"({
  "definitions": {
    "id":    {"type": 10, "minimum": 1, "maximum": 1000000},
    "name":  {"type": 4, "minLength": 1, "maxLength": 64},
    "email": {"type": 4, "maxLength": 254},
    "phone": {"type": 15, "maximum": 9999999999},
    "tags":  {"type": 9, "maxItems": 10, "maxLength": 32},
    "limit": {"type": 11, "enum": [10, 20, 50, 100]}
  },
  "field": {
    "id":     {"ref": "id", "type": 10, "necessary": true},
    "name":   {"ref": "name", "type": 4, "necessary": true},
    "email":  {"ref": "email", "type": 4},
    "phone":  {"ref": "phone", "type": 15},
    "active": {"type": 5},
    "tags":   {"ref": "tags", "type": 9},
    "limit":  {"ref": "limit", "type": 11},
    "filter": {"type": 7}
  },
  "has_one": [["email", "phone"]],
  "additionalProperties": false
})";

const char kTypicalPatternRules[] = R"({
  "field": {
    "id":     {"type": 10, "necessary": true, "minimum": 1, "maximum": 1000000},
    "name":   {"type": 4,  "necessary": true, "minLength": 1, "maxLength": 64},
    "email":  {"type": 4, "maxLength": 254, "pattern": "^[^@]+@[^@]+$"},
    "phone":  {"type": 15, "maximum": 9999999999},
    "active": {"type": 5},
    "tags":   {"type": 9, "maxItems": 10, "maxLength": 32},
    "limit":  {"type": 11, "enum": [10, 20, 50, 100]},
    "filter": {"type": 7}
  },
  "has_one": [["email", "phone"]],
  "additionalProperties": false
})";

const char kTypicalParams[] = R"({
  "id": 42, "name": "Ada Lovelace", "email": "ada@example.org",
  "phone": "5550100", "active": true, "tags": ["math", "engines"],
  "limit": 50, "filter": {"since": 1843}
})";

Json::Value arrayOf(int code, std::size_t n) {
  Json::Value array(Json::arrayValue);
  array.resize(static_cast<Json::ArrayIndex>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const auto index = static_cast<Json::ArrayIndex>(i);
    switch (code) {
      case 8:
      case 9:
        array[index] = "value-" + std::to_string(i);
        break;
      case 10:
        array[index] = static_cast<int>(i);
        break;
      case 11:
        array[index] = static_cast<unsigned>(i);
        break;
      default:  // 12, 13
        array[index] = Json::Value(Json::objectValue);
        array[index]["i"] = static_cast<int>(i);
        break;
    }
  }
  return array;
}

std::vector<Workload> makeWorkloads() {
  std::vector<Workload> all;
  auto add = [&all](std::string name, Json::Value rules, Json::Value params,
                    bool expected, std::size_t elements = 0) {
    Workload w;
    w.name = std::move(name);
    w.rules = std::move(rules);
    w.params = std::move(params);
    w.expected = expected;
    w.elements = elements;
    all.push_back(std::move(w));
  };

  const Json::Value typicalRules = parse(kTypicalRules);
  const Json::Value typical = parse(kTypicalParams);
  add("typical_pass", typicalRules, typical, true);
  Json::Value failFirst = typical;
  failFirst["active"] = "yes";  // "active" is the first key judged
  add("typical_fail_first", typicalRules, failFirst, false);
  // Every key wrong, the group still satisfied: what allKeys reports in full.
  Json::Value failAll = parse(R"({
    "id": "42", "name": 7, "email": 7, "phone": "", "active": "yes",
    "tags": 7, "limit": -1, "filter": []})");
  add("typical_fail_all", typicalRules, failAll, false);
  Json::Value failGroup = typical;
  failGroup.removeMember("email");
  failGroup.removeMember("phone");
  add("typical_fail_group", typicalRules, failGroup, false);
  add("typical_constrained_pass", parse(kTypicalConstrainedRules), typical,
      true);
  add("typical_pattern_pass", parse(kTypicalPatternRules), typical, true);
  // The constrained rules again, each key's constraints in a definition it
  // refers to: a prepared rule set merges them once, so the rows should match.
  add("typical_ref_pass", parse(kTypicalRefRules), typical, true);

  // One timestamp judged by its length, and by its whole RFC 3339 grammar.
  const Json::Value stamp = parse(R"({"at": "2024-02-29T12:34:56.789+01:00"})");
  add("string_maxlength_pass",
      parse(R"({"field": {"at": {"type": 4, "necessary": true,
                                 "maxLength": 64}}})"),
      stamp, true);
  add("string_datetime_pass",
      parse(R"({"field": {"at": {"type": 4, "necessary": true,
                                 "format": "date-time"}}})"),
      stamp, true);

  Json::Value codesRules;
  const Json::Value codesParams = parse(R"({
    "c01": -7, "c02": 7, "c03": 2.5, "c04": "s", "c05": "false", "c06": [1],
    "c07": {}, "c08": ["a", "b"], "c09": "a", "c10": [1, 2], "c11": 7,
    "c12": {"a": 1}, "c13": [{}], "c15": "0042"})");
  for (const int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15}) {
    char key[8];
    std::snprintf(key, sizeof key, "c%02d", code);
    codesRules["field"][key] = keyRule(code, true);
  }
  add("all_codes", codesRules, codesParams, true);

  for (const std::size_t n : {10, 1000, 100000}) {
    for (const int code : {8, 9, 10, 11, 12, 13}) {
      Json::Value rules;
      rules["field"]["list"] = keyRule(code, true);
      Json::Value params;
      params["list"] = arrayOf(code, n);
      add("array" + std::to_string(code) + "_n" + std::to_string(n), rules,
          params, true, n);
    }
  }

  for (const std::size_t n : {1000, 100000}) {
    Json::Value rules;
    rules["field"]["list"] = keyRule(8, true);
    rules["field"]["list"]["maxLength"] = 16;
    Json::Value params;
    params["list"] = arrayOf(8, n);
    add("array8_maxlength_n" + std::to_string(n), rules, params, true, n);
  }

  Json::Value manyRules;
  Json::Value manyParams;
  const int cycle[] = {1, 4, 5, 10, 11, 15, 9, 3};
  for (int i = 0; i < 1000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "k%04d", i);
    const int code = cycle[i % 8];
    manyRules["field"][key] = keyRule(code, i % 3 == 0);
    switch (code) {
      case 4:
      case 9:
        manyParams[key] = "text";
        break;
      case 5:
        manyParams[key] = true;
        break;
      case 15:
        manyParams[key] = "12345";
        break;
      case 3:
        manyParams[key] = 0.5;
        break;
      default:
        manyParams[key] = i;
        break;
    }
  }
  add("keys_1000", manyRules, manyParams, true);

  for (Workload& w : all) {
    w.plan = planOf(w.rules);
    w.prepared = RuleSet::fromJson(w.rules);
    NotingSource noting(w.params);
    const bool got = ParameterChecker::check(noting, w.rules);
    if (got != w.expected || floorCheck(w.params, w.plan) != w.expected) {
      throw std::logic_error("workload " + w.name + " has the wrong verdict");
    }
    w.calls = std::move(noting.calls);
  }
  return all;
}

// ---------------------------------------------------------------------------
// The cases.

enum class Path {
  Floor,
  FloorRvalue,
  CallLoop,
  CheckLvalue,
  CheckRvalue,
  ApiArg,
  OwnSource,
  Valijson,
  RapidJson,
  ReportRvalue,
  ReportAll,
  ReportAllJsonArg,
  ValijsonAll,
  Prepared,
  PreparedReport,
  PreparedReportAll,
  PreparedProblem,
  PreparedProblemCatalogue,
  TextPrepared,
  PreparedInPlace,
};

// Median seconds per call of the baseline paths, per workload, so far.
std::map<std::string, std::vector<double>> gBaselines;

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Fresh documents for the rvalue paths, made before they are timed: each call
// moves one in, as a handler moves in the document it has just parsed.
//
// The pool holds up to 4,096 of them (about 8 MB for the typical request),
// copied in one paused batch: more than the caches hold, so each document a
// call moves in, and destroys, is cache-cold. A handler's document was
// parsed just before the check and is hot, so the pool overstates what
// walking and destroying it costs: in one run the typical request's pooled
// rows took 0.1 to 0.3 us (10 to 45%) more than their twins, and documents
// of 1,000 members or items two to three times their twins' time. Each pooled
// row has a twin with "/hot" after its name, whose pool is a ring of copies of
// the same document, refilled in a paused batch when it runs out: 64 copies of
// a small document, fewer of a larger one (about 4,096 values in all, so within
// the core's own 1 MiB cache; one copy past that). Each call moves in a
// document copied a few calls before, still hot, as a handler's is. A pause and
// resume costs about 0.4 us of timed clock reads; spread over the ring it adds
// about 6 ns to a small document's call. The pooled row minus its twin is what
// the cold pool adds.
std::size_t valueCount(const Json::Value& value) {
  std::size_t count = 1;
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& member : value) {
      count += valueCount(member);
    }
  }
  return count;
}

class Pool {
 public:
  Pool(const Json::Value& master, std::size_t elements, bool hot)
      : master_(master),
        docs_(hot ? std::clamp<std::size_t>(4096 / valueCount(master), 1, 64)
                  : std::clamp<std::size_t>(200000 / (elements + 16), 4, 4096)),
        next_(docs_.size()) {}

  Json::Value& take(benchmark::State& state, double& pausedSeconds) {
    if (next_ == docs_.size()) {
      const auto start = std::chrono::steady_clock::now();
      const bool counting = gCounting;
      gCounting = false;
      state.PauseTiming();
      for (Json::Value& doc : docs_) {
        doc = master_;
      }
      state.ResumeTiming();
      gCounting = counting;
      pausedSeconds += std::chrono::duration<double>(
                           std::chrono::steady_clock::now() - start)
                           .count();
      next_ = 0;
    }
    return docs_[next_++];
  }

 private:
  const Json::Value& master_;
  std::vector<Json::Value> docs_;
  std::size_t next_;
};

// One timed loop over `body`, with the counters every case reports.
template <class Body>
void timeCase(benchmark::State& state, const Workload& w, Path path, bool hot,
              Body body) {
  double paused = 0;
  std::size_t calls = 0;
  bool wrong = false;
  gAllocations = 0;
  gCounting = true;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Using the verdict keeps the call from being optimised away.
    wrong = (body(paused) != w.expected) || wrong;
    ++calls;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count() -
      paused;
  gCounting = false;
  if (wrong) {
    state.SkipWithError("wrong verdict");
    return;
  }
  const double perCall = calls == 0 ? 0 : seconds / static_cast<double>(calls);
  state.counters["allocs"] = calls == 0 ? 0
                                        : static_cast<double>(gAllocations) /
                                              static_cast<double>(calls);
  if (w.elements != 0) {
    state.SetItemsProcessed(static_cast<int64_t>(calls * w.elements));
  }
  const bool rvalue = path == Path::CheckRvalue || path == Path::FloorRvalue ||
                      path == Path::ReportRvalue || path == Path::ReportAll ||
                      path == Path::Prepared || path == Path::PreparedReport ||
                      path == Path::PreparedReportAll;
  // A hot twin's ratio is to the hot rvalue floor.
  const std::string floorKey =
      w.name + (rvalue ? (hot ? "/rvalue_hot" : "/rvalue") : "/lvalue");
  // Short runs are the library's own estimate of the iterations needed; only
  // runs long enough to measure feed the baselines.
  const bool measured = seconds >= 0.02;
  if (measured && (path == Path::Floor || path == Path::FloorRvalue)) {
    gBaselines[floorKey].push_back(perCall);
  } else if (measured && path == Path::CallLoop) {
    gBaselines[w.name + "/loop"].push_back(perCall);
  }
  const double floor = median(gBaselines[floorKey]);
  if (floor > 0) {
    state.counters["x_floor"] = perCall / floor;
  }
  if (path == Path::OwnSource) {
    const double loop = median(gBaselines[w.name + "/loop"]);
    if (loop > 0) {
      state.counters["x_loop"] = perCall / loop;
    }
  }
}

void runCase(benchmark::State& state, const Workload* workload, Path path,
             bool hot) {
  const Workload& w = *workload;
  switch (path) {
    case Path::Floor:
      return timeCase(state, w, path, hot,
                      [&](double&) { return floorCheck(w.params, w.plan); });
    case Path::FloorRvalue: {
      Pool pool(w.params, w.elements, hot);
      return timeCase(state, w, path, hot, [&](double& paused) {
        return floorCheckMoved(std::move(pool.take(state, paused)), w.plan);
      });
    }
    case Path::CallLoop: {
      OwnSource source(w.params);
      return timeCase(state, w, path, hot, [&](double&) {
        for (const Call& call : w.calls) {
          if (call.isHas) {
            benchmark::DoNotOptimize(source.has(call.key));
          } else {
            Json::Value value = source.get(call.key);
            benchmark::DoNotOptimize(value);
          }
        }
        return w.expected;
      });
    }
    case Path::CheckLvalue:
      return timeCase(state, w, path, hot, [&](double&) {
        return ParameterChecker::check(w.params, w.rules);
      });
    case Path::CheckRvalue: {
      Pool pool(w.params, w.elements, hot);
      return timeCase(state, w, path, hot, [&](double& paused) {
        return ParameterChecker::check(std::move(pool.take(state, paused)),
                                       w.rules);
      });
    }
    case Path::ReportRvalue: {
      Pool pool(w.params, w.elements, hot);
      return timeCase(state, w, path, hot, [&](double& paused) {
        paramcheck::CheckReport report;
        return ParameterChecker::check(std::move(pool.take(state, paused)),
                                       w.rules, report);
      });
    }
    case Path::ReportAll: {
      Pool pool(w.params, w.elements, hot);
      CheckOptions options;
      options.allKeys = true;
      options.syslog = false;
      return timeCase(state, w, path, hot, [&](double& paused) {
        paramcheck::CheckReport report;
        const bool ok = ParameterChecker::check(
            std::move(pool.take(state, paused)), w.rules, report, options);
        benchmark::DoNotOptimize(report.failures.data());
        return ok;
      });
    }
    case Path::PreparedInPlace: {
      // The parsed document read where it is (a JSONArg over it, made
      // once): what the floor does, against the prepared rule set.
      JSONArg source(w.params);
      return timeCase(state, w, path, hot, [&](double&) {
        return ParameterChecker::check(source, w.prepared);
      });
    }
    case Path::Prepared: {
      Pool pool(w.params, w.elements, hot);
      return timeCase(state, w, path, hot, [&](double& paused) {
        return ParameterChecker::check(std::move(pool.take(state, paused)),
                                       w.prepared);
      });
    }
    case Path::PreparedReport: {
      Pool pool(w.params, w.elements, hot);
      return timeCase(state, w, path, hot, [&](double& paused) {
        paramcheck::CheckReport report;
        return ParameterChecker::check(std::move(pool.take(state, paused)),
                                       w.prepared, report);
      });
    }
    case Path::PreparedReportAll: {
      Pool pool(w.params, w.elements, hot);
      CheckOptions options;
      options.allKeys = true;
      options.syslog = false;
      return timeCase(state, w, path, hot, [&](double& paused) {
        paramcheck::CheckReport report;
        const bool ok = ParameterChecker::check(
            std::move(pool.take(state, paused)), w.prepared, report, options);
        benchmark::DoNotOptimize(report.failures.data());
        return ok;
      });
    }
    case Path::PreparedProblem:
    case Path::PreparedProblemCatalogue: {
      // The reply a handler sends, every reason in it: in the built-in
      // English (the records' own words), or re-written from a catalogue
      // (the English text read as a catalogue of its own, so that only the
      // rendering differs).
      static const paramcheck::Catalogue kOther =
          paramcheck::Catalogue::parse(paramcheck::Catalogue::englishText());
      CheckOptions options;
      options.allKeys = true;
      options.syslog = false;
      const bool withCatalogue = path == Path::PreparedProblemCatalogue;
      return timeCase(state, w, path, hot, [&](double&) {
        JSONArg source(w.params);
        paramcheck::CheckReport report;
        const bool ok =
            ParameterChecker::check(source, w.prepared, report, options);
        const Json::Value problem =
            withCatalogue ? report.problem(400, kOther) : report.problem(400);
        benchmark::DoNotOptimize(problem.size());
        return ok;
      });
    }
    case Path::TextPrepared: {
      // From the request body's text: JsonCpp's reader, made once, then the
      // prepared check of the value it read, moved in.
      const std::string text = write(w.params);
      const std::unique_ptr<Json::CharReader> reader(
          Json::CharReaderBuilder().newCharReader());
      return timeCase(state, w, path, hot, [&](double&) {
        Json::Value params;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &params,
                           &errors)) {
          return !w.expected;
        }
        return ParameterChecker::check(std::move(params), w.prepared);
      });
    }
    case Path::ReportAllJsonArg: {
      // The document read where it is, as valijson's adapter reads it: the
      // source is made once, outside the timing, like the adapter.
      JSONArg source(w.params);
      CheckOptions options;
      options.allKeys = true;
      options.syslog = false;
      return timeCase(state, w, path, hot, [&](double&) {
        paramcheck::CheckReport report;
        const bool ok =
            ParameterChecker::check(source, w.rules, report, options);
        benchmark::DoNotOptimize(report.failures.data());
        return ok;
      });
    }
    case Path::ApiArg: {
      if (w.rules.isMember("additionalProperties")) {
        return state.SkipWithError("a request cannot list its keys");
      }
      KEST::APIRequest request(w.params);
      return timeCase(state, w, path, hot, [&](double&) {
        return ParameterChecker::check(&request, w.rules);
      });
    }
    case Path::OwnSource: {
      OwnSource source(w.params);
      return timeCase(state, w, path, hot, [&](double&) {
        return ParameterChecker::check(source, w.rules);
      });
    }
    case Path::Valijson:
    case Path::ValijsonAll: {
#if defined(PARAMETERCHECKER_BENCH_VALIJSON)
      const Json::Value schemaJson = schemaOf(w.rules);
      valijson::Schema schema;
      valijson::SchemaParser parser;
      parser.populateSchema(valijson::adapters::JsonCppAdapter(schemaJson),
                            schema);
      valijson::Validator validator;
      const valijson::adapters::JsonCppAdapter target(w.params);
      if (path == Path::Valijson) {
        return timeCase(state, w, path, hot, [&](double&) {
          return validator.validate(schema, target, nullptr);
        });
      }
      // Given a results object, valijson goes on past the first error and
      // records every one, with its context (path) and description.
      return timeCase(state, w, path, hot, [&](double&) {
        valijson::ValidationResults results;
        const bool ok = validator.validate(schema, target, &results);
        benchmark::DoNotOptimize(results.numErrors());
        return ok;
      });
#else
      return state.SkipWithError("built without valijson");
#endif
    }
    case Path::RapidJson: {
#if defined(PARAMETERCHECKER_BENCH_RAPIDJSON)
      rapidjson::Document schemaDoc;
      schemaDoc.Parse(write(schemaOf(w.rules)).c_str());
      const rapidjson::SchemaDocument schema(schemaDoc);
      rapidjson::Document doc;
      doc.Parse(write(w.params).c_str());
      rapidjson::SchemaValidator validator(schema);
      return timeCase(state, w, path, hot, [&](double&) {
        validator.Reset();
        return doc.Accept(validator) && validator.IsValid();
      });
#else
      return state.SkipWithError("built without RapidJSON");
#endif
    }
  }
}

const std::vector<Workload>& workloads() {
  static const std::vector<Workload> all = makeWorkloads();
  return all;
}

void registerAll() {
  const std::pair<Path, const char*> paths[] = {
    // Baselines first: the other cases' ratios are taken against them.
    {Path::Floor, "floor"},
    {Path::FloorRvalue, "floor_rvalue"},
    {Path::CallLoop, "call_loop"},
    {Path::CheckLvalue, "check_lvalue"},
    {Path::CheckRvalue, "check_rvalue"},
    {Path::ReportRvalue, "check_report"},
    {Path::ReportAll, "report_all"},
    {Path::ReportAllJsonArg, "report_all_jsonarg"},
    {Path::Prepared, "prepared_rvalue"},
    {Path::PreparedInPlace, "prepared_inplace"},
    {Path::PreparedReport, "prepared_report"},
    {Path::PreparedReportAll, "prepared_report_all"},
    {Path::PreparedProblem, "prepared_problem"},
    {Path::PreparedProblemCatalogue, "prepared_problem_catalogue"},
    {Path::TextPrepared, "text_prepared"},
    {Path::ApiArg, "apiarg"},
    {Path::OwnSource, "own_source"},
#if defined(PARAMETERCHECKER_BENCH_VALIJSON)
    {Path::Valijson, "valijson"},
    {Path::ValijsonAll, "valijson_all"},
#endif
#if defined(PARAMETERCHECKER_BENCH_RAPIDJSON)
    {Path::RapidJson, "rapidjson"},
#endif
  };
  // The paths that move in a document from a Pool, each with a hot twin.
  const Path pooled[] = {Path::FloorRvalue,      Path::CheckRvalue,
                         Path::ReportRvalue,     Path::ReportAll,
                         Path::Prepared,         Path::PreparedReport,
                         Path::PreparedReportAll};
  for (const Workload& w : workloads()) {
    for (const auto& [path, name] : paths) {
      const bool twin = std::find(std::begin(pooled), std::end(pooled), path) !=
                        std::end(pooled);
      for (const bool hot : {false, true}) {
        if (hot && !twin) {
          continue;
        }
        auto* bench = benchmark::RegisterBenchmark(
            (w.name + "/" + name + (hot ? "/hot" : "")).c_str(), runCase, &w,
            path, hot);
        // A call on 100,000 elements takes milliseconds: give each repetition
        // more than one of them, or a single disturbed call sets the median.
        if (w.elements >= 100000) {
          bench->MinTime(0.3);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::AddCustomContext("log_lines_note",
                              "log lines formatted and dropped, not sent");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
