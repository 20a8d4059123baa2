// ruleset.h - a rule set read, linted and prepared once, when a service
// starts, then used by every check.
//
// Declares RuleSet, in the global namespace, as part of
// libwebapi-ParameterChecker. A service loading its rule set at start and
// refusing to start on any error:
//
//   std::vector<RuleSetFinding> findings;
//   static const RuleSet kRules = RuleSet::load("search-orders.rules.json",
//                                               &findings);
//   if (!kRules.ok()) {
//     return EXIT_FAILURE;  // findings say where and why
//   }
//   ...
//   if (!ParameterChecker::check(std::move(params), kRules, report)) { ... }
//
// Threads: a RuleSet is immutable; copies share one prepared form, and any
// number of threads may check against it (or copy it) at once.

#ifndef RULESET_H
#define RULESET_H

#include <json/json.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parameterchecker.h"
#include "rulesetlint.h"

/// A rule set prepared for checking: each key rule decoded once, each
/// pattern compiled once, the keys ordered for one walk over the parameters.
///
/// A check against a RuleSet gives exactly what the same check against
/// json() gives (verdict, records, log lines, calls on a source), without
/// reading the rule set again. A RuleSet that is not ok() never makes a
/// check throw: every check against it fails with one BadRule record.
class PARAMETERCHECKER_EXPORT RuleSet {
 public:
  /// The empty rule set: accepts anything, as {} does.
  RuleSet();

  /// Reads `text` as strict JSON (no comments anywhere, no trailing text, a
  /// member name given twice is an error at its line and column, valid
  /// UTF-8, bounded depth), lints it (lintRuleSet) and prepares it. Every
  /// problem found is appended to `findings` when given. The result is ok()
  /// iff there is no error.
  static RuleSet parse(std::string_view text,
                       std::vector<RuleSetFinding>* findings = nullptr);

  /// As parse(), on the contents of the file at `path`; a file that cannot
  /// be read is an error finding.
  static RuleSet load(const std::string& path,
                      std::vector<RuleSetFinding>* findings = nullptr);

  /// Lints and prepares a rule set already held as a value.
  static RuleSet fromJson(const Json::Value& rules,
                          std::vector<RuleSetFinding>* findings = nullptr);

  /// True iff the rule set was read and prepared with no lint error.
  bool ok() const;

  /// The rule set as read (null when the text did not parse).
  const Json::Value& json() const;

  /// The prepared form; opaque, so that later versions keep the layout.
  struct Prepared;

 private:
  friend class ParameterChecker;
  explicit RuleSet(std::shared_ptr<const Prepared> prepared);

  std::shared_ptr<const Prepared> prepared_;
};

#endif  // RULESET_H
