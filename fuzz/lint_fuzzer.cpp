// Fuzz target for lintRuleSet.
//
// Input format: as the check fuzzer's, the bytes up to the first NUL byte are
// the rule set's JSON text and the bytes after it the parameters'; without a
// NUL byte the input is all rule set. Inputs whose rule set is not JSON are
// skipped.
//
// On any JSON, lintRuleSet must return without throwing; every finding must
// point into the text, and its path must lead to a place in the value (a
// missing member is named under its parent, an object without it). A rule
// set without errors must never make check throw: not on the parameters
// given, nor with every key of its "field" present, nor with none. A
// violation aborts, which the fuzzer reports as a crash.

#include <json/json.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "parameterchecker.h"
#include "rulesetlint.h"
#include "syslog_hook.h"

namespace {

void violation(const std::string& what) {
  std::fprintf(stderr, "lint_fuzzer: %s\n", what.c_str());
  std::abort();
}

bool parse(const char* begin, const char* end, Json::Value* out) {
  static const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  return reader->parse(begin, end, out, &errors);
}

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One step of a path: a member name or an array index.
struct Step {
  bool isIndex;
  std::string name;
  Json::ArrayIndex index;
};

// Reads a finding's path back: name, .name, ["quoted name"], [index].
bool parsePath(const std::string& path, std::vector<Step>* steps) {
  std::size_t at = 0;
  const auto plainName = [&](std::string* name) {
    const std::size_t start = at;
    while (at < path.size() && isPlain(path[at])) {
      ++at;
    }
    *name = path.substr(start, at - start);
    return !name->empty();
  };
  if (!path.empty() && path[0] != '[') {
    Step step{false, "", 0};
    if (!plainName(&step.name)) {
      return false;
    }
    steps->push_back(step);
  }
  while (at < path.size()) {
    Step step{false, "", 0};
    if (path[at] == '.') {
      ++at;
      if (!plainName(&step.name)) {
        return false;
      }
    } else if (path.compare(at, 2, "[\"") == 0) {
      std::size_t close = at + 2;
      while (close < path.size() && path[close] != '"') {
        close += path[close] == '\\' ? 2 : 1;
      }
      if (close + 1 >= path.size() || path[close + 1] != ']') {
        return false;
      }
      Json::Value name;
      if (!parse(path.data() + at + 1, path.data() + close + 1, &name) ||
          !name.isString()) {
        return false;
      }
      step.name = name.asString();
      at = close + 2;
    } else if (path[at] == '[') {
      const std::size_t close = path.find(']', at);
      if (close == std::string::npos || close == at + 1) {
        return false;
      }
      step.isIndex = true;
      for (std::size_t i = at + 1; i < close; ++i) {
        if (path[i] < '0' || path[i] > '9') {
          return false;
        }
        step.index =
            step.index * 10 + static_cast<Json::ArrayIndex>(path[i] - '0');
      }
      at = close + 1;
    } else {
      return false;
    }
    steps->push_back(step);
  }
  return true;
}

void checkPath(const Json::Value& rules, const RuleSetFinding& finding) {
  std::vector<Step> steps;
  if (!parsePath(finding.path, &steps)) {
    violation("a path that does not parse: " + finding.path);
  }
  const Json::Value* at = &rules;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const bool last = i + 1 == steps.size();
    if (step.isIndex) {
      if (!at->isArray() || step.index >= at->size()) {
        violation("a path past an array's end: " + finding.path);
      }
      at = &(*at)[step.index];
    } else {
      if (!at->isObject()) {
        violation("a path through a non-object: " + finding.path);
      }
      const Json::Value* member =
          at->find(step.name.data(), step.name.data() + step.name.size());
      if (member == nullptr) {
        if (!last) {
          violation("a path through a missing member: " + finding.path);
        }
        return;  // a missing member, named under its parent
      }
      at = member;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  const char* end = begin + size;
  const char* split = static_cast<const char*>(std::memchr(begin, 0, size));

  Json::Value rules;
  if (!parse(begin, split != nullptr ? split : end, &rules)) {
    return 0;
  }
  Json::Value params(Json::objectValue);
  if (split != nullptr && !parse(split + 1, end, &params)) {
    params = Json::Value(Json::objectValue);
  }

  std::vector<RuleSetFinding> findings;
  try {
    findings = lintRuleSet(rules);
  } catch (...) {
    violation("lintRuleSet threw");
  }
  const auto textSize = static_cast<std::ptrdiff_t>(
      split != nullptr ? split - begin : end - begin);
  bool errors = false;
  for (const RuleSetFinding& finding : findings) {
    if (finding.offset < 0 || finding.offset >= textSize) {
      violation("an offset outside the text: " + finding.path);
    }
    checkPath(rules, finding);
    errors = errors || finding.severity == RuleSetFinding::Severity::Error;
  }
  if (errors) {
    return 0;
  }

  // Every key present reads every "type"; none present reads every
  // "necessary".
  Json::Value everyKey(Json::objectValue);
  if (rules.isObject() && rules["field"].isObject()) {
    for (const std::string& key : rules["field"].getMemberNames()) {
      everyKey[key] = Json::Value();
    }
  }
  try {
    ParameterChecker::check(params, rules);
    ParameterChecker::check(everyKey, rules);
    ParameterChecker::check(Json::Value(Json::objectValue), rules);
  } catch (...) {
    violation("check threw on a rule set without lint errors");
  }
  return 0;
}

// The checker's lines are of no interest here; none reaches the system log.
void syslog_hook::onSyslog(int /*priority*/, const char* /*format*/,
                           va_list /*args*/) {}
