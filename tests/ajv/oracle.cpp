// The checker's side of the Ajv comparison. Reads lines of JSON, each
// {"rules": TEXT, "params": [TEXT, ...]} with the texts as they are written
// (so that 3.0 stays a real), and answers each with a line
//   {"parsed": BOOL, "errors": N, "errorFindings": [{"path", "message"}...],
//    "schema": SCHEMA or null,
//    "verdicts": [true | false | "throws" | "unparsed", ...]}
// where "parsed" says whether JsonCpp reads the rule set as paramcheck does,
// "errors" counts lintRuleSet's errors (each in "errorFindings"), "schema"
// is paramcheck --schema's
// output when there are none, and each verdict is check()'s.

#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/jsonschema.h>
#include <parameterchecker/lint.h>

#include <cstdarg>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "syslog_hook.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

void syslog_hook::onSyslog(int /*priority*/, const char* /*format*/,
                           va_list /*args*/) {}

namespace {

// paramcheck's reader: strict about trailing text and duplicate names.
bool parse(const std::string& text, Json::Value* out) {
  static const std::unique_ptr<Json::CharReader> reader([] {
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    return builder.newCharReader();
  }());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

}  // namespace

int main() {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    Json::Value request;
    if (!parse(line, &request)) {
      std::cerr << "oracle: a request line that is not JSON\n";
      return 2;
    }
    Json::Value answer(Json::objectValue);
    Json::Value rules;
    answer["parsed"] = parse(request["rules"].asString(), &rules);
    int errors = 0;
    answer["errorFindings"] = Json::Value(Json::arrayValue);
    if (answer["parsed"].asBool()) {
      for (const RuleSetFinding& finding : lintRuleSet(rules)) {
        if (finding.severity == RuleSetFinding::Severity::Error) {
          ++errors;
          Json::Value entry(Json::objectValue);
          entry["path"] = finding.path;
          entry["message"] = finding.message;
          answer["errorFindings"].append(std::move(entry));
        }
      }
    }
    answer["errors"] = errors;
    answer["schema"] = answer["parsed"].asBool() && errors == 0
                           ? parametersSchema(rules)
                           : Json::Value();
    answer["verdicts"] = Json::Value(Json::arrayValue);
    for (const Json::Value& text : request["params"]) {
      Json::Value params;
      if (!answer["parsed"].asBool() || !parse(text.asString(), &params)) {
        answer["verdicts"].append("unparsed");
        continue;
      }
      try {
        answer["verdicts"].append(ParameterChecker::check(params, rules));
      } catch (const std::exception&) {
        answer["verdicts"].append("throws");
      }
    }
    std::cout << Json::writeString(writer, answer) << '\n';
  }
  return 0;
}
