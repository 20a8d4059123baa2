// parameterchecker/lint.h - finds the mistakes in a rule set that the checker
// would only reveal on a live request: by refusing every request that carries a
// key, by silently ignoring a member, or by letting JsonCpp throw inside a
// handler.
//
// Declares paramcheck::RuleSetFinding and paramcheck::lintRuleSet(), as part
// of libwebapi-ParameterChecker. A service checking its rule sets once, when
// it starts, and refusing to start on an error:
//
//   #include <parameterchecker/lint.h>
//
//   Json::Value rules = loadRules("search-orders.rules.json");
//   bool sound = true;
//   using paramcheck::RuleSetFinding;
//   for (const RuleSetFinding& finding : paramcheck::lintRuleSet(rules)) {
//     const bool error = finding.severity == RuleSetFinding::Severity::Error;
//     log(error ? "error" : "warning", finding.path, finding.message);
//     sound = sound && !error;
//   }
//   if (!sound) {
//     return EXIT_FAILURE;  // a request would meet a rule set that misleads
//   }
//
// Errors break the rule-set format: the checker refuses every request that
// carries the key, throws, refuses the rule set as broken (bad_rule), or
// judges a constraint or group that can never hold; a misspelt member such as
// "maxLenght" is an error too, since the constraint it means is not enforced.
// Warnings are members the checker ignores and constraints that read
// otherwise than they look (an unanchored pattern). Nested rule sets, under
// "field", "has_one" and "additionalProperties" of a key rule of code 7, 12
// or 13, are linted as the rule set itself, with paths such as
// field.items.field.qty.type. ParameterChecker::check never calls
// lintRuleSet: checking stays as cheap as before.
//
// Names are client-facing text in the exported schema and in every report:
// a key or has_one name that is not valid UTF-8 is an error, and a path or
// message never holds invalid UTF-8 (each such byte is shown as U+FFFD).
//
// Threads: lintRuleSet keeps no state; it may run on several rule sets at
// once, as long as no other thread changes the one it reads.

#ifndef PARAMETERCHECKER_LINT_H
#define PARAMETERCHECKER_LINT_H

#include <json/json.h>
#include <parameterchecker/export.h>

#include <cstddef>
#include <string>
#include <vector>

namespace paramcheck {

// One problem of a rule set.
struct PARAMETERCHECKER_STRING_ABI RuleSetFinding {
  // How grave the problem is.
  enum class Severity {
    // The rule set is not in the format the checker reads: a key it names is
    // refused whenever it is present, the checker throws, or a group can
    // never be satisfied.
    Error,
    // Something the checker ignores or reads otherwise than it looks: a
    // member it does not read, a group name no key rule mentions, a type code
    // written as a real such as 3.0.
    Warning,
  } severity;  // this finding's
  // Where the problem is, from the rule set down: field.id.type,
  // has_one[0][1], field["a.b"].type (a name that is not a plain identifier
  // is quoted in brackets). A member that is missing is named under its
  // parent, which exists. The empty path is the rule set itself.
  std::string path;
  // What is wrong, in a line, as paramcheck --lint prints it.
  std::string message;
  // Byte offset, in the text the rule set was parsed from, of the value the
  // finding is about (of the parent, for a missing member); -1 when the value
  // was built in C++ or otherwise has no recorded position.
  std::ptrdiff_t offset;
};

/// What the rule set is meant for, beyond the rule-set format itself.
///
/// Passed by value to lintRuleSet(); its layout is part of the library's
/// binary interface, so members are only ever added in a new major version.
struct LintOptions {
  /// The rule set judges a query string (or a form body): every value is a
  /// string, or an array of strings for a repeated key, so only codes 4, 5,
  /// 8, 9 and 15 can pass. Each other code is a warning that names the code
  /// to use instead.
  bool query = false;
};

/// Every problem of `ruleSet`, errors and warnings, in the order of the text
/// it was parsed from (findings without an offset in the order of the walk:
/// the rule set's own members, then "field", then "has_one"). An empty result
/// means the checker reads the rule set exactly as it is written. The rule set
/// is only read. Accepts any JSON value and throws nothing but std::bad_alloc.
///
/// A "pattern" is compiled with RE2 for the lint (its memory bounded), so a
/// rule set with patterns costs a compilation each; lint once, at start.
PARAMETERCHECKER_EXPORT std::vector<RuleSetFinding> lintRuleSet(
    const Json::Value& ruleSet);

/// As lintRuleSet(ruleSet), with the findings that `options` asks for
/// besides. lintRuleSet(ruleSet, LintOptions{}) gives the same findings as
/// lintRuleSet(ruleSet).
PARAMETERCHECKER_EXPORT std::vector<RuleSetFinding> lintRuleSet(
    const Json::Value& ruleSet, LintOptions options);

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_LINT_H
