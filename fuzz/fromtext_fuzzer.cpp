// Fuzz target for the checks straight from the text: checkBody, or, built
// with PARAMETERCHECKER_FUZZ_QUERY, checkQuery.
//
// Input format: as the check target's, the bytes up to the first NUL byte
// are the rule set's text and the bytes after it the body's (or the query's)
// text; an input without a NUL byte is checked as the text {} (or the empty
// query) against it. The rule set is read as RuleSet::parse reads it, so a
// rule set with lint errors is checked too (and refused whole).
//
// Each text is checked straight from the text and through the reader and
// the check of the value it built, plain and with a report (by default and
// with allKeys), and the answers must agree: the same verdict, the same
// records (code, key, pointer, message, line, params, names) and the same
// lines. A text the reader refuses gives one not_json (bad_query) record
// whose message is the reader's error, and a body that is not an object one
// not_an_object record. A passing check hands back the reader's value.
// Nothing may throw. A violation aborts, which the fuzzer reports as a crash.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/fromtext.h>
#include <parameterchecker/input.h>
#include <parameterchecker/ruleset.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "syslog_hook.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

// What the library logged during one call. The fuzzer is single-threaded.
std::vector<std::string> gLines;

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fromtext_fuzzer: %s\n", what);
    std::abort();
  }
}

std::string written(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Everything a record says, as one text to compare.
std::vector<std::string> recordsOf(const CheckReport& report) {
  std::vector<std::string> out;
  for (const CheckFailure& failure : report.failures) {
    std::string record = std::to_string(static_cast<int>(failure.code));
    for (const std::string* part :
         {&failure.key, &failure.pointer, &failure.message, &failure.logLine}) {
      record += '\x1f';
      record += *part;
    }
    record += '\x1f' + written(failure.params());
    record += '\x1f' + std::to_string(failure.typeCode) + ' ' +
              std::to_string(static_cast<int>(failure.got)) + ' ' +
              std::to_string(failure.hasIndex ? failure.index : 0);
    for (const std::string& name : failure.names) {
      record += '\x1f' + name;
    }
    out.push_back(std::move(record));
  }
  return out;
}

struct Outcome {
  bool verdict = false;
  std::vector<std::string> records;
  std::vector<std::string> lines;
};

template <class Call>
Outcome run(const Call& call) {
  gLines.clear();
  Outcome out;
  CheckReport report;
  out.verdict = call(report);
  out.records = recordsOf(report);
  out.lines = gLines;
  gLines.clear();
  return out;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.verdict == b.verdict && a.records == b.records && a.lines == b.lines;
}

#if defined(PARAMETERCHECKER_FUZZ_QUERY)
constexpr FailureCode kRefusal = FailureCode::BadQuery;
bool read(std::string_view text, Json::Value& value, std::string& error) {
  return ParameterInput::parseQuery(text, value, error);
}
template <class... Rest>
bool fromText(std::string_view text, const RuleSet& rules, Rest&&... rest) {
  return checkQuery(text, rules, std::forward<Rest>(rest)...);
}
#else
constexpr FailureCode kRefusal = FailureCode::NotJson;
bool read(std::string_view text, Json::Value& value, std::string& error) {
  return ParameterInput::parseBody(text, value, error);
}
template <class... Rest>
bool fromText(std::string_view text, const RuleSet& rules, Rest&&... rest) {
  return checkBody(text, rules, std::forward<Rest>(rest)...);
}
#endif

}  // namespace

void syslog_hook::onSyslog(int /*priority*/, const char* format, va_list args) {
  gLines.push_back(syslog_hook::format(format, args));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const RuleSet rules = RuleSet::parse(input.substr(0, nul));
#if defined(PARAMETERCHECKER_FUZZ_QUERY)
  const std::string_view text =
      nul == std::string_view::npos ? "" : input.substr(nul + 1);
#else
  const std::string_view text =
      nul == std::string_view::npos ? "{}" : input.substr(nul + 1);
#endif
  Json::Value params;
  std::string error;
  const bool reads = read(text, params, error);
  for (const bool allKeys : {false, true}) {
    CheckOptions options(allKeys, /*syslogToo=*/true);
    const Outcome direct = run([&](CheckReport& report) {
      return fromText(text, rules, report, options);
    });
    if (!reads) {
      expect(!direct.verdict && direct.records.size() == 1 &&
                 direct.lines.size() == 1,
             "a refused text is one record and one line");
      CheckReport report;
      fromText(text, rules, report, options);
      expect(report.failures[0].code == kRefusal &&
                 report.failures[0].message == error &&
                 report.failures[0].pointer.empty(),
             "the refusal's record is the reader's error");
      continue;
    }
    if (!params.isObject()) {
      CheckReport report;
      gLines.clear();
      expect(!fromText(text, rules, report, options),
             "a root must be an object");
      gLines.clear();
      expect(report.failures.size() == 1 &&
                 (report.failures[0].code == FailureCode::NotAnObject ||
                  (!rules.ok() &&
                   report.failures[0].code == FailureCode::BadRule)),
             "a root that is not an object is one record");
      continue;
    }
    const Outcome parsed = run([&](CheckReport& report) {
      return ParameterChecker::check(params, rules, report, options);
    });
    expect(same(direct, parsed), "from the text, as through the reader");
    Json::Value accepted;
    gLines.clear();
    CheckReport report;
    const bool passed = fromText(text, rules, report, accepted, options);
    gLines.clear();
    expect(passed == parsed.verdict, "the same verdict, handing back");
    expect(!passed || written(accepted) == written(params),
           "a pass hands back the reader's value");
  }
  if (reads && params.isObject()) {
    const Outcome plain = run(
        [&](CheckReport&) { return ParameterChecker::check(params, rules); });
    const Outcome direct =
        run([&](CheckReport&) { return fromText(text, rules); });
    expect(same(direct, plain), "the verdict alone logs as the plain check");
  }
  return 0;
}
