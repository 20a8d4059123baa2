// service.cpp - the order endpoints' decisions.

#include "service.h"

#include <parameterchecker.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "query.h"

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

// A request body is read strictly: no comments, no trailing text, no repeated
// member names (which parsers resolve differently, so the check and a later
// reader could see different values). Any JSON value may be the root.
std::unique_ptr<Json::CharReader> bodyReader() {
  static const Json::CharReaderBuilder kBuilder = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["strictRoot"] = false;
    return builder;
  }();
  return std::unique_ptr<Json::CharReader>(kBuilder.newCharReader());
}

// The position JsonCpp gives first in its errors ("* Line 3, Column 7"), as
// " at line 3, column 7"; empty without one. Only these numbers leave the
// service: the texts around them may quote the body.
std::string firstPosition(const std::string& errors) {
  unsigned line = 0;
  unsigned column = 0;
  if (std::sscanf(errors.c_str(), "* Line %u, Column %u", &line, &column) !=
      2) {
    return {};
  }
  return " at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

constexpr Resource kSearch{"/orders/search", "POST", true};
constexpr Resource kList{"/orders", "GET", false};

}  // namespace

const Resource* findResource(std::string_view path) {
  if (path == kSearch.path) return &kSearch;
  if (path == kList.path) return &kList;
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

OrdersService::OrdersService(Json::Value searchRules, Json::Value listRules,
                             bool check)
    : searchRules_(std::move(searchRules)),
      listRules_(std::move(listRules)),
      check_(check) {}

template <typename Params>
Reply OrdersService::judge(const char* endpoint, const Json::Value& rules,
                           Params&& params,
                           const std::vector<std::string>& present) const {
  if (check_) {
    CheckReport report;
    CheckOptions options;
    options.allKeys = true;  // the client learns every wrong key at once
    options.syslog = false;  // a container has no log daemon: stderr instead
    if (!ParameterChecker::check(std::forward<Params>(params), rules, report,
                                 options)) {
      // The client's fault gets the reasons; ours gets none of the rule set.
      Reply reply =
          report.serverFault()
              ? problemReply(500,
                             "The service could not judge the "
                             "request.")
              : Reply{400, kProblemType, compact(report.problem()), {}};
      for (const CheckFailure& failure : report.failures) {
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
  return &resource == &kSearch ? searchOrders(body)
                               : listOrders(queryOf(target));
}

Reply OrdersService::searchOrders(std::string_view body) const {
  Json::Value params;
  std::string errors;
  bool parsed = false;
  try {
    parsed = bodyReader()->parse(body.data(), body.data() + body.size(),
                                 &params, &errors);
  } catch (const Json::Exception&) {
    // JsonCpp throws rather than reports some faults, its nesting limit
    // among them.
    return problemReply(400,
                        "The request body is not JSON this service "
                        "reads: it nests too deeply.");
  }
  if (!parsed) {
    return problemReply(400,
                        "The request body is not JSON this service "
                        "reads" +
                            firstPosition(errors) + ".");
  }
  // The echo names only the rule set's keys, never what the client sent.
  std::vector<std::string> present;
  if (params.isObject()) {
    const Json::Value& field = searchRules_["field"];
    for (auto it = field.begin(); it != field.end(); ++it) {
      std::string name = it.name();
      if (params.isMember(name)) present.push_back(std::move(name));
    }
  }
  return judge("POST /orders/search", searchRules_, std::move(params), present);
}

Reply OrdersService::listOrders(std::string_view query) const {
  QueryParams params;
  if (!parseQuery(query, params)) {
    return problemReply(400,
                        "The query string is not well-formed: a '%' "
                        "must start two hex digits.");
  }
  std::vector<std::string> present;
  const Json::Value& field = listRules_["field"];
  for (auto it = field.begin(); it != field.end(); ++it) {
    std::string name = it.name();
    if (params.count(name) != 0) present.push_back(std::move(name));
  }
  QueryArgument source(params);
  return judge("GET /orders", listRules_, source, present);
}
