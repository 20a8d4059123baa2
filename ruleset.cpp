/*
 * Makes RuleSet values from a file, a text or a Json::Value. The three routes are a chain: load()
 * passes the file's contents to parse(), which passes the parsed value to fromJson(), which lints
 * it and then prepares it with the verdict. A file that cannot be read or a text that does not
 * parse ends the chain early, with one error finding and a RuleSet prepared from null that is not
 * ok.
 */
#include "ruleset.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "ruleset_prepared.h"

namespace {

bool hasError(const std::vector<RuleSetFinding>& findings) {
  for (const RuleSetFinding& finding : findings) {
    if (finding.severity == RuleSetFinding::Severity::Error) {
      return true;
    }
  }
  return false;
}

void report(std::vector<RuleSetFinding>&& found,
            std::vector<RuleSetFinding>* findings) {
  // Without a list the findings are dropped, and ok() alone tells the outcome.
  if (findings != nullptr) {
    for (RuleSetFinding& finding : found) {
      findings->push_back(std::move(finding));
    }
  }
}

RuleSetFinding readError(std::string message) {
  return RuleSetFinding{RuleSetFinding::Severity::Error, "", std::move(message),
                        -1};
}

}  // namespace

RuleSet::RuleSet()
    : prepared_(prepareRuleSet(Json::Value(Json::objectValue), true)) {}

RuleSet::RuleSet(std::shared_ptr<const Prepared> prepared)
    : prepared_(std::move(prepared)) {}

bool RuleSet::ok() const { return prepared_->ok; }

const Json::Value& RuleSet::json() const { return prepared_->json; }

RuleSet RuleSet::fromJson(const Json::Value& rules,
                          std::vector<RuleSetFinding>* findings) {
  std::vector<RuleSetFinding> found = lintRuleSet(rules);
  // Has to be worked out before report(), which moves the findings' contents away.
  const bool ok = !hasError(found);
  report(std::move(found), findings);
  return RuleSet(prepareRuleSet(rules, ok));
}

RuleSet RuleSet::parse(std::string_view text,
                       std::vector<RuleSetFinding>* findings) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value rules;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &rules, &errors)) {
    report({readError("not JSON: " + errors)}, findings);
    return RuleSet(prepareRuleSet(Json::Value(), false));
  }
  return fromJson(rules, findings);
}

RuleSet RuleSet::load(const std::string& path,
                      std::vector<RuleSetFinding>* findings) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // An empty file ends here too, because inserting a stream buffer that yields no characters sets
  // failbit.
  if (!file || !(text << file.rdbuf())) {
    report({readError("cannot read the file")}, findings);
    return RuleSet(prepareRuleSet(Json::Value(), false));
  }
  return parse(text.str(), findings);
}
