// ruleset_prepared.h - what a RuleSet holds: private to the library, never
// installed.

#ifndef RULESET_PREPARED_H
#define RULESET_PREPARED_H

#include <json/json.h>

#include <memory>

#include "ruleset.h"

// The checker's own decoding of a rule set, made once by prepareRuleSet().
struct PreparedRules;

struct RuleSet::Prepared {
  Json::Value json;                            // the rule set as read
  bool ok = false;                             // read and linted with no error
  std::shared_ptr<const PreparedRules> rules;  // null unless ok
};

// Prepares `json` for checking, once. `ok` says whether it was read and
// linted without an error; a rule set that is not ok is kept as it is, and
// every check against it is refused.
std::shared_ptr<const RuleSet::Prepared> prepareRuleSet(Json::Value json,
                                                        bool ok);

#endif  // RULESET_PREPARED_H
