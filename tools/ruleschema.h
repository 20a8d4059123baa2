// ruleschema.h - a rule set as a JSON Schema (draft 2020-12, the Schema
// Object of OpenAPI 3.1) of the parameters it accepts, so that the rule set
// that guards an endpoint also documents it.

#ifndef PARAMCHECK_RULESCHEMA_H
#define PARAMCHECK_RULESCHEMA_H

#include <json/json.h>

namespace paramcheck {

// The schema that a parameters value satisfies iff ParameterChecker::check
// accepts it under `ruleSet`, save where JSON Schema cannot say what the
// checker does; there the key's schema carries an "x-paramcheck-refuses" or
// "x-paramcheck-accepts" member that says what it does instead.
// `ruleSet` must lint without errors (lintRuleSet).
Json::Value parametersSchema(const Json::Value& ruleSet);

}  // namespace paramcheck

#endif  // PARAMCHECK_RULESCHEMA_H
