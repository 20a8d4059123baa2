// service.h - the order endpoints' decisions, apart from the HTTP server:
// what a request's path, body or query string gets as a reply, and what goes
// to the service's log.

#ifndef ORDERS_SERVICE_SERVICE_H
#define ORDERS_SERVICE_SERVICE_H

#include <json/json.h>
#include <parameterchecker/catalogue.h>
#include <parameterchecker/ruleset.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the HTTP layer sends, and the lines it writes to the service's log.
// A server keeps one per connection and hands it to OrdersService::serve()
// for each request, so that the body's and the lines' memory is reused.
struct Reply {
  int status = 200;
  // Static text: "application/json" or "application/problem+json".
  std::string_view contentType;
  std::string body;
  std::vector<std::string> logLines;
  // The language of the check's words in the body ("de"), sent as
  // Content-Language; empty for a reply the check's records did not make.
  // Valid while the service is.
  std::string_view contentLanguage;
};

// The most language ranges of an Accept-Language value that are read; the
// rest are ignored.
constexpr std::size_t kMaxLanguageRanges = 32;

// Which of `languages` (tags such as "en", "de") a request's
// Accept-Language value `accepted` asks for: the index of the one with the
// highest weight, ties going to the range listed first, then to the earlier
// language; `fallback` when no range with a weight above 0 matches any. A
// range matches a language it is a prefix of, or that is a prefix of it,
// on subtag boundaries and in any case ("de" matches "de-AT", "de-CH"
// matches "de"); "*" matches every language no other range names. Each
// language is judged by the range that names it most closely, so
// "de;q=0, *" never picks "de". An element that is not a language range
// with an optional weight is skipped; at most kMaxLanguageRanges elements
// are read. Linear in the value's first kMaxLanguageRanges elements, times
// the number of languages.
std::size_t pickLanguage(std::string_view accepted,
                         const std::vector<std::string>& languages,
                         std::size_t fallback);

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
  // `catalogues` are the languages a check's reply may be written in,
  // besides the built-in English, which is the one used when a request asks
  // for none of them (a catalogue of "en" replaces it).
  OrdersService(OrdersRules rules, bool check,
                std::string openApi = std::string(),
                std::vector<paramcheck::Catalogue> catalogues = {});

  // POST /orders/search with `body`: 200 with the names of the rule set's
  // keys the body carries (and, under "defaulted", those it lacked and the
  // rule set gave a default); 400 with the check's problem details when it
  // refuses, or with one of the service's own when the body is not strict
  // JSON or holds more than BodyLimits' values or nesting; 500 without
  // detail when the rule set itself is at fault.
  // A check's problem details are in the language `acceptLanguage` (the
  // request's Accept-Language value, or empty) picks, as pickLanguage()
  // does, and the reply names it in contentLanguage.
  Reply searchOrders(std::string_view body,
                     std::string_view acceptLanguage = {}) const;

  // PATCH /orders/{id} with the path's segment `id` (as sent, not decoded)
  // and `body`: the id judged as the path, then the body, and both reports'
  // reasons in one reply; otherwise as searchOrders. A body that is not
  // strict JSON gets the service's own problem, whatever the id.
  Reply updateOrder(std::string_view id, std::string_view body,
                    std::string_view acceptLanguage = {}) const;

  // The reply to a request for `resource` with its own method: `target` as
  // sent, `body` as read, `acceptLanguage` its Accept-Language fields.
  Reply serve(const Resource& resource, std::string_view target,
              std::string_view body,
              std::string_view acceptLanguage = {}) const;
  // The same reply, into `out`, whose memory is reused.
  void serve(const Resource& resource, std::string_view target,
             std::string_view body, std::string_view acceptLanguage,
             Reply& out) const;

  // GET /orders with the raw query string `query` (after the '?'): the same
  // replies; every value is text, a repeated key an array of its texts.
  Reply listOrders(std::string_view query,
                   std::string_view acceptLanguage = {}) const;

  // The catalogue a request's Accept-Language value picks.
  const paramcheck::Catalogue& catalogueFor(
      std::string_view acceptLanguage) const;

 private:
  // The names under a rule set's "field", in its order, each also as the
  // JSON string a reply writes; and the same sorted, to find a key's name.
  struct FieldNames {
    std::vector<std::string> names;
    std::vector<std::string> quoted;
    std::vector<std::size_t> sorted;  // indices into names, by name
    // Whether the rule set gives a key a default, so that only those keep
    // the parameters past the check to fill them in.
    bool defaults = false;
  };

  void searchOrders(std::string_view body, std::string_view acceptLanguage,
                    Reply& out) const;
  void updateOrder(std::string_view id, std::string_view body,
                   std::string_view acceptLanguage, Reply& out) const;
  void listOrders(std::string_view query, std::string_view acceptLanguage,
                  Reply& out) const;
  // A body judged by `rules` from its text, after the reasons already in
  // `earlier` (the path's, for an update; null for none).
  void judgeBody(const char* endpoint, const paramcheck::RuleSet& rules,
                 const FieldNames& names, std::string_view body,
                 std::string_view acceptLanguage,
                 const paramcheck::CheckReport* earlier, Reply& out) const;
  // The refusal for a check's records: 400 in the request's language, or
  // 500 for a fault of the rule set; one log line per record.
  void refuse(const char* endpoint, const paramcheck::CheckReport& report,
              std::string_view acceptLanguage, Reply& out) const;

  OrdersRules rules_;
  FieldNames searchNames_;
  FieldNames listNames_;
  FieldNames updateNames_;
  // Without the check, bodies are still read: by this rule set with no
  // keys, which takes any object.
  paramcheck::RuleSet readOnly_;
  bool check_;
  std::string openApi_;
  // The built-in English (or a catalogue of "en") first, then the others,
  // with their tags in the same order.
  std::vector<paramcheck::Catalogue> catalogues_;
  std::vector<std::string> languages_;
};

#endif  // ORDERS_SERVICE_SERVICE_H
