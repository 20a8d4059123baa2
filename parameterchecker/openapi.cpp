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
#include "parameterchecker/internal/keyschemas.h"
#include "parameterchecker/internal/refs.h"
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
      "missing_group: the names of the group, one of which is required; "
      "missing_dependency: the key that needs the absent one; "
      "conflicting_keys: the names given together.";
  {
    // The bounds as data: what a client shows in its own words. Never a
    // value the client sent; a handler's own records carry what it gave.
    Json::Value params(Json::objectValue);
    params["type"] = "object";
    params["description"] =
        "The reason's parameters: the bound or shape the value broke "
        "(minimum, maxLength, enum, format, ...), for a kind of value the "
        "type code and the kind found, for a count the count; a handler's "
        "own reasons carry what it gave.";
    Json::Value& members = params["properties"];
    for (const char* number : {"minimum", "maximum", "exclusiveMinimum",
                               "exclusiveMaximum", "multipleOf"}) {
      members[number]["type"] = "number";
    }
    for (const char* count : {"type", "minLength", "maxLength", "minItems",
                              "maxItems", "minProperties", "maxProperties",
                              "count", "length", "index", "repeats"}) {
      members[count]["type"] = "integer";
      members[count]["minimum"] = 0;
    }
    for (const char* text :
         {"found", "pattern", "format", "member", "reason"}) {
      members[text]["type"] = "string";
    }
    members["enum"]["type"] = "array";
    members["names"]["type"] = "array";
    members["names"]["items"]["type"] = "string";
    errorProperties["params"] = std::move(params);
  }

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

// Each key's schema as parametersSchema() gives it, its "$defs" moved into
// the components.
Json::Value keysOf(const Json::Value& rules, Components& components) {
  Json::Value schemas = internal::keySchemas(rules);
  moveDefs(schemas, components);
  return schemas["keys"];
}

// One Parameter object of a key: its schema, and the key rule's
// description (which the schema holds, or its component when the key
// refers to a definition).
Json::Value parameterOf(const std::string& key, const char* in, bool required,
                        const Json::Value& schema,
                        const Json::Value& components) {
  Json::Value parameter(Json::objectValue);
  parameter["name"] = key;
  parameter["in"] = in;
  parameter["required"] = required;
  if (std::strcmp(in, "query") == 0) {
    parameter["style"] = "form";
    parameter["explode"] = true;
  }
  static const std::string kComponents = "#/components/schemas/";
  const Json::Value* described = &schema;
  if (schema.isObject() && schema["$ref"].isString() &&
      schema["$ref"].asString().compare(0, kComponents.size(), kComponents) ==
          0) {
    described =
        &components[schema["$ref"].asString().substr(kComponents.size())];
  }
  if (described->isObject() && (*described)["description"].isString()) {
    parameter["description"] = (*described)["description"];
  }
  parameter["schema"] = schema;
  return parameter;
}

// "a, b": a group's names as the rule set writes them.
std::string listed(const Json::Value& names) {
  std::string out;
  for (const Json::Value& name : names) {
    if (name.isString()) {
      out += (out.empty() ? "" : ", ") + name.asString();
    }
  }
  return out;
}

// Whether a key rule (its merged rule, when it refers to a definition)
// makes the key necessary.
bool isNecessary(const Json::Value& rules, const Json::Value& rule) {
  Json::Value merged;
  const Json::Value& definitions = rules["definitions"];
  if (internal::refs::resolve(rule, &definitions, merged) ==
      internal::refs::Status::Merged) {
    return merged["necessary"] == Json::Value(true);
  }
  return rule["necessary"] == Json::Value(true);
}

