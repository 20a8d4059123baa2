// parameterchecker/jsonschema.h - a rule set as a JSON Schema (draft 2020-12,
// the Schema Object of OpenAPI 3.1) of the parameters it accepts, so that the
// rule set that guards an endpoint also documents it, and a service can publish
// that document at run time.
//
// Declares paramcheck::parametersSchema(), as part of
// libwebapi-ParameterChecker. A service serving its own schema:
//
//   #include <parameterchecker/jsonschema.h>
//   #include <parameterchecker/lint.h>
//
//   Json::Value rules = loadRules("search-orders.rules.json");
//   if (hasErrors(paramcheck::lintRuleSet(rules))) {
//     return EXIT_FAILURE;  // the schema would say otherwise than the checker
//   }
//   const Json::Value schema = paramcheck::parametersSchema(rules);
//   server.get("/search-orders.schema.json", [schema](Reply& reply) {
//     reply.json(schema);
//   });
//
// Threads: parametersSchema keeps no state; it may run on several rule sets
// at once, as long as no other thread changes the one it reads.

#ifndef PARAMETERCHECKER_JSONSCHEMA_H
#define PARAMETERCHECKER_JSONSCHEMA_H

#include <json/json.h>
#include <parameterchecker.h>

namespace paramcheck {

/// @file jsonschema.h
/// @brief A rule set's parameters as a JSON Schema (draft 2020-12).

/// @brief The JSON Schema of the parameters that `ruleSet` accepts.
///
/// A parameters value satisfies the result iff ParameterChecker::check
/// accepts it under `ruleSet`, save where JSON Schema cannot say what the
/// checker does; there the key's schema carries an `x-paramcheck-refuses`,
/// `x-paramcheck-accepts` or other `x-paramcheck-` member that says, in a
/// sentence, what the checker does instead.
///
/// Each key rule becomes a member of `properties` (of `patternProperties`
/// for `__proto__`, which validators built on JavaScript objects skip);
/// `necessary` becomes `required`, each `has_one` group an `anyOf` of
/// presences, and `additionalProperties` is kept (a group's names that no
/// key rule mentions become properties that take any value, since the
/// checker knows them). Every constraint member maps to the JSON Schema
/// keyword of the same name, on the value and on each element of an array
/// (`minItems`, `maxItems` and `uniqueItems` on the array alone);
/// `description` is kept, and a key rule's own `message` becomes the
/// annotation `x-paramcheck-message` (the text as written, placeholders
/// and all). A nested rule set (under a key rule of code 7, 12
/// or 13) becomes an object schema of its own, with its own `required`,
/// `anyOf` and `additionalProperties`; one nested deeper than 32 rule sets
/// becomes `false`, as the checker refuses it. Under code 12, whose object
/// and array branches both need it, the nested schema is written once under
/// the result's `$defs` and referenced from both, so the result grows with
/// the rule set.
///
/// Code 15's digit strings are judged by their decimal value, which JSON
/// Schema compares only for numbers: the bounds and `enum` become exact
/// patterns of the digit strings they let through (leading zeros allowed,
/// any length; a digit-string member of the enum by its value, as a number
/// member), beside the int branch's own keywords. A `multipleOf` other
/// than 1 cannot be said of a string: the digit-string branch carries an
/// `x-paramcheck-refuses` note instead.
///
/// Every string in the result is valid UTF-8: a key or name whose bytes are
/// not has each invalid byte replaced by U+FFFD (the lint reports such a key
/// as an error, so a clean rule set never meets this).
///
/// @param ruleSet A rule set that lintRuleSet() finds no error in. Any other
///   JSON value gives some schema and no exception, but one that may disagree
///   with the checker.
/// @return A schema object with `"$schema"` naming draft 2020-12.
/// @throws std::bad_alloc and nothing else.
PARAMETERCHECKER_EXPORT Json::Value parametersSchema(
    const Json::Value& ruleSet);

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_JSONSCHEMA_H
