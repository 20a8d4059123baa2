// service.h - the order endpoints' decisions, apart from the HTTP server:
// what a request's path, body or query string gets as a reply, and what goes
// to the service's log.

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
// "/orders/" and one segment more, not empty and without '/', is one order
// ("/orders/search" excepted).
const Resource* findResource(std::string_view path);

// A compact problem-details object of the service's own (not a check's):
// type, title, status and `detail`, which never holds the client's values.
Reply problemReply(int status, const std::string& detail);

// The rule sets the endpoints are judged by, each prepared once.
struct OrdersRules {
  paramcheck::RuleSet search;   // POST /orders/search: the JSON body
  paramcheck::RuleSet list;     // GET /orders: the query string
  paramcheck::RuleSet orderId;  // PATCH /orders/{id}: the path's id
  paramcheck::RuleSet update;   // PATCH /orders/{id}: the JSON body
};

class OrdersService {
 public:
  // With `check` false the requests are parsed and answered without the
  // check, for a load comparison. `openApi` is the service's OpenAPI
  // document as GET /openapi.json sends it; empty, that gets 404.
  OrdersService(OrdersRules rules, bool check,
                std::string openApi = std::string());

  // POST /orders/search with `body`: 200 with the names of the rule set's
  // keys the body carries (and, under "defaulted", those it lacked and the
  // rule set gave a default); 400 with the check's problem details when it
  // refuses, or with one of the service's own when the body is not strict
  // JSON or holds more than BodyLimits' values or nesting; 500 without
  // detail when the rule set itself is at fault.
  Reply searchOrders(std::string_view body) const;

  // PATCH /orders/{id} with the path's segment `id` (as sent, not decoded)
  // and `body`: the id judged as the path, then the body, and both reports'
  // reasons in one reply; otherwise as searchOrders. A body that is not
  // strict JSON gets the service's own problem, whatever the id.
  Reply updateOrder(std::string_view id, std::string_view body) const;

  // The reply to a request for `resource` with its own method: `target` as
  // sent, `body` as read.
  Reply serve(const Resource& resource, std::string_view target,
              std::string_view body) const;

  // GET /orders with the raw query string `query` (after the '?'): the same
  // replies; every value is text, a repeated key an array of its texts.
  Reply listOrders(std::string_view query) const;

 private:
  // The reply to `params` judged by `rules` from `location`, after the
  // reasons already in `earlier` (the path's, for a body); `fillsDefaults`
  // when the rule set gives a key a default.
  Reply judge(const char* endpoint, const paramcheck::RuleSet& rules,
              bool fillsDefaults, Json::Value params, const char* location,
              const paramcheck::CheckReport& earlier = {}) const;

  OrdersRules rules_;
  // Per endpoint: whether its rule set gives a key a default, so that only
  // those keep the parameters past the check to fill them in.
  bool searchDefaults_;
  bool listDefaults_;
  bool updateDefaults_;
  bool check_;
  std::string openApi_;
};

#endif  // ORDERS_SERVICE_SERVICE_H
