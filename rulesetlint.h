// rulesetlint.h - finds the mistakes in a rule set that the checker would
// only reveal on a live request: by refusing every request that carries a key,
// by silently ignoring a member, or by letting JsonCpp throw inside a handler.
//
// Declares RuleSetFinding and lintRuleSet(), in the global namespace, as part
// of libwebapi-ParameterChecker. A service checking its rule sets once, when
// it starts, and refusing to start on an error:
//
//   #include <rulesetlint.h>
//
//   Json::Value rules = loadRules("search-orders.rules.json");
//   bool sound = true;
//   for (const RuleSetFinding& finding : lintRuleSet(rules)) {
//     const bool error = finding.severity == RuleSetFinding::Severity::Error;
//     log(error ? "error" : "warning", finding.path, finding.message);
//     sound = sound && !error;
//   }
//   if (!sound) {
//     return EXIT_FAILURE;  // a request would meet a rule set that misleads
//   }
//
// Errors break the rule-set format: the checker refuses every request that
// carries the key, throws, or judges a group that can never hold. Warnings are
// members the checker ignores, which are often typing mistakes ("necesary"
// leaves the key optional). ParameterChecker::check never calls lintRuleSet:
// checking stays as cheap as before.
//
// Threads: lintRuleSet keeps no state; it may run on several rule sets at
// once, as long as no other thread changes the one it reads.

#ifndef RULESETLINT_H
#define RULESETLINT_H

#include <json/json.h>

#include <cstddef>
#include <string>
#include <vector>

#if defined(PARAMETERCHECKER_BUILDING)
#define RULESETLINT_EXPORT __attribute__((visibility("default")))
#else
#define RULESETLINT_EXPORT
#endif

// A finding holds std::string members, whose layout differs between
// libstdc++'s two string ABIs. Under the C++11 ABI, which the library is built
// with, the type's name carries a tag, and so does lintRuleSet's (its result
// names the type), so that code built with the old ABI fails to link instead
// of reading strings it cannot.
#if defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
#define RULESETLINT_STRING_ABI __attribute__((abi_tag("cxx11")))
#else
#define RULESETLINT_STRING_ABI
#endif

// One problem of a rule set.
struct RULESETLINT_STRING_ABI RuleSetFinding {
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

// Every problem of `ruleSet`, errors and warnings, in the order of the text
// it was parsed from (findings without an offset in the order of the walk:
// the rule set's own members, then "field", then "has_one"). An empty result
// means the checker reads the rule set exactly as it is written. The rule set
// is only read. Accepts any JSON value and throws nothing but std::bad_alloc.
RULESETLINT_EXPORT std::vector<RuleSetFinding> lintRuleSet(
    const Json::Value& ruleSet);

#endif  // RULESETLINT_H
