// service.h - the order endpoints' decisions, apart from the HTTP server:
// what a request body or query string gets as a reply, and what goes to the
// service's log.

#ifndef ORDERS_SERVICE_SERVICE_H
#define ORDERS_SERVICE_SERVICE_H

#include <json/json.h>
#include <parameterchecker/ruleset.h>

#include <string>
#include <string_view>
#include <vector>

// What the HTTP layer sends, and the lines it writes to the service's log.
struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::string> logLines;
};

// The service's resources, each with the one method it takes.
struct Resource {
  std::string_view path;
  std::string_view method;
  bool takesBody;
};

// The resource at `path` (a target up to its '?'); nullptr if there is none.
const Resource* findResource(std::string_view path);

// A compact problem-details object of the service's own (not a check's):
// type, title, status and `detail`, which never holds the client's values.
Reply problemReply(int status, const std::string& detail);

class OrdersService {
 public:
  // `searchRules` judges POST /orders/search, `listRules` GET /orders, both
  // prepared once. With `check` false the requests are parsed and answered
  // without the check, for a load comparison. `openApi` is the service's
  // OpenAPI document as GET /openapi.json sends it; empty, that gets 404.
  OrdersService(paramcheck::RuleSet searchRules, paramcheck::RuleSet listRules,
                bool check, std::string openApi = std::string());

  // POST /orders/search with `body`: 200 with the names of the rule set's
  // keys the body carries; 400 with the check's problem details when it
  // refuses, or with one of the service's own when the body is not strict
  // JSON or holds more than BodyLimits' values or nesting; 500 without
  // detail when the rule set itself is at fault.
  Reply searchOrders(std::string_view body) const;

  // The reply to a request for `resource` with its own method: `target` as
  // sent, `body` as read.
  Reply serve(const Resource& resource, std::string_view target,
              std::string_view body) const;

  // GET /orders with the raw query string `query` (after the '?'): the same
  // replies; every value is text, a repeated key an array of its texts.
  Reply listOrders(std::string_view query) const;

 private:
  Reply judge(const char* endpoint, const paramcheck::RuleSet& rules,
              Json::Value params) const;

  paramcheck::RuleSet searchRules_;
  paramcheck::RuleSet listRules_;
  bool check_;
  std::string openApi_;
};

#endif  // ORDERS_SERVICE_SERVICE_H
