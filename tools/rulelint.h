// rulelint.h - finds the mistakes in a hand-written rule set that the checker
// would only reveal on a live request: by refusing it, by silently ignoring a
// member, or by letting JsonCpp throw inside the handler.

#ifndef PARAMCHECK_RULELINT_H
#define PARAMCHECK_RULELINT_H

#include <json/json.h>

#include <cstddef>
#include <string>
#include <vector>

namespace paramcheck {

struct Finding {
  enum class Severity { Error, Warning };
  Severity severity;
  // Byte offset into the rule-set text of the value the finding is about, as
  // JsonCpp's reader records it.
  std::ptrdiff_t offset;
  std::string where;  // a path such as field.id.type or has_one[0][1]
  std::string what;   // what is wrong, in a few words
};

// Every problem of `ruleSet`, in the order of the text it was parsed from.
// `ruleSet` must come from JsonCpp's reader, which records the offsets.
std::vector<Finding> lintRuleSet(const Json::Value& ruleSet);

// `text` as a JSON string literal, bytes below 0x20 and zero bytes escaped.
std::string quoted(const std::string& text);

}  // namespace paramcheck

#endif  // PARAMCHECK_RULELINT_H
