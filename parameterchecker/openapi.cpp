#include "parameterchecker/openapi.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parameterchecker.h"
#include "parameterchecker/internal/failure.h"
#include "parameterchecker/jsonschema.h"
#include "parameterchecker/lint.h"

namespace paramcheck {

namespace {

constexpr char kOpenApiVersion[] = "3.1.0";
constexpr char kProblemComponent[] = "ParameterProblem";
constexpr char kProblemRef[] = "#/components/schemas/ParameterProblem";

// A failure helper: sets the message and yields false, so that each check
// below is one return statement.
bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

bool isError(const RuleSetFinding& finding) {
  return finding.severity == RuleSetFinding::Severity::Error;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Members a route may have, and those copied into its operation as given.
const std::set<std::string>& routeMembers() {
  static const std::set<std::string> members{
      "method",  "path",        "in",   "rules",     "operationId",
      "summary", "description", "tags", "responses", "codes"};
  return members;
}
const std::set<std::string>& serviceMembers() {
  static const std::set<std::string> members{"$schema",  "info", "servers",
                                             "security", "tags", "externalDocs",
                                             "routes"};
  return members;
}
const std::set<std::string>& methods() {
  static const std::set<std::string> names{"get",     "put",  "post",  "delete",
                                           "options", "head", "patch", "trace"};
  return names;
}

// The first member of `object` that `allowed` does not list, or "".
bool unknownMember(const Json::Value& object,
                   const std::set<std::string>& allowed, std::string& name) {
  for (const std::string& member : object.getMemberNames()) {
    if (allowed.count(member) == 0) {
      name = member;
      return true;
    }
  }
  return false;
}

bool isStringArray(const Json::Value& value) {
  return value.isArray() &&
         std::all_of(value.begin(), value.end(),
                     [](const Json::Value& v) { return v.isString(); });
}

// What CheckReport::problem() writes, as one schema every 400 response names:
// every code of the library's, then the handlers' own codes that the routes
// list, in the order first listed.
Json::Value problemSchema(const std::vector<std::string>& handlerCodes) {
  Json::Value codes(Json::arrayValue);
  for (int code = 0;; ++code) {
    const char* name = failureCodeName(static_cast<FailureCode>(code));
    if (name == nullptr) {
      break;
    }
    codes.append(name);
  }
  for (const std::string& code : handlerCodes) {
    codes.append(code);
  }
  Json::Value error(Json::objectValue);
  error["type"] = "object";
  error["required"].append("pointer");
  error["required"].append("code");
  error["required"].append("detail");
  Json::Value& errorProperties = error["properties"];
  errorProperties["pointer"]["type"] = "string";
  errorProperties["pointer"]["description"] =
      "The parameter concerned, as a JSON pointer in URI-fragment form: "
      "#/KEY, #/KEY/INDEX for an element of an array, # for the parameters "
      "as a whole.";
  errorProperties["code"]["type"] = "string";
  errorProperties["code"]["enum"] = std::move(codes);
  errorProperties["code"]["description"] =
      "Why the parameter was refused: a stable name.";
  errorProperties["detail"]["type"] = "string";
  errorProperties["detail"]["description"] =
      "What the rule wants, in plain English; never the value sent.";
  errorProperties["in"]["type"] = "string";
  errorProperties["in"]["enum"].append("path");
  errorProperties["in"]["enum"].append("query");
  errorProperties["in"]["enum"].append("body");
  errorProperties["in"]["enum"].append("header");
  errorProperties["in"]["description"] =
      "Where the parameter came from, when the handler said so.";
  errorProperties["names"]["type"] = "array";
  errorProperties["names"]["items"]["type"] = "string";
  errorProperties["names"]["description"] =
      "missing_group: the names of the group, one of which is required.";

  Json::Value schema(Json::objectValue);
  schema["type"] = "object";
  schema["description"] =
      "Problem details (RFC 9457) for refused parameters, one entry of "
      "errors per reason.";
  schema["required"].append("type");
  schema["required"].append("status");
  Json::Value& properties = schema["properties"];
  properties["type"]["type"] = "string";
  properties["title"]["type"] = "string";
  properties["status"]["type"] = "integer";
  properties["detail"]["type"] = "string";
  properties["errors"]["type"] = "array";
  properties["errors"]["items"] = std::move(error);
  return schema;
}

// The schemas the routes' exports share through components/schemas: each
// under a name no other takes there, the same schema once.
struct Components {
  Json::Value schemas{Json::objectValue};
  std::set<std::string> names{kProblemComponent};
  std::map<std::string, unsigned> suffixes;   // per name, the last one given
  std::map<std::string, std::string> byText;  // a schema's text, its name
};

// Moves one export's "$defs" into the components and points its references
// at them: a query's parameter holds one key's schema out of the export, and
// a body's schema sits deep in the document, where "#/$defs/..." would not
// resolve. A definition is placed once the ones it refers to are (nesting
// makes them a tree), so that one equal to a component already there, from
// another route on the same rules, shares it; any other takes its own name,
// or the first free NAME-2, NAME-3... Linear in the export, with a log
// factor for the names.
class DefsMover {
 public:
  DefsMover(Json::Value defs, Components& components)
      : defs_(std::move(defs)), components_(components) {}

  // Every reference in `schema` pointed at its component. The members walked
  // are schemas and their keywords' values; an enum's members are values,
  // never references, and are passed over (a key named "enum" holds a
  // schema, an object or a boolean, never an array).
  void point(Json::Value& schema) {
    if (schema.isArray()) {
      for (Json::Value& item : schema) {
        point(item);
      }
      return;
    }
    if (!schema.isObject()) {
      return;
    }
    static const std::string kDefs = "#/$defs/";
    for (const std::string& name : schema.getMemberNames()) {
      Json::Value& value = schema[name];
      if (name == "$ref" && value.isString() &&
          value.asString().compare(0, kDefs.size(), kDefs) == 0) {
        const std::string* component =
            place(value.asString().substr(kDefs.size()));
        if (component != nullptr) {
          value = "#/components/schemas/" + *component;
        }
      } else if (name != "enum" || !value.isArray()) {
        point(value);
      }
    }
  }

 private:
  // The component of the definition `name`, placing it first; null for a
  // name the export does not define.
  const std::string* place(const std::string& name) {
    const auto done = placed_.find(name);
    if (done != placed_.end()) {
      return &done->second;
    }
    if (!defs_.isMember(name) || !placing_.insert(name).second) {
      return nullptr;
    }
    Json::Value def = std::move(defs_[name]);
    point(def);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, def);
    const auto same = components_.byText.find(text);
    std::string component;
    if (same != components_.byText.end()) {
      component = same->second;
    } else {
      component = name;
      while (!components_.names.insert(component).second) {
        component =
            name + "-" + std::to_string(++components_.suffixes[name] + 1);
      }
      components_.byText.emplace(text, component);
      components_.schemas[component] = std::move(def);
    }
    return &(placed_[name] = std::move(component));
  }

  Json::Value defs_;
  Components& components_;
  std::map<std::string, std::string> placed_;
  std::set<std::string> placing_;
};

void moveDefs(Json::Value& schema, Components& components) {
  if (!schema.isMember("$defs")) {
    return;
  }
  DefsMover mover(std::move(schema["$defs"]), components);
  schema.removeMember("$defs");
  mover.point(schema);
}

// The schema parametersSchema() gives one key of the rule set: in the
// object schema, which is the export itself or, when nothing is necessary
// and there is no group, the second branch of its anyOf.
Json::Value keySchema(const Json::Value& schema, const std::string& key) {
  const bool wrapped =
      !schema.isMember("properties") && !schema.isMember("patternProperties") &&
      schema["anyOf"].size() == 2 && schema["anyOf"][0].isMember("not");
  const Json::Value& object = wrapped ? schema["anyOf"][1] : schema;
  if (key == "__proto__") {  // kept under patternProperties, by itself
    for (const Json::Value& pattern : object["patternProperties"]) {
      return pattern;
    }
  }
  return object["properties"][key];
}

// One Parameter object per key of a query's rule set, and the description
// and extensions for what a list of parameters cannot say.
void addQuery(const Json::Value& rules, const Json::Value& schema,
              Json::Value& operation) {
  Json::Value parameters(Json::arrayValue);
  const Json::Value& fields = rules["field"];
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const std::string key = it.name();
    Json::Value parameter(Json::objectValue);
    parameter["name"] = key;
    parameter["in"] = "query";
    parameter["required"] = (*it)["necessary"] == Json::Value(true);
    parameter["style"] = "form";
    parameter["explode"] = true;
    const Json::Value keyValue = keySchema(schema, key);
    if (keyValue.isMember("description")) {  // said of the parameter, too
      parameter["description"] = keyValue["description"];
    }
    parameter["schema"] = keyValue;
    parameters.append(std::move(parameter));
  }
  if (!parameters.empty()) {
    operation["parameters"] = std::move(parameters);
  }

