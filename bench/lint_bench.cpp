// lintRuleSet on rule sets of growing size, to show that the time it adds to
// a service's start grows linearly with the rule set, and RuleSet::parse on
// the same rule sets' text (strict reading, JsonCpp's reading, the lint and
// the preparation), beside it:
//   build/bench/bench/rulesetlint_bench
// Each rule set has N key rules, over every type code, half of them
// necessary, and N/10 has_one groups of three names each, read from text as
// a service would load it. The last rule is misspelt, so that a finding is
// made and sorted.

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <parameterchecker/lint.h>
#include <parameterchecker/ruleset.h>

#include <cstdint>
#include <memory>
#include <string>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

std::string ruleSetText(std::int64_t keys) {
  constexpr int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};
  std::string text = "{\"field\": {";
  for (std::int64_t i = 0; i < keys; ++i) {
    text += (i == 0 ? "" : ", ");
    text += "\"key" + std::to_string(i) +
            "\": {\"type\": " + std::to_string(kCodes[i % 14]) +
            (i % 2 == 0 ? ", \"necessary\": true" : "") +
            (i + 1 == keys ? ", \"necesary\": true" : "") + "}";
  }
  text += "}, \"has_one\": [";
  for (std::int64_t g = 0; g < keys / 10; ++g) {
    text += (g == 0 ? "[" : ", [");
    for (std::int64_t j = 0; j < 3; ++j) {
      text += (j == 0 ? "" : ", ");
      text += "\"key" + std::to_string((g * 7 + j * 3) % keys) + "\"";
    }
    text += "]";
  }
  text += "]}";
  return text;
}

Json::Value ruleSet(std::int64_t keys) {
  const std::string text = ruleSetText(keys);
  Json::Value value;
  const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

void BM_LintRuleSet(benchmark::State& state) {
  const Json::Value rules = ruleSet(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(lintRuleSet(rules));
  }
  state.SetComplexityN(state.range(0));
  state.counters["keys"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LintRuleSet)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

void BM_RuleSetParse(benchmark::State& state) {
  const std::string text = ruleSetText(state.range(0));
  for (auto _ : state) {
    std::vector<RuleSetFinding> findings;
    const RuleSet rules = RuleSet::parse(text, &findings);
    if (!rules.ok() || findings.size() != 1) {
      state.SkipWithError("the rule set did not read as expected");
      break;
    }
    benchmark::DoNotOptimize(&rules);
  }
  state.SetComplexityN(state.range(0));
  state.counters["keys"] = static_cast<double>(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RuleSetParse)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