// One Parameter object per key of a query's rule set, and the description
// and extensions for what a list of parameters cannot say: a Parameter's
// schema speaks of one parameter, never of which others are present.
void addQuery(const Json::Value& rules, Components& components,
              Json::Value& operation) {
  Json::Value& parameters = operation["parameters"];
  if (parameters.isNull()) {
    parameters = Json::Value(Json::arrayValue);
  }
  const Json::Value keys = keysOf(rules, components);
  const Json::Value& fields = rules["field"];
  // Each key once.
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    parameters.append(parameterOf(it.name(), "query", isNecessary(rules, *it),
                                  keys[it.name()], components.schemas));
  }
  if (parameters.empty()) {
    operation.removeMember("parameters");
  }

  // One sentence per group or member, each group's names once.
  std::vector<std::string> notes;
  const Json::Value& groups = rules["has_one"];
  if (groups.isArray() && !groups.empty()) {
    for (const Json::Value& group : groups) {
      notes.push_back("At least one of the query parameters " + listed(group) +
                      " is required (missing_group).");
    }
    operation["x-paramcheck-has-one"] = groups;
  }
  const Json::Value& exclusive = rules["at_most_one"];
  if (exclusive.isArray() && !exclusive.empty()) {
    for (const Json::Value& group : exclusive) {
      notes.push_back("At most one of the query parameters " + listed(group) +
                      " may be given (conflicting_keys).");
    }
    operation["x-paramcheck-at_most_one"] = exclusive;
  }
  const Json::Value& dependent = rules["dependentRequired"];
  if (dependent.isObject() && !dependent.empty()) {
    for (auto it = dependent.begin(); it != dependent.end(); ++it) {
      const bool one = it->size() == 1;
      notes.push_back(std::string("The query parameter") + (one ? " " : "s ") +
                      listed(*it) + (one ? " is" : " are") + " required with " +
                      it.name() + " (missing_dependency).");
    }
    operation["x-paramcheck-dependentRequired"] = dependent;
  }
  for (const char* counted : {"minProperties", "maxProperties"}) {
    if (rules[counted].isUInt64()) {
      const bool least = counted[1] == 'i';
      notes.push_back(
          std::string(least ? "At least " : "At most ") +
          std::to_string(rules[counted].asUInt64()) +
          " query parameters, listed here or not, are to be given (" +
          (least ? "too_few_keys" : "too_many_keys") + ").");
      operation[std::string("x-paramcheck-") + counted] = rules[counted];
    }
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

// The "{name}" templates of a route's path, in order; false when a brace is
// not part of one, a name is empty or holds "/", or a name is given twice.
// Linear in the path, with a log factor for the names.
bool templatesOf(const std::string& path, std::vector<std::string>& names) {
  std::set<std::string> seen;
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (path[at] == '}') {
      return false;
    }
    if (path[at] != '{') {
      continue;
    }
    const std::size_t close = path.find_first_of("{}/", at + 1);
    if (close == std::string::npos || path[close] != '}' || close == at + 1) {
      return false;
    }
    std::string name = path.substr(at + 1, close - at - 1);
    if (!seen.insert(name).second) {
      return false;
    }
    names.push_back(std::move(name));
    at = close;
  }
  return true;
}

