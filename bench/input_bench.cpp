// ParameterInput's readers against JsonCpp's, on the bodies and queries a
// service reads, and against the size of the text to show that both grow
// linearly:
//   build/bench/bench/parameterinput_bench
// The body cases run parseBody and, on the same text, JsonCpp's CharReader
// in the strict mode services use; after the run each body case is printed
// with its time over JsonCpp's, and the typical cases with their time over a
// copy of the value they build, which no reader of a Json::Value can beat. The
// typical body and query are the request of the check benchmarks' typical case,
// as a client sends it.

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/input.h>
#include <parameterchecker/ruleset.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

const char kTypicalBody[] =
    R"({"id": 42, "name": "Ada Lovelace", "email": "ada@example.org",)"
    R"( "phone": "5550100", "active": true, "tags": ["math", "engines"],)"
    R"( "limit": 50, "filter": {"since": 1843}})";

// Eight pairs, with an escape, a '+' and a repeated name.
const char kTypicalQuery[] =
    "id=42&name=Ada+Lovelace&email=ada%40example.org&phone=5550100"
    "&active=true&tags=math&tags=engines&limit=50";

// An array of about `bytes` bytes: numbers, strings and small objects, as a
// batch request holds them.
std::string arrayBody(std::int64_t bytes) {
  std::string text = "[";
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes;
       ++i) {
    text += i == 0 ? "" : ",";
    switch (i % 3) {
      case 0:
        text += std::to_string(i * 7919);
        break;
      case 1:
        text += "\"value-" + std::to_string(i) + "\"";
        break;
      default:
        text += "{\"id\":" + std::to_string(i) + ",\"ok\":true}";
        break;
    }
  }
  return text + "]";
}

std::string query(std::int64_t bytes) {
  std::string text;
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes;
       ++i) {
    // Each name twice: a member per two pairs, an array of both values.
    text += (i == 0 ? "k" : "&k") + std::to_string(i / 2) + "=v%20" +
            std::to_string(i);
  }
  return text;
}

BodyLimits unlimited() {
  BodyLimits limits;
  limits.maxBytes = SIZE_MAX;
  limits.maxValues = SIZE_MAX;
  return limits;
}

