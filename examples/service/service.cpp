// service.cpp - the order endpoints' decisions.

#include "service.h"

#include <parameterchecker.h>
#include <parameterchecker/input.h>

#include <limits>
#include <utility>

namespace {

constexpr const char* kProblemType = "application/problem+json";

const char* statusTitle(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return nullptr;
  }
}

// Replies are compact and ASCII: non-ASCII bytes of a key go out as \u
// escapes.
std::string compact(const Json::Value& value) {
  static const Json::StreamWriterBuilder kWriter = [] {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return writer;
  }();
  return Json::writeString(kWriter, value);
}

// The query part of a request target ("/orders?a=1" gives "a=1"); empty when
// there is none.
std::string_view queryOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view()
                                        : target.substr(mark + 1);
}

constexpr Resource kSearch{"/orders/search", "POST", true};
constexpr Resource kList{"/orders", "GET", false};
constexpr Resource kUpdate{"/orders/{id}", "PATCH", true};
constexpr Resource kOpenApi{"/openapi.json", "GET", false};

constexpr std::string_view kOrderPrefix = "/orders/";

// The segment after "/orders/" of a target whose resource is kUpdate.
std::string_view orderIdOf(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  return path.substr(kOrderPrefix.size());
}

// Whether a key rule, or a nested rule set in it, gives a default. Linear in
// the rule set, which is the service's own; nesting is bounded by the lint.
bool declaresDefault(const Json::Value& rules) {
  if (!rules.isObject()) return false;
  for (const char* members : {"field", "definitions"}) {
    const Json::Value& keys = rules[members];
    if (!keys.isObject()) continue;
    for (const Json::Value& keyRule : keys) {
      if (keyRule.isObject() &&
          (keyRule.isMember("default") || declaresDefault(keyRule))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

const Resource* findResource(std::string_view path) {
  if (path == kSearch.path) return &kSearch;
  if (path == kList.path) return &kList;
  if (path == kOpenApi.path) return &kOpenApi;
  // One order: a single segment, not empty, after "/orders/".
  if (path.size() > kOrderPrefix.size() &&
      path.substr(0, kOrderPrefix.size()) == kOrderPrefix &&
      path.find('/', kOrderPrefix.size()) == std::string_view::npos) {
    return &kUpdate;
  }
  return nullptr;
}

Reply problemReply(int status, const std::string& detail) {
  Json::Value problem(Json::objectValue);
  problem["type"] = "about:blank";
  if (const char* title = statusTitle(status)) problem["title"] = title;
  problem["status"] = status;
  problem["detail"] = detail;
  Reply reply;
  reply.status = status;
  reply.contentType = kProblemType;
  reply.body = compact(problem);
  return reply;
}

OrdersService::OrdersService(OrdersRules rules, bool check, std::string openApi)
    : rules_(std::move(rules)),
      searchDefaults_(declaresDefault(rules_.search.json())),
      listDefaults_(declaresDefault(rules_.list.json())),
      updateDefaults_(declaresDefault(rules_.update.json())),
      check_(check),
      openApi_(std::move(openApi)) {}

Reply OrdersService::judge(const char* endpoint,
                           const paramcheck::RuleSet& rules, bool fillsDefaults,
                           Json::Value params, const char* location,
                           const paramcheck::CheckReport& earlier) const {
  // The names of the rule set's keys, never what the client sent.
  const Json::Value& field = rules.json()["field"];
  std::vector<std::string> present;
  if (params.isObject()) {
    for (auto it = field.begin(); it != field.end(); ++it) {
      std::string name = it.name();
      if (params.isMember(name)) present.push_back(std::move(name));
    }
  }
  Json::Value filled;
  if (check_) {
    paramcheck::CheckReport report = earlier;
    paramcheck::CheckReport own;
    paramcheck::CheckOptions options;
    options.allKeys = true;  // the client learns every wrong key at once
    options.syslog = false;  // a container has no log daemon: stderr instead
    options.location = location;
    // The parameters are kept past the check only to be filled in.
    if (fillsDefaults) filled = params;
    ParameterChecker::check(std::move(params), rules, own, options);
    report.merge(own);
    if (!report.failures.empty()) {
      // The client's fault gets the reasons; ours gets none of the rule set.
      Reply reply =
          report.serverFault()
              ? problemReply(500,
                             "The service could not judge the "
                             "request.")
              : Reply{400, kProblemType, compact(report.problem()), {}};
      for (const paramcheck::CheckFailure& failure : report.failures) {
        reply.logLines.push_back(std::string(endpoint) +
                                 " refused: " + failure.logLine);
      }
      return reply;
    }
  }
  Json::Value accepted(Json::objectValue);
  Json::Value& names = accepted["accepted"] = Json::Value(Json::arrayValue);
  for (const std::string& name : present) names.append(Json::Value(name));
  if (fillsDefaults && filled.isObject()) {
    // What a handler would act on: the request with the rule set's defaults
    // for the keys it left out. The reply names those keys alone.
    const Json::Value sent = filled;
    rules.withDefaults(filled);
    Json::Value defaulted(Json::arrayValue);
    for (auto it = field.begin(); it != field.end(); ++it) {
      const std::string name = it.name();
      if (!sent.isMember(name) && filled.isMember(name)) {
        defaulted.append(Json::Value(name));
      }
    }
    if (!defaulted.empty()) accepted["defaulted"] = std::move(defaulted);
  }
  return Reply{200, "application/json", compact(accepted), {}};
}

Reply OrdersService::serve(const Resource& resource, std::string_view target,
                           std::string_view body) const {
  if (&resource == &kOpenApi) {
    if (openApi_.empty()) {
      return problemReply(404, "The service has no OpenAPI document.");
    }
    return Reply{200, "application/json", openApi_, {}};
  }
  if (&resource == &kUpdate) return updateOrder(orderIdOf(target), body);
  return &resource == &kSearch ? searchOrders(body)
                               : listOrders(queryOf(target));
}

namespace {

// Strict JSON within bounds on nesting and on the number of values, so that
// a small body cannot become a large value; the server has bounded its size.
bool readBody(std::string_view body, Json::Value& params, std::string& error) {
  paramcheck::BodyLimits limits;
  limits.maxBytes = std::numeric_limits<std::size_t>::max();
  return paramcheck::ParameterInput::parseBody(body, params, error, limits);
}

}  // namespace

Reply OrdersService::searchOrders(std::string_view body) const {
  Json::Value params;
  std::string error;
  if (!readBody(body, params, error)) return problemReply(400, error);
  return judge("POST /orders/search", rules_.search, searchDefaults_,
               std::move(params), "body");
}

Reply OrdersService::updateOrder(std::string_view id,
                                 std::string_view body) const {
  Json::Value params;
  std::string error;
  if (!readBody(body, params, error)) return problemReply(400, error);
  constexpr const char* kEndpoint = "PATCH /orders/{id}";
  paramcheck::CheckReport path;
  if (check_) {
    paramcheck::CheckOptions options;
    options.allKeys = true;
    options.syslog = false;
    options.location = "path";
    Json::Value segment(Json::objectValue);
    segment["id"] = std::string(id);
    ParameterChecker::check(std::move(segment), rules_.orderId, path, options);
  }
  return judge(kEndpoint, rules_.update, updateDefaults_, std::move(params),
               "body", path);
}

Reply OrdersService::listOrders(std::string_view query) const {
  Json::Value params;
  std::string error;
  if (!paramcheck::ParameterInput::parseQuery(query, params, error)) {
    return problemReply(400, error);
  }
  return judge("GET /orders", rules_.list, listDefaults_, std::move(params),
               "query");
}
