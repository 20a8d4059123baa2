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
constexpr Resource kOpenApi{"/openapi.json", "GET", false};

}  // namespace

const Resource* findResource(std::string_view path) {
  if (path == kSearch.path) return &kSearch;
  if (path == kList.path) return &kList;
  if (path == kOpenApi.path) return &kOpenApi;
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

OrdersService::OrdersService(paramcheck::RuleSet searchRules,
                             paramcheck::RuleSet listRules, bool check,
                             std::string openApi)
    : searchRules_(std::move(searchRules)),
      listRules_(std::move(listRules)),
      check_(check),
      openApi_(std::move(openApi)) {}

Reply OrdersService::judge(const char* endpoint,
                           const paramcheck::RuleSet& rules,
                           Json::Value params) const {
  std::vector<std::string> present;
  if (params.isObject()) {
    const Json::Value& field = rules.json()["field"];
    for (auto it = field.begin(); it != field.end(); ++it) {
      std::string name = it.name();
      if (params.isMember(name)) present.push_back(std::move(name));
    }
  }
  if (check_) {
    paramcheck::CheckReport report;
    paramcheck::CheckOptions options;
    options.allKeys = true;  // the client learns every wrong key at once
    options.syslog = false;  // a container has no log daemon: stderr instead
    if (!ParameterChecker::check(std::move(params), rules, report, options)) {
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
  return &resource == &kSearch ? searchOrders(body)
                               : listOrders(queryOf(target));
}

Reply OrdersService::searchOrders(std::string_view body) const {
  // Strict JSON within bounds on nesting and on the number of values, so
  // that a small body cannot become a large value; the server has bounded
  // its size.
  paramcheck::BodyLimits limits;
  limits.maxBytes = std::numeric_limits<std::size_t>::max();
  Json::Value params;
  std::string error;
  if (!paramcheck::ParameterInput::parseBody(body, params, error, limits)) {
    return problemReply(400, error);
  }
  // The echo names only the rule set's keys, never what the client sent.
  return judge("POST /orders/search", searchRules_, std::move(params));
}

Reply OrdersService::listOrders(std::string_view query) const {
  Json::Value params;
  std::string error;
  if (!paramcheck::ParameterInput::parseQuery(query, params, error)) {
    return problemReply(400, error);
  }
  return judge("GET /orders", listRules_, std::move(params));
}
