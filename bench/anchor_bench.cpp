// The anchor rows: a hand-written simdjson On-Demand validator of exactly the
// typical rule set (anchor_check.h), from the request's text to the verdict.
// It is what no general checker can beat on these rules, a floor for the
// from-text rows, not a peer; the parser is reused across calls and the text
// padded once outside the timing. The benchmark context's anchor_kernel names
// the simdjson kernel it was built for.
//
// Before any row runs, its verdicts are held to the library's
// (ParameterInput::parseBody, then the check) on a table of texts; a row
// whose anchor disagrees is skipped with the case.
//
// Rows:
//   anchor/typical_*/verdict  the typical requests of check_bench.cpp, as
//                             compact text in their workload file's order;
//   anchor/{strings,items,keys}/{4KiB,64KiB,1MiB,4MiB}
//                             large bodies (large_bodies.h), in bytes/s.

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/input.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "anchor_check.h"
#include "large_bodies.h"
#include "typical_texts.h"

namespace {

// ---------------------------------------------------------------------------
// The anchor held to the library.

struct Case {
  const char* what;
  std::string text;
  bool expected;
};

std::vector<Case> agreementCases() {
  const std::string pass = kTypicalPass;
  // The typical request with `member` (which must be in it) set to `json`.
  auto with = [&pass](const std::string& member, const std::string& json) {
    const std::string at = "\"" + member + "\":";
    const std::size_t start = pass.find(at) + at.size();
    std::size_t end = start;
    int depth = 0;
    for (bool quoted = false; end < pass.size(); ++end) {
      const char c = pass[end];
      if (quoted) {
        quoted = c != '"';
      } else if (c == '"') {
        quoted = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth-- == 0) {
          break;
        }
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    return pass.substr(0, start) + json + pass.substr(end);
  };
  const std::string body = pass.substr(0, pass.size() - 1);
  return {
      {"typical pass", pass, true},
      {"typical, first key wrong", kTypicalFailFirst, false},
      {"typical, every key wrong", kTypicalFailAll, false},
      {"typical, no email nor phone", kTypicalFailGroup, false},
      {"phone alone", R"({"id":1,"name":"a","phone":"0"})", true},
      {"id an int array", with("id", "[1,-2147483648,2147483647]"), true},
      {"id past int32", with("id", "2147483648"), false},
      {"id an integral double", with("id", "42.0"), true},
      {"id with a fraction", with("id", "4.5"), false},
      {"id a string", with("id", "\"42\""), false},
      {"id in an array of strings", with("id", "[1,\"2\"]"), false},
      {"phone an int", with("phone", "5550100"), true},
      {"phone empty", with("phone", "\"\""), false},
      {"phone not digits", with("phone", "\"555-0100\""), false},
      {"active the text true", with("active", "\"false\""), true},
      {"active yes", with("active", "\"yes\""), false},
      {"tags a string", with("tags", "\"math\""), true},
      {"tags empty", with("tags", "[]"), true},
      {"tags with a number", with("tags", "[\"a\",1]"), false},
      {"limit at the uint32 top", with("limit", "4294967295"), true},
      {"limit past it", with("limit", "4294967296"), false},
      {"limit negative", with("limit", "-1"), false},
      {"limit an array", with("limit", "[0,7]"), true},
      {"filter an array", with("filter", "[]"), false},
      {"filter nested", with("filter", R"({"a":{"b":[1,{"c":null}]}})"), true},
      {"name given twice", body + R"(,"name":"b"})", false},
      {"unknown key twice", body + R"(,"x":1,"x":2})", false},
      {"unknown keys", body + R"(,"x":1,"y":[true,null]})", true},
      {"escaped name given twice", body + R"(,"\u006eame":"b"})", false},
      {"name twice in filter", with("filter", R"({"a":1,"a":2})"), false},
      {"text after the value", pass + " {}", false},
      {"whitespace after the value", pass + " \n", true},
      {"a bad literal in an unknown key", body + R"(,"x":tru})", false},
      {"a bad number in an unknown key", body + R"(,"x":01})", false},
      {"a bad escape in an unknown key", body + R"(,"x":"\q"})", false},
      {"a raw tab in a string", with("name", "\"a\tb\""), false},
      {"bad UTF-8", with("name", "\"\xff\""), false},
      {"a missing comma", with("name", R"("a" "email":"b")"), false},
      {"not an object", "[1]", false},
      {"unclosed", pass.substr(0, pass.size() - 1), false},
      {"empty", "", false},
      {"large strings", large_bodies::strings(4096), true},
      {"large items", large_bodies::items(4096), true},
      {"large keys", large_bodies::keys(4096), true},
  };
}

bool libraryVerdict(const std::string& text, const Json::Value& rules) {
  paramcheck::BodyLimits limits;
  limits.maxBytes = SIZE_MAX;
  limits.maxValues = SIZE_MAX;
  Json::Value params;
  std::string error;
  return paramcheck::ParameterInput::parseBody(text, params, error, limits) &&
         ParameterChecker::check(std::move(params), rules);
}

// The first case on which the anchor, the library and the table are not all
// of one verdict, or an empty string.
const std::string& disagreement() {
  static const std::string first = [] {
    Json::Value rules;
    std::string error;
    paramcheck::ParameterInput::parseBody(kTypicalRules, rules, error);
    anchor::TypicalAnchor checker;
    for (const Case& c : agreementCases()) {
      const bool anchor = checker.check(anchor::TypicalAnchor::padded(c.text));
      const bool library = libraryVerdict(c.text, rules);
      if (anchor != c.expected || library != c.expected) {
        return std::string(c.what) + ": anchor " +
               (anchor ? "accepts" : "refuses") + ", library " +
               (library ? "accepts" : "refuses");
      }
    }
    return std::string();
  }();
  return first;
}

void anchorRow(benchmark::State& state, const std::string& text,
               bool expected) {
  if (!disagreement().empty()) {
    state.SkipWithError(disagreement().c_str());
    return;
  }
  const std::string padded = anchor::TypicalAnchor::padded(text);
  anchor::TypicalAnchor checker;
  // The first call sizes the parser's buffers, as a service's first request
  // does; the timed calls then allocate nothing.
  if (checker.check(padded) != expected) {
    state.SkipWithError("wrong verdict");
    return;
  }
  for (auto _ : state) {
    bool verdict = checker.check(padded);
    benchmark::DoNotOptimize(verdict);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// Registered at start-up, beside check_bench.cpp's rows in the same binary.
[[maybe_unused]] const bool kRegistered = [] {
  const std::pair<const char*, std::pair<const char*, bool>> typical[] = {
      {"typical_pass", {kTypicalPass, true}},
      {"typical_fail_first", {kTypicalFailFirst, false}},
      {"typical_fail_all", {kTypicalFailAll, false}},
      {"typical_fail_group", {kTypicalFailGroup, false}},
  };
  for (const auto& [name, textAndVerdict] : typical) {
    const std::string text = textAndVerdict.first;
    const bool expected = textAndVerdict.second;
    benchmark::RegisterBenchmark(
        (std::string("anchor/") + name + "/verdict").c_str(),
        [text, expected](benchmark::State& state) {
          anchorRow(state, text, expected);
        });
  }
  for (const large_bodies::Kind& kind : large_bodies::kKinds) {
    for (const large_bodies::Size& size : large_bodies::kSizes) {
      // Made when the row runs, so that listing the rows costs nothing.
      benchmark::RegisterBenchmark(
          (std::string("anchor/") + kind.name + "/" + size.name).c_str(),
          [make = kind.make, bytes = size.bytes](benchmark::State& state) {
            anchorRow(state, make(bytes), true);
          });
    }
  }
  benchmark::AddCustomContext("anchor_kernel", anchor::TypicalAnchor::kernel());
  return true;
}();

}  // namespace
