// internal/prepared.h - what a RuleSet holds: private to the library, never
// installed.

#ifndef PARAMETERCHECKER_INTERNAL_PREPARED_H
#define PARAMETERCHECKER_INTERNAL_PREPARED_H

#include <json/json.h>

#include <memory>

#include "parameterchecker/ruleset.h"

namespace paramcheck {

namespace internal {
// The checker's own decoding of a rule set, made once by prepareRuleSet().
struct PreparedRules;
}  // namespace internal

struct RuleSet::Prepared {
  Json::Value json;  // the rule set as read
  bool ok = false;   // read and linted with no error
  std::shared_ptr<const internal::PreparedRules> rules;  // null unless ok
};

namespace internal {

// What the library's own entry points outside ParameterChecker read of a
// RuleSet.
struct RuleSetAccess {
  static const RuleSet::Prepared& prepared(const RuleSet& rules) {
    return *rules.prepared_;
  }
};

// Prepares `json` for checking, once. `ok` says whether it was read and
// linted without an error; a rule set that is not ok is kept as it is, and
// every check against it is refused.
std::shared_ptr<const RuleSet::Prepared> prepareRuleSet(Json::Value json,
                                                        bool ok);

}  // namespace internal
}  // namespace paramcheck

#endif  // PARAMETERCHECKER_INTERNAL_PREPARED_H
