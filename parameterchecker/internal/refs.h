// refs.h - a key rule's "ref": the definition it names, then the key rule's
// own members over it. The checker, the lint, the export and withDefaults
// all read a rule through this one merge. Private; never installed.

#ifndef PARAMETERCHECKER_INTERNAL_REFS_H
#define PARAMETERCHECKER_INTERNAL_REFS_H

#include <json/json.h>

namespace paramcheck::internal::refs {

// How deep a chain of definitions that refer to definitions may go: as deep
// as rule sets may nest.
constexpr int kMaxChain = 32;

enum class Status {
  None,        // the key rule has no "ref"
  Merged,      // `merged` holds the key rule to judge
  NotAString,  // "ref" is not a string
  Unknown,     // no definition has the name (or there are no definitions)
  NotARule,    // the definition named is not an object
  Cycle,       // the chain comes back to a definition, or passes kMaxChain
};

// A key rule's "definitions" are the top rule set's: `definitions` is that
// member, or null. On Merged, `merged` is the last definition of the chain,
// then each earlier one's members, then the key rule's own, each over the
// ones before ("ref" itself dropped). Linear in the members of the chain
// (each set is a map insertion, log m).
Status resolve(const Json::Value& keyRule, const Json::Value* definitions,
               Json::Value& merged);

// Whether a key rule has a "ref" member at all: one lookup.
bool refers(const Json::Value& keyRule);

// The words for a failed resolve(), after "the rule for KEY ": "refers to no
// definition", ...
const char* problem(Status status);

}  // namespace paramcheck::internal::refs

#endif  // PARAMETERCHECKER_INTERNAL_REFS_H