  std::vector<std::string> notes;
  const Json::Value& groups = rules["has_one"];
  if (groups.isArray() && !groups.empty()) {
    for (const Json::Value& group : groups) {
      std::string names;
      for (const Json::Value& name : group) {
        names += (names.empty() ? "" : ", ") + name.asString();
      }
      notes.push_back("At least one of the query parameters " + names +
                      " is required (missing_group).");
    }
    operation["x-paramcheck-has-one"] = groups;
  }
  if (rules["additionalProperties"] == Json::Value(false)) {
    notes.emplace_back(
        "A query parameter not listed here is refused (unknown_key).");
    operation["x-paramcheck-additional-parameters"] = false;
  }
  if (!notes.empty()) {
    std::string description = operation["description"].asString();
    for (const std::string& note : notes) {
      description += (description.empty() ? "" : "\n\n") + note;
    }
    operation["description"] = description;
  }
}

void addBody(Json::Value schema, Json::Value& operation) {
  schema.removeMember("$schema");  // the document's dialect is OpenAPI's own
  Json::Value& body = operation["requestBody"];
  body["required"] = true;
  body["content"]["application/json"]["schema"] = std::move(schema);
}

bool addResponses(const Json::Value& route, const std::string& where,
                  std::string& error, Json::Value& operation) {
  Json::Value responses(Json::objectValue);
  if (route.isMember("responses")) {
    responses = route["responses"];
    if (!responses.isObject() || responses.isMember("400")) {
      return fail(error, where +
                             ": \"responses\" must be an object without "
                             "\"400\", which the refusal takes");
    }
  } else {
    responses["200"]["description"] = "The parameters were accepted.";
  }
  Json::Value& refused = responses["400"];
  refused["description"] =
      "The parameters were refused; errors gives every reason found.";
  refused["content"]["application/problem+json"]["schema"]["$ref"] =
      kProblemRef;
  operation["responses"] = std::move(responses);
  return true;
}

// "LINE:COLUMN: " of a byte offset in `text`, both from 1; "" without one.
std::string position(const std::string* text, std::ptrdiff_t offset) {
  if (text == nullptr || offset < 0 ||
      static_cast<std::size_t>(offset) > text->size()) {
    return "";
  }
  const auto end = text->begin() + offset;
  const auto lineStart =
      std::find(std::make_reverse_iterator(end), text->rend(), '\n').base();
  const auto line = std::count(text->begin(), end, '\n') + 1;
  return std::to_string(line) + ":" + std::to_string(end - lineStart + 1) +
         ": ";
}

// True iff lintRuleSet finds no error; else `error` names the first, at its
// line and column when the rule set's text is given.
bool lintClean(const Json::Value& rules, const std::string& name,
               std::string& error, const std::string* text = nullptr) {
  const std::vector<RuleSetFinding> findings = lintRuleSet(rules);
  const auto first = std::find_if(findings.begin(), findings.end(), isError);
  if (first == findings.end()) {
    return true;
  }
  const auto errors = std::count_if(findings.begin(), findings.end(), isError);
  std::string message = name + ":" + position(text, first->offset) +
                        (text != nullptr && first->offset >= 0 ? "" : " ") +
                        "the rule set has lint errors: " +
                        (first->path.empty() ? "rule set" : first->path) +
                        ": " + first->message;
  if (errors > 1) {
    message += " (and " + std::to_string(errors - 1) + " more)";
  }
  return fail(error, message);
}

// A route's "codes": the handler's own failure names, each as
// CheckReport::add() takes them, appended to `codes` when not there yet.
// Linear in the names with a set beside the list.
bool addCodes(const Json::Value& route, const std::string& where,
              std::set<std::string>& seen, std::vector<std::string>& codes,
              std::string& error) {
  if (!route.isMember("codes")) {
    return true;
  }
  const Json::Value& listed = route["codes"];
  if (!isStringArray(listed)) {
    return fail(error, where + ": \"codes\" must be an array of strings");
  }
  for (const Json::Value& code : listed) {
    const std::string name = code.asString();
    if (!internal::isHandlerCode(name)) {
      return fail(error, where +
                             ": \"codes\" holds a name that is not "
                             "[a-z][a-z0-9_]* of at most 64 bytes, or is "
                             "the library's own");
    }
    if (seen.insert(name).second) {
      codes.push_back(name);
    }
  }
  return true;
}

bool addRoute(const Json::Value& route, std::size_t index,
              const Json::Value& ruleSets, std::set<std::string>& operationIds,
              std::set<std::string>& seenCodes,
              std::vector<std::string>& handlerCodes, Components& components,
              Json::Value& paths, std::string& error) {
  const std::string where = "routes[" + std::to_string(index) + "]";
  if (!route.isObject()) {
    return fail(error, where + ": not an object");
  }
  std::string unknown;
  if (unknownMember(route, routeMembers(), unknown)) {
    return fail(error, where + ": unknown member " + quoted(unknown));
  }
  const Json::Value& method = route["method"];
  if (!method.isString() || methods().count(method.asString()) == 0) {
    return fail(error, where +
                           ": \"method\" must be one of get, put, post, "
                           "delete, options, head, patch, trace");
  }
  const Json::Value& path = route["path"];
  if (!path.isString() || path.asString().empty() ||
      path.asString()[0] != '/' ||
      path.asString().find_first_of("{}") != std::string::npos) {
    return fail(error, where +
                           ": \"path\" must be a string beginning with /, "
                           "without path parameters");
  }
  const Json::Value& in = route["in"];
  if (in != Json::Value("query") && in != Json::Value("body")) {
    return fail(error, where + ": \"in\" must be \"query\" or \"body\"");
  }
  const Json::Value& rulesName = route["rules"];
  if (!rulesName.isString() || rulesName.asString().empty()) {
    return fail(error, where + ": \"rules\" must name a rule-set file");
  }
  for (const char* text : {"operationId", "summary", "description"}) {
    if (route.isMember(text) && !route[text].isString()) {
      return fail(error, where + ": " + quoted(text) + " must be a string");
    }
  }
  if (route.isMember("tags") && !isStringArray(route["tags"])) {
    return fail(error, where + ": \"tags\" must be an array of strings");
  }
  if (!addCodes(route, where, seenCodes, handlerCodes, error)) {
    return false;
  }
  if (route.isMember("operationId") &&
      !operationIds.insert(route["operationId"].asString()).second) {
    return fail(error, where + ": \"operationId\" " +
                           quoted(route["operationId"].asString()) +
                           " is given twice");
  }
  Json::Value& pathItem = paths[path.asString()];
  if (pathItem.isMember(method.asString())) {
    return fail(error, where + ": " + method.asString() + " " +
                           path.asString() + " is given twice");
  }
  const std::string name = rulesName.asString();
  if (!ruleSets.isObject() || !ruleSets.isMember(name)) {
    return fail(error, where + ": no rule set " + quoted(name));
  }
  const Json::Value& rules = ruleSets[name];
  if (!lintClean(rules, name, error)) {
    return false;
  }

  Json::Value operation(Json::objectValue);
  for (const char* copied : {"operationId", "summary", "description", "tags"}) {
    if (route.isMember(copied)) {
      operation[copied] = route[copied];
    }
  }
  Json::Value schema = parametersSchema(rules);
  moveDefs(schema, components);
  if (in == Json::Value("query")) {
    addQuery(rules, schema, operation);
  } else {
    addBody(schema, operation);
  }
  if (!addResponses(route, where, error, operation)) {
    return false;
  }
  pathItem[method.asString()] = std::move(operation);
  return true;
}

bool build(const Json::Value& service, const Json::Value& ruleSets,
           Json::Value& document, std::string& error) {
  if (!service.isObject()) {
    return fail(error, "the service description is not a JSON object");
  }
  std::string unknown;
  if (unknownMember(service, serviceMembers(), unknown)) {
    if (unknown == "field" || unknown == "has_one") {
      return fail(error,
                  "a rule set, not a service description (which has "
                  "\"info\" and \"routes\")");
    }
    return fail(error, "unknown member " + quoted(unknown));
  }
  const Json::Value& info = service["info"];
  if (!info.isObject() || !info["title"].isString() ||
      !info["version"].isString()) {
    return fail(error,
                "\"info\" must be an object with a \"title\" and a "
                "\"version\", both strings");
  }
  const Json::Value& routes = service["routes"];
  if (!routes.isArray() || routes.empty()) {
    return fail(error, "\"routes\" must be a non-empty array");
  }

  Json::Value out(Json::objectValue);
  out["openapi"] = kOpenApiVersion;
  out["info"] = info;
  for (const char* copied : {"servers", "security", "tags", "externalDocs"}) {
    if (service.isMember(copied)) {
      out[copied] = service[copied];
    }
  }
  Json::Value paths(Json::objectValue);
  std::set<std::string> operationIds;
  std::set<std::string> seenCodes;
  std::vector<std::string> handlerCodes;
  Components components;
  for (Json::ArrayIndex i = 0; i < routes.size(); ++i) {
    if (!addRoute(routes[i], i, ruleSets, operationIds, seenCodes, handlerCodes,
                  components, paths, error)) {
      return false;
    }
  }
  out["paths"] = std::move(paths);
  components.schemas[kProblemComponent] = problemSchema(handlerCodes);
  out["components"]["schemas"] = std::move(components.schemas);
  document = std::move(out);
  return true;
}

// The whole file at `path`, or false with `error` saying why.
bool readFile(const std::string& path, std::string& text, std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail(error,
                path + ": cannot be read" +
                    (errno != 0 ? ": " + std::string(std::strerror(errno))
                                : std::string()));
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) {
    return fail(error, path + ": cannot be read");
  }
  text = contents.str();
  return true;
}

