// A check straight from the request's text: a body or a query string judged
// against a prepared rule set without building a Json::Value first.
//
//   static const paramcheck::RuleSet kRules = paramcheck::RuleSet::load(path);
//   paramcheck::CheckReport report;
//   Json::Value params;
//   if (!paramcheck::checkBody(body, kRules, report, params)) {
//     return reply(report.serverFault() ? 500 : 400, report.problem(400));
//   }
//   // params holds the body, as ParameterInput::parseBody builds it.
//
// Each entry point gives what the reader followed by the check gives:
// checkBody what ParameterInput::parseBody and then ParameterChecker::check
// (params, rules) give, checkQuery the same with parseQuery. The same
// verdict; with a report the same records, messages and lines (syslog
// included); without one, the same lines as the plain check. A text the
// reader refuses is one record at the empty pointer, its message the
// reader's (never the client's text): `not_json` for a body, `bad_query`
// for a query. A body whose value is not an object is one `not_an_object`
// record (a rule set judges an object's members). A rule set that is not
// ok() refuses every text that reads, as the check refuses it.
//
// The verdict is reached on the text's parsed document in place: a passing
// request builds nothing, and a value is built only when one is asked for
// (`accepted`, filled only when the check passes: the whole body, or only
// the members named in `only`, each built as parseBody builds it, so that a
// key left out costs nothing). A failing request is judged again on its
// built value, to say why. Safe to call from many threads at once with one
// RuleSet; each thread keeps its own parser buffers between calls.
#ifndef PARAMETERCHECKER_FROMTEXT_H
#define PARAMETERCHECKER_FROMTEXT_H

#include <json/json.h>
#include <parameterchecker/export.h>
#include <parameterchecker/input.h>
#include <parameterchecker/report.h>
#include <parameterchecker/ruleset.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace paramcheck {

// Bodies (application/json): strict JSON within `limits`, as parseBody reads
// it.
PARAMETERCHECKER_EXPORT bool checkBody(std::string_view body,
                                       const RuleSet& rules,
                                       BodyLimits limits = {});
PARAMETERCHECKER_EXPORT bool checkBody(std::string_view body,
                                       const RuleSet& rules,
                                       CheckReport& report,
                                       CheckOptions options = {},
                                       BodyLimits limits = {});
PARAMETERCHECKER_EXPORT bool checkBody(std::string_view body,
                                       const RuleSet& rules,
                                       Json::Value& accepted,
                                       BodyLimits limits = {});
PARAMETERCHECKER_EXPORT bool checkBody(
    std::string_view body, const RuleSet& rules, CheckReport& report,
    Json::Value& accepted, CheckOptions options = {}, BodyLimits limits = {});
PARAMETERCHECKER_EXPORT bool checkBody(
    std::string_view body, const RuleSet& rules, CheckReport& report,
    Json::Value& accepted, const std::vector<std::string_view>& only,
    CheckOptions options = {}, BodyLimits limits = {});

// Query strings and form bodies (application/x-www-form-urlencoded), given
// without the leading '?', as parseQuery reads them with `maxPairs`.
PARAMETERCHECKER_EXPORT bool checkQuery(std::string_view query,
                                        const RuleSet& rules,
                                        std::size_t maxPairs = 1000);
PARAMETERCHECKER_EXPORT bool checkQuery(std::string_view query,
                                        const RuleSet& rules,
                                        CheckReport& report,
                                        CheckOptions options = {},
                                        std::size_t maxPairs = 1000);
PARAMETERCHECKER_EXPORT bool checkQuery(std::string_view query,
                                        const RuleSet& rules,
                                        Json::Value& accepted,
                                        std::size_t maxPairs = 1000);
PARAMETERCHECKER_EXPORT bool checkQuery(std::string_view query,
                                        const RuleSet& rules,
                                        CheckReport& report,
                                        Json::Value& accepted,
                                        CheckOptions options = {},
                                        std::size_t maxPairs = 1000);
PARAMETERCHECKER_EXPORT bool checkQuery(
    std::string_view query, const RuleSet& rules, CheckReport& report,
    Json::Value& accepted, const std::vector<std::string_view>& only,
    CheckOptions options = {}, std::size_t maxPairs = 1000);

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_FROMTEXT_H
