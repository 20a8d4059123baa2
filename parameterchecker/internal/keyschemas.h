// keyschemas.h - each key's schema out of the JSON Schema export, for the
// OpenAPI document's parameters, which take one key's schema each. Private;
// never installed.

#ifndef PARAMETERCHECKER_INTERNAL_KEYSCHEMAS_H
#define PARAMETERCHECKER_INTERNAL_KEYSCHEMAS_H

#include <json/json.h>

namespace paramcheck::internal {

// {"keys": {KEY: SCHEMA, ...}, "$defs": {...}}: the schema parametersSchema()
// gives each key of `ruleSet`'s "field" (by the key as the export writes
// it), and the definitions they refer to ("$defs" only when there are any),
// whatever wraps the rule set's own object schema. Linear in the rule set,
// as the export is.
Json::Value keySchemas(const Json::Value& ruleSet);

}  // namespace paramcheck::internal

#endif  // PARAMETERCHECKER_INTERNAL_KEYSCHEMAS_H
