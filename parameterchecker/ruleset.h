// parameterchecker/ruleset.h - a rule set read, linted and prepared once,
// when a service starts, then used by every check.
//
// Declares paramcheck::RuleSet, as part of libwebapi-ParameterChecker. A
// service reading its rule set at start, printing each problem where an
// editor can jump to it, and refusing to start on any error:
//
//   using paramcheck::RuleSet;
//   using paramcheck::RuleSetFinding;
//
//   const std::string path = "search-orders.rules.json";
//   const std::string text = readFile(path);
//   std::vector<RuleSetFinding> findings;
//   static const RuleSet kRules = RuleSet::parse(text, &findings);
//   for (const RuleSetFinding& f : findings) {
//     const RuleSet::Position at = RuleSet::position(text, f.offset);
//     log("%s:%zu:%zu: %s: %s: %s", path.c_str(), at.line, at.column,
//         f.severity == RuleSetFinding::Severity::Error ? "error" : "warning",
//         f.path.empty() ? "rule set" : f.path.c_str(), f.message.c_str());
//   }
//   if (!kRules.ok()) {
//     return EXIT_FAILURE;
//   }
//   ...
//   if (!ParameterChecker::check(std::move(params), kRules, report)) { ... }
//
// RuleSet::load(path, &findings) does the reading itself, for a service that
// logs findings without their line and column.
//
// Threads: a RuleSet is immutable; copies share one prepared form, and any
// number of threads may check against it (or copy it) at once.

#ifndef PARAMETERCHECKER_RULESET_H
#define PARAMETERCHECKER_RULESET_H

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/lint.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace paramcheck {

namespace internal {
struct RuleSetAccess;
}  // namespace internal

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

  /// Reads `text` as strict JSON (RFC 8259), lints it (lintRuleSet) and
  /// prepares it; every problem found is appended to `findings` when given,
  /// and the result is ok() iff none is an error.
  ///
  /// Strict means: no comments, no trailing commas, nothing after the value
  /// but white space, no byte-order mark, strings of valid UTF-8 (RFC 3629)
  /// whose `\u` escapes pair their surrogates, and at most 256 nested arrays
  /// and objects. A text that breaks one of these gives one error finding,
  /// at the offset of the fault, and is not linted. A member name given
  /// twice in one object (compared after decoding escapes) is an error at
  /// the second name's opening quote, its message giving the first's line
  /// and column; the first 32 such names are reported, and the text is not
  /// linted.
  /// Every finding of a text carries the byte offset into `text`; position()
  /// turns it into a line and a column.
  ///
  /// Reading is one pass over the text, building the value as JsonCpp's
  /// reader would (offsets included, for the lint's findings); only
  /// JsonCpp's own member maps add a logarithmic factor. Throws nothing but
  /// std::bad_alloc.
  static RuleSet parse(std::string_view text,
                       std::vector<RuleSetFinding>* findings = nullptr);

  /// As parse(), on the contents of the file at `path`. A file that cannot
  /// be read gives one error finding, with no offset (-1), whose message
  /// says why. The findings' offsets are into the file's contents.
  static RuleSet load(const std::string& path,
                      std::vector<RuleSetFinding>* findings = nullptr);

  /// Lints and prepares a rule set already held as a value; the findings'
  /// offsets are those the value carries (-1 for one built in C++).
  static RuleSet fromJson(const Json::Value& rules,
                          std::vector<RuleSetFinding>* findings = nullptr);

  /// A place in a text, as an editor shows it.
  struct Position {
    /// The line, from 1; a line ends after each `\n`. 0 for no position.
    std::size_t line;
    /// The column, from 1, in bytes from the start of the line. 0 for no
    /// position.
    std::size_t column;
  };

  /// The line and column of the byte at `offset` in `text`: a finding's
  /// place, for "FILE:LINE:COLUMN: error: PATH: MESSAGE". An offset past the
  /// end is the end of the text; a negative one (a finding with no
  /// position) gives {0, 0}. Takes time linear in the offset.
  static Position position(std::string_view text, std::ptrdiff_t offset);

  /// True iff the rule set was read and prepared with no lint error.
  bool ok() const;

  /// The rule set as read; null when the text was not read (not strict
  /// JSON, a name given twice, a file that cannot be read).
  const Json::Value& json() const;

  /// Sets each key of `params` that is absent and whose key rule has a
  /// "default" (the rule merged through "ref") to a copy of that default, so
  /// that a handler reads one value after the check instead of testing for
  /// the key:
  ///
  /// \code
  ///   // {"field": {"limit": {"type": 15, "default": 20},
  ///   //            "sort": {"type": 4, "default": "date"},
  ///   //            "filter": {"type": 7, "field": {
  ///   //                "status": {"type": 4, "default": "open"}}}}}
  ///   Json::Value params = request;        // {"limit": 5, "filter": {}}
  ///   if (!ParameterChecker::check(params, kRules, report)) { ... }
  ///   kRules.withDefaults(params);
  ///   // {"limit": 5, "sort": "date", "filter": {"status": "open"}}
  /// \endcode
  ///
  /// Nested rule sets are filled too: a present object under a key of code
  /// 7 or 12 whose rule has "field", and each object element of a present
  /// array under code 12 or 13. A present key is never changed (a present
  /// null stays null), nor is a default filled in further once set. Params
  /// that are not an object are left as they are, and so is everything when
  /// the rule set is not ok(). Call it after the check: the defaults are
  /// the rule set's values, which the check would judge like a client's.
  ///
  /// Linear in the params and the rules (each key rule's "ref" merged once
  /// per call, per nesting level it is met at); 32 nested rule sets at most,
  /// as the checker reads them. Throws nothing but std::bad_alloc.
  void withDefaults(Json::Value& params) const;

  /// The prepared form; opaque, so that later versions keep the layout.
  struct Prepared;

 private:
  friend class ::ParameterChecker;
  friend struct internal::RuleSetAccess;
  explicit RuleSet(std::shared_ptr<const Prepared> prepared);

  std::shared_ptr<const Prepared> prepared_;
};

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_RULESET_H