// JsonCpp's first error ("* Line 2, Column 6\n  Missing ':' ..."), on one
// line.
std::string firstError(const std::string& errors) {
  std::string line;
  std::istringstream in(errors);
  std::string part;
  while (std::getline(in, part)) {
    const std::size_t start = part.find_first_not_of(" *");
    if (start == std::string::npos) {
      continue;
    }
    if (!line.empty() && part.compare(0, 2, "* ") == 0) {
      break;
    }
    line += (line.empty() ? "" : ": ") + part.substr(start);
  }
  return line;
}

// Strict JSON: nothing after the value, and a member name given twice is an
// error (a rule set would silently lose one of two rules).
bool readJson(const std::string& path, Json::Value& value, std::string& text,
              std::string& error) {
  if (!readFile(path, text, error)) {
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool parsed = false;
  try {
    parsed =
        reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const Json::Exception& e) {  // nesting beyond the reader's limit
    errors = e.what();
  }
  if (!parsed) {
    return fail(error, path + ": not valid JSON: " + firstError(errors));
  }
  return true;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  return path.substr(0, slash + 1);
}

}  // namespace

bool openApiDocument(const std::string& servicePath, Json::Value& document,
                     std::string& error) {
  Json::Value service;
  std::string text;
  if (!readJson(servicePath, service, text, error)) {
    return false;
  }
  // Each rule-set file the routes name, read once, by the name they give.
  Json::Value ruleSets(Json::objectValue);
  const std::string base = directoryOf(servicePath);
  const Json::Value& routes = service["routes"];
  if (service.isObject() && routes.isArray()) {
    for (const Json::Value& route : routes) {
      const Json::Value& name = route.isObject() ? route["rules"] : route;
      if (!name.isString() || name.asString().empty() ||
          ruleSets.isMember(name.asString())) {
        continue;  // build() says what is wrong with it
      }
      const std::string file =
          name.asString()[0] == '/' ? name.asString() : base + name.asString();
      Json::Value rules;
      if (!readJson(file, rules, text, error) ||
          !lintClean(rules, file, error, &text)) {
        return false;
      }
      ruleSets[name.asString()] = std::move(rules);
    }
  }
  if (!build(service, ruleSets, document, error)) {
    error = servicePath + ": " + error;
    return false;
  }
  return true;
}

bool openApiDocument(const Json::Value& service, const Json::Value& ruleSets,
                     Json::Value& document, std::string& error) {
  return build(service, ruleSets, document, error);
}

}  // namespace paramcheck
