// What a hostile request costs beside its control of the same size: the
// checks whose work once grew with the product of the request and the rule
// set, on the raw and the prepared path, and a pattern at the program-size
// cap on text that defeats RE2's DFA. Each row's x_control counter is its
// time over its control's (the median of the control's runs so far, so run
// the control first, as registered), and bytes_per_second gives a pattern's
// cost per byte.
//
//   cost/<case>/<path>/hostile   the hostile request
//   cost/<case>/<path>/control   the same size, benign

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/report.h>
#include <parameterchecker/ruleset.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "colliding_strings.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using testing_support::collidingString;
using testing_support::U64;

struct Case {
  std::string name;
  Json::Value rules;
  Json::Value controlRules;
  Json::Value hostile;
  Json::Value control;
  bool allKeys = false;
};

Json::Value oneKey(const Json::Value& rule) {
  Json::Value rules(Json::objectValue);
  rules["field"]["k"] = rule;
  return rules;
}

std::vector<Case> makeCases() {
  std::vector<Case> cases;
  constexpr unsigned kCount = 85229;
  constexpr unsigned kSpread = 43186;
  {
    Case c;
    c.name = "unique_integers";
    c.rules = oneKey(Json::Value());
    c.rules["field"]["k"]["type"] = 11;
    c.rules["field"]["k"]["uniqueItems"] = true;
    for (unsigned i = 0; i < kCount - kSpread; ++i) {
      c.hostile["k"].append(Json::UInt{i});
    }
    for (unsigned i = 1; i <= kSpread; ++i) {
      c.hostile["k"].append(Json::UInt{i * kCount});
    }
    for (unsigned i = 0; i < kCount; ++i) {
      c.control["k"].append(Json::UInt{i});
    }
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "unique_strings";
    c.rules = oneKey(Json::Value());
    c.rules["field"]["k"]["type"] = 8;
    c.rules["field"]["k"]["uniqueItems"] = true;
    for (unsigned i = 0; i < kCount - kSpread; ++i) {
      c.hostile["k"].append("s" + std::to_string(i));
    }
    for (unsigned i = 1; i <= kSpread; ++i) {
      c.hostile["k"].append(collidingString(i));
    }
    for (unsigned i = 0; i < kCount; ++i) {
      c.control["k"].append("s" + std::to_string(i));
    }
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "enum";
    c.rules = oneKey(Json::Value());
    c.rules["field"]["k"]["type"] = 10;
    for (int i = 0; i < 1000; ++i) {
      c.rules["field"]["k"]["enum"].append(i);
    }
    for (int i = 0; i < 100000; ++i) {
      c.hostile["k"].append(999);
      c.control["k"].append(0);
    }
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "unknown_keys";
    c.allKeys = true;
    Json::Value rules(Json::objectValue);
    rules["field"] = Json::Value(Json::objectValue);
    rules["additionalProperties"] = false;
    c.rules = rules;
    c.controlRules = rules;
    Json::Value group(Json::arrayValue);
    for (int i = 0; i < 1000; ++i) {
      group.append("g" + std::to_string(i));
    }
    c.rules["has_one"].append(group);
    c.controlRules["has_one"].append(Json::Value(Json::arrayValue));
    c.controlRules["has_one"][0].append("g0");
    for (int i = 0; i < 99990; ++i) {
      c.hostile["u" + std::to_string(i)] = 1;
    }
    c.hostile["g0"] = 1;
    c.control = c.hostile;
    cases.push_back(c);
  }
  {
    // The pattern from the hostile review, refused; its control the same
    // length of 'a'.
    Case c;
    c.name = "pattern_refused";
    c.rules = oneKey(Json::Value());
    c.rules["field"]["k"]["type"] = 4;
    c.rules["field"]["k"]["pattern"] = "^[a-t]*[a-q][^u-z]{1000}x[a-z]*$";
    std::mt19937 random(1);
    std::string text(256 * 1024, 'a');
    for (char& ch : text) {
      ch = static_cast<char>('a' + random() % 20);
    }
    c.hostile["k"] = text;
    c.control["k"] = std::string(text.size(), 'a');
    cases.push_back(c);
    // The worst pattern the cap admits (512 instructions, one per step of
    // a run of [a-z]) on the same text: the worst time per byte admitted.
    c.name = "pattern_at_cap";
    c.rules["field"]["k"]["pattern"] = "^[a-t]*[a-q][a-z]{506}x[a-z]*$";
    cases.push_back(c);
  }
  for (Case& c : cases) {
    if (c.controlRules.isNull()) {
      c.controlRules = c.rules;
    }
  }
  return cases;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = makeCases();
  return all;
}

std::map<std::string, std::vector<double>> gControls;

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void run(benchmark::State& state, const Case* c, bool prepared, bool hostile) {
  const Json::Value& params = hostile ? c->hostile : c->control;
  const Json::Value& rules = hostile ? c->rules : c->controlRules;
  const RuleSet ruleSet = RuleSet::fromJson(rules);
  CheckOptions options;
  options.allKeys = c->allKeys;
  options.syslog = false;
  // Read in place, as a JSONArg's own parameters are: no copy per call.
  JSONArg source(params);
  std::size_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CheckReport report;
    const bool ok =
        prepared ? ParameterChecker::check(source, ruleSet, report, options)
                 : ParameterChecker::check(source, rules, report, options);
    benchmark::DoNotOptimize(ok);
    ++calls;
  }
  const double perCall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count() /
      static_cast<double>(calls == 0 ? 1 : calls);
  const std::string key = c->name + (prepared ? "/prepared" : "/raw");
  if (!hostile) {
    gControls[key].push_back(perCall);
  } else if (const double control = median(gControls[key]); control > 0) {
    state.counters["x_control"] = perCall / control;
  }
  if (params["k"].isString()) {
    state.SetBytesProcessed(
        static_cast<int64_t>(calls) *
        static_cast<int64_t>(params["k"].asString().size()));
  }
  state.counters["rule_set_ok"] = ruleSet.ok() ? 1 : 0;
}

void registerAll() {
  for (const Case& c : cases()) {
    for (const bool prepared : {false, true}) {
      for (const bool hostile : {false, true}) {
        const std::string name = "cost/" + c.name + "/" +
                                 (prepared ? "prepared" : "raw") + "/" +
                                 (hostile ? "hostile" : "control");
        benchmark::RegisterBenchmark(name.c_str(), run, &c, prepared, hostile)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
