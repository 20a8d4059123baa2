// The library's check straight from the request's text (checkBody,
// checkQuery), beside what a handler did before it: the reader, then the
// prepared check of the value it built. The same texts as the anchor rows
// (typical_texts.h, large_bodies.h), in the same binary and run.
//
// Rows:
//   fromtext/typical_*/verdict       checkBody, the verdict alone;
//   fromtext/typical_*/parse_check   parseBody, then the prepared check of the
//                                    value moved in (the hot document);
//   fromtext/typical_pass/accepted   checkBody with a report, handing back
//                                    the whole body as a Json::Value;
//   fromtext/typical_pass/accepted_two  the same, only "id" and "name";
//   fromtext/typical_fail_all/report_all, .../parse_report_all
//                                    every key wrong, a report with allKeys;
//   fromtext/typical_query/verdict, .../parse_check
//                                    the 8-pair query
//                                    (workloads/typical.query);
//   fromtext/{strings,items,keys}/{4KiB,64KiB,1MiB,4MiB}
//                                    checkBody on large bodies, in bytes/s.
// Lines the checker writes go to the benchmarks' syslog stand-in, formatted
// and dropped.

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/fromtext.h>
#include <parameterchecker/input.h>
#include <parameterchecker/ruleset.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "large_bodies.h"
#include "typical_texts.h"

namespace {

using paramcheck::CheckOptions;
using paramcheck::CheckReport;
using paramcheck::ParameterInput;
using paramcheck::RuleSet;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const RuleSet& typicalRules() {
  static const RuleSet rules = RuleSet::parse(kTypicalRules);
  return rules;
}

const RuleSet& queryRules() {
  static const RuleSet rules = RuleSet::parse(
      fileText(PARAMETERCHECKER_BENCH_WORKLOADS "/typical_query.rules.json"));
  return rules;
}

std::string queryText() {
  std::string text =
      fileText(PARAMETERCHECKER_BENCH_WORKLOADS "/typical.query");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// Runs `call` per iteration; the row fails if a call's verdict is not the
// one expected.
template <class Call>
void timeRow(benchmark::State& state, bool expected, const Call& call) {
  if (call() != expected) {
    state.SkipWithError("unexpected verdict");
    return;
  }
  for (auto _ : state) {
    bool verdict = call();
    benchmark::DoNotOptimize(verdict);
  }
}

void bodyRows(const char* name, const std::string& text, bool expected) {
  const std::string prefix = std::string("fromtext/") + name;
  benchmark::RegisterBenchmark(
      (prefix + "/verdict").c_str(), [text, expected](benchmark::State& state) {
        timeRow(state, expected,
                [&] { return paramcheck::checkBody(text, typicalRules()); });
      });
  benchmark::RegisterBenchmark(
      (prefix + "/parse_check").c_str(),
      [text, expected](benchmark::State& state) {
        timeRow(state, expected, [&] {
          Json::Value params;
          std::string error;
          if (!ParameterInput::parseBody(text, params, error)) {
            return false;
          }
          return ParameterChecker::check(std::move(params), typicalRules());
        });
      });
}

[[maybe_unused]] const bool kRegistered = [] {
  bodyRows("typical_pass", kTypicalPass, true);
  bodyRows("typical_fail_first", kTypicalFailFirst, false);
  bodyRows("typical_fail_all", kTypicalFailAll, false);
  bodyRows("typical_fail_group", kTypicalFailGroup, false);

  benchmark::RegisterBenchmark(
      "fromtext/typical_pass/accepted", [](benchmark::State& state) {
        const std::string text = kTypicalPass;
        timeRow(state, true, [&] {
          CheckReport report;
          Json::Value accepted;
          const bool ok =
              paramcheck::checkBody(text, typicalRules(), report, accepted);
          benchmark::DoNotOptimize(accepted.size());
          return ok;
        });
      });
  benchmark::RegisterBenchmark(
      "fromtext/typical_pass/accepted_two", [](benchmark::State& state) {
        const std::string text = kTypicalPass;
        const std::vector<std::string_view> only = {"id", "name"};
        timeRow(state, true, [&] {
          CheckReport report;
          Json::Value accepted;
          const bool ok = paramcheck::checkBody(text, typicalRules(), report,
                                                accepted, only);
          benchmark::DoNotOptimize(accepted.size());
          return ok;
        });
      });
  benchmark::RegisterBenchmark(
      "fromtext/typical_fail_all/report_all", [](benchmark::State& state) {
        const std::string text = kTypicalFailAll;
        const CheckOptions options(/*allKeysToo=*/true, /*syslogToo=*/false);
        timeRow(state, false, [&] {
          CheckReport report;
          return paramcheck::checkBody(text, typicalRules(), report, options);
        });
      });
  benchmark::RegisterBenchmark(
      "fromtext/typical_fail_all/parse_report_all",
      [](benchmark::State& state) {
        const std::string text = kTypicalFailAll;
        const CheckOptions options(/*allKeysToo=*/true, /*syslogToo=*/false);
        timeRow(state, false, [&] {
          Json::Value params;
          std::string error;
          if (!ParameterInput::parseBody(text, params, error)) {
            return true;
          }
          CheckReport report;
          return ParameterChecker::check(std::move(params), typicalRules(),
                                         report, options);
        });
      });
  benchmark::RegisterBenchmark(
      "fromtext/typical_query/verdict", [](benchmark::State& state) {
        const std::string text = queryText();
        timeRow(state, true,
                [&] { return paramcheck::checkQuery(text, queryRules()); });
      });
  benchmark::RegisterBenchmark(
      "fromtext/typical_query/parse_check", [](benchmark::State& state) {
        const std::string text = queryText();
        timeRow(state, true, [&] {
          Json::Value params;
          std::string error;
          if (!ParameterInput::parseQuery(text, params, error)) {
            return false;
          }
          return ParameterChecker::check(std::move(params), queryRules());
        });
      });

  for (const large_bodies::Kind& kind : large_bodies::kKinds) {
    for (const large_bodies::Size& size : large_bodies::kSizes) {
      benchmark::RegisterBenchmark(
          (std::string("fromtext/") + kind.name + "/" + size.name).c_str(),
          [make = kind.make, bytes = size.bytes](benchmark::State& state) {
            const std::string text = make(bytes);
            // Limits that a 4 MiB body of short items stays within.
            paramcheck::BodyLimits limits;
            limits.maxBytes = std::size_t{8} << 20;
            limits.maxValues = std::size_t{10} << 20;
            timeRow(state, true, [&] {
              return paramcheck::checkBody(text, typicalRules(), limits);
            });
            state.SetBytesProcessed(
                static_cast<std::int64_t>(state.iterations()) *
                static_cast<std::int64_t>(text.size()));
          });
    }
  }
  return true;
}();

}  // namespace