// One required in: path Parameter per key of the path's rule set, each
// naming a template, and a key for each template.
bool addPath(const Json::Value& rules, const std::vector<std::string>& names,
             const std::string& where, Components& components,
             Json::Value& operation, std::string& error) {
  const Json::Value& fields = rules["field"];
  for (const std::string& name : names) {
    if (!fields.isObject() || !fields.isMember(name)) {
      std::string message = where;
      message += ": the path template {" + name;
      return fail(error, message + "} has no rule in the path's rule set");
    }
  }
  const std::set<std::string> templates(names.begin(), names.end());
  for (const std::string& key : fields.getMemberNames()) {
    if (templates.count(key) == 0) {
      std::string message = where;
      message += ": the path's rule set has a rule for " + quoted(key);
      message += ", but the path has no {" + key;
      return fail(error, message + "}");
    }
  }
  const Json::Value keys = keysOf(rules, components);
  Json::Value& parameters = operation["parameters"];
  parameters = Json::Value(Json::arrayValue);
  // Each template once, in the path's order.
  for (const std::string& name : names) {
    parameters.append(
        parameterOf(name, "path", true, keys[name], components.schemas));
  }
  return true;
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
  std::vector<std::string> templates;
  if (!path.isString() || path.asString().empty() ||
      path.asString()[0] != '/' || !templatesOf(path.asString(), templates)) {
    return fail(error, where +
                           ": \"path\" must be a string beginning with /, "
                           "each brace part of one {name} template, no name "
                           "twice");
  }
  // The rule-set file of each place: "rules" with "in", or "rules" an
  // object naming a file for "path", "query" and "body", each optional.
  std::map<std::string, std::string> places;
  const Json::Value& rulesName = route["rules"];
  if (rulesName.isObject()) {
    if (route.isMember("in")) {
      return fail(error, where +
                             ": \"in\" is not given when \"rules\" names a "
                             "file for each place");
    }
    for (const std::string& place : rulesName.getMemberNames()) {
      const Json::Value& file = rulesName[place];
      if (place != "path" && place != "query" && place != "body") {
        return fail(error, where + ": \"rules\" has " + quoted(place) +
                               ", which is not \"path\", \"query\" or "
                               "\"body\"");
      }
      if (!file.isString() || file.asString().empty()) {
        std::string message = where;
        message += ": \"rules\"." + place;
        return fail(error, message + " must name a rule-set file");
      }
      places[place] = file.asString();
    }
    if (places.empty()) {
      return fail(error, where + ": \"rules\" names no rule-set file");
    }
  } else {
    const Json::Value& in = route["in"];
    if (in != Json::Value("query") && in != Json::Value("body")) {
      return fail(error, where + ": \"in\" must be \"query\" or \"body\"");
    }
    if (!rulesName.isString() || rulesName.asString().empty()) {
      return fail(error, where + ": \"rules\" must name a rule-set file");
    }
    places[in.asString()] = rulesName.asString();
  }
  if (!templates.empty() && places.count("path") == 0) {
    return fail(error, where + ": the path template {" + templates[0] +
                           "} has no rule: give \"rules\": {\"path\": "
                           "FILE, ...}");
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
  // At most three places, each linted and exported once.
  for (const auto& [place, name] : places) {
    if (!ruleSets.isObject() || !ruleSets.isMember(name)) {
      return fail(error, where + ": no rule set " + quoted(name));
    }
    if (!lintClean(ruleSets[name], name, error)) {
      return false;
    }
  }

  Json::Value operation(Json::objectValue);
  for (const char* copied : {"operationId", "summary", "description", "tags"}) {
    if (route.isMember(copied)) {
      operation[copied] = route[copied];
    }
  }
  // The path's parameters first, as the path names them.
  if (places.count("path") != 0 &&
      !addPath(ruleSets[places["path"]], templates, where, components,
               operation, error)) {
    return false;
  }
  if (places.count("query") != 0) {
    addQuery(ruleSets[places["query"]], components, operation);
  }
  if (places.count("body") != 0) {
    Json::Value schema = parametersSchema(ruleSets[places["body"]]);
    moveDefs(schema, components);
    addBody(std::move(schema), operation);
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
    // Each route's files: one, or one per place (at most three).
    for (const Json::Value& route : routes) {
      const Json::Value& named = route.isObject() ? route["rules"] : route;
      Json::Value names(Json::arrayValue);
      if (named.isObject()) {
        for (const Json::Value& name : named) {
          names.append(name);
        }
      } else {
        names.append(named);
      }
      for (const Json::Value& name : names) {
        if (!name.isString() || name.asString().empty() ||
            ruleSets.isMember(name.asString())) {
          continue;  // build() says what is wrong with it
        }
        const std::string file = name.asString()[0] == '/'
                                     ? name.asString()
                                     : base + name.asString();
        Json::Value rules;
        if (!readJson(file, rules, text, error) ||
            !lintClean(rules, file, error, &text)) {
          return false;
        }
        ruleSets[name.asString()] = std::move(rules);
      }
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