void parseBody(benchmark::State& state, const std::string& text) {
  const BodyLimits limits = unlimited();
  std::string error;
  for (auto _ : state) {
    Json::Value params;
    if (!ParameterInput::parseBody(text, params, error, limits)) {
      state.SkipWithError("parseBody refused the body");
      break;
    }
    benchmark::DoNotOptimize(params);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

void jsonCpp(benchmark::State& state, const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder["stackLimit"] = 100000;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  for (auto _ : state) {
    Json::Value params;
    if (!reader->parse(text.data(), text.data() + text.size(), &params,
                       &errors)) {
      state.SkipWithError("JsonCpp refused the body");
      break;
    }
    benchmark::DoNotOptimize(params);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

// The floor: the same value made by JsonCpp's cheapest means, a copy of one
// already built, and destroyed, as every reader's value is.
void copyFloor(benchmark::State& state, const Json::Value& value) {
  for (auto _ : state) {
    Json::Value params(value);
    benchmark::DoNotOptimize(params);
  }
}

Json::Value typicalBodyValue() {
  Json::Value value;
  std::string error;
  ParameterInput::parseBody(kTypicalBody, value, error);
  return value;
}

Json::Value typicalQueryValue() {
  Json::Value value;
  std::string error;
  ParameterInput::parseQuery(kTypicalQuery, value, error);
  return value;
}

void BM_Floor_TypicalBody(benchmark::State& state) {
  copyFloor(state, typicalBodyValue());
}
void BM_Floor_TypicalQuery(benchmark::State& state) {
  copyFloor(state, typicalQueryValue());
}

// The typical query's value built member by member from names and values
// already split and decoded, by the calls any builder of a Json::Value
// object makes: what parseQuery costs beyond reading the text.
void BM_Floor_TypicalQueryBuilt(benchmark::State& state) {
  const std::pair<std::string, std::string> pairs[] = {
      {"id", "42"},
      {"name", "Ada Lovelace"},
      {"email", "ada@example.org"},
      {"phone", "5550100"},
      {"active", "true"},
      {"limit", "50"}};
  const std::string tags[] = {"math", "engines"};
  for (auto _ : state) {
    Json::Value params(Json::objectValue);
    for (const auto& [name, value] : pairs) {
      Json::Value string(value.data(), value.data() + value.size());
      params.demand(name.data(), name.data() + name.size())
          ->swapPayload(string);
    }
    Json::Value array(Json::arrayValue);
    for (const std::string& tag : tags) {
      array.append(Json::Value(tag.data(), tag.data() + tag.size()));
    }
    params.demand("tags", "tags" + 4)->swapPayload(array);
    benchmark::DoNotOptimize(params);
  }
}

void BM_ParseBody_Typical(benchmark::State& state) {
  parseBody(state, kTypicalBody);
}
void BM_JsonCpp_Typical(benchmark::State& state) {
  jsonCpp(state, kTypicalBody);
}
void BM_ParseBody_Array(benchmark::State& state) {
  parseBody(state, arrayBody(state.range(0)));
  state.SetComplexityN(state.range(0));
}
void BM_JsonCpp_Array(benchmark::State& state) {
  jsonCpp(state, arrayBody(state.range(0)));
  state.SetComplexityN(state.range(0));
}

void BM_ParseQuery_Typical(benchmark::State& state) {
  const std::string text = kTypicalQuery;
  std::string error;
  for (auto _ : state) {
    Json::Value params;
    if (!ParameterInput::parseQuery(text, params, error)) {
      state.SkipWithError("parseQuery refused the query");
      break;
    }
    benchmark::DoNotOptimize(params);
  }
}

// The typical query checked from its text, as a handler does: parseQuery,
// then the check of the value moved in against its rule set
// (bench/workloads/typical_query.rules.json), prepared once. Ajv's
// counterpart is ajv_bench.mjs's typical_query/ajv_query.
void BM_ParseQueryCheck_Typical(benchmark::State& state) {
  const RuleSet rules = RuleSet::parse(R"({
    "field": {
      "id":     {"type": 15, "necessary": true},
      "name":   {"type": 4,  "necessary": true},
      "email":  {"type": 4},
      "phone":  {"type": 15},
      "active": {"type": 5},
      "tags":   {"type": 9},
      "limit":  {"type": 15}
    },
    "has_one": [["email", "phone"]]
  })");
  const std::string text = kTypicalQuery;
  std::string error;
  for (auto _ : state) {
    Json::Value params;
    if (!ParameterInput::parseQuery(text, params, error) ||
        !ParameterChecker::check(std::move(params), rules)) {
      state.SkipWithError("the typical query was refused");
      break;
    }
  }
}

void BM_ParseQuery_Size(benchmark::State& state) {
  const std::string text = query(state.range(0));
  std::string error;
  for (auto _ : state) {
    Json::Value params;
    if (!ParameterInput::parseQuery(text, params, error, SIZE_MAX)) {
      state.SkipWithError("parseQuery refused the query");
      break;
    }
    benchmark::DoNotOptimize(params);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

constexpr std::int64_t kKiB = 1024;

BENCHMARK(BM_Floor_TypicalBody);
BENCHMARK(BM_Floor_TypicalQuery);
BENCHMARK(BM_Floor_TypicalQueryBuilt);
BENCHMARK(BM_ParseBody_Typical);
BENCHMARK(BM_JsonCpp_Typical);
BENCHMARK(BM_ParseBody_Array)
    ->RangeMultiplier(4)
    ->Range(kKiB, 1024 * kKiB)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_JsonCpp_Array)
    ->RangeMultiplier(4)
    ->Range(kKiB, 1024 * kKiB)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParseQuery_Typical);
BENCHMARK(BM_ParseQueryCheck_Typical);
BENCHMARK(BM_ParseQuery_Size)
    ->RangeMultiplier(4)
    ->Range(kKiB, 1024 * kKiB)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// The console report, and each body case's time over JsonCpp's on the same
// text once the run is over.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of repetitions where there are any, else the one run.
    for (const Run& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    const auto over = [this](const char* name, const char* floor) {
      const auto a = times_.find(name);
      const auto b = times_.find(floor);
      if (a != times_.end() && b != times_.end() && b->second > 0) {
        std::printf("  %-22s / %-27s %.2f\n", name, floor,
                    a->second / b->second);
      }
    };
    std::printf("\nOver a copy of the value they build (the floor):\n");
    over("BM_ParseBody_Typical", "BM_Floor_TypicalBody");
    over("BM_JsonCpp_Typical", "BM_Floor_TypicalBody");
    over("BM_ParseQuery_Typical", "BM_Floor_TypicalQuery");
    over("BM_ParseQuery_Typical", "BM_Floor_TypicalQueryBuilt");
    std::printf("\nparseBody over JsonCpp's CharReader (target <= 0.5):\n");
    for (const auto& [name, time] : times_) {
      const std::string prefix = "BM_ParseBody_";
      if (name.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      const auto peer = times_.find("BM_JsonCpp_" + name.substr(prefix.size()));
      if (peer != times_.end() && peer->second > 0) {
        std::printf("  %-28s %.2f\n", name.c_str(), time / peer->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
