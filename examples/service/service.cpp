// service.cpp - the order endpoints' decisions.

#include "service.h"

#include <parameterchecker.h>
#include <parameterchecker/input.h>

#include <algorithm>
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

constexpr bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// "*", or 1 to 8 letters, then "-" and 1 to 8 letters or digits, any
// number of times.
bool isLanguageRange(std::string_view range) {
  if (range == "*") return true;
  std::size_t subtag = 0;  // the length of the subtag being read
  bool first = true;
  for (const char c : range) {
    if (c == '-') {
      if (subtag == 0) return false;
      subtag = 0;
      first = false;
    } else if (isAlpha(c) || (!first && c >= '0' && c <= '9')) {
      if (++subtag > 8) return false;
    } else {
      return false;
    }
  }
  return subtag != 0;
}

// A weight, "0" to "1" with at most three decimals, in thousandths; -1 for
// text that is none.
int weightOf(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  if (text.size() > 1 && (text[1] != '.' || text.size() > 5)) return -1;
  int thousandths = text[0] == '1' ? 1000 : 0;
  int scale = 100;
  for (std::size_t i = 2; i < text.size(); ++i, scale /= 10) {
    if (text[i] < '0' || text[i] > '9') return -1;
    thousandths += (text[i] - '0') * scale;
  }
  return thousandths > 1000 ? -1 : thousandths;
}

struct LanguageRange {
  std::string_view range;
  int weight = 1000;
};

// One element of the list, "RANGE" or "RANGE;q=WEIGHT"; false for one that
// is not.
bool readRange(std::string_view element, LanguageRange& out) {
  const std::size_t semicolon = element.find(';');
  out.range = trimmed(element.substr(0, semicolon));
  out.weight = 1000;
  if (semicolon != std::string_view::npos) {
    const std::string_view weight = trimmed(element.substr(semicolon + 1));
    if (weight.size() < 2 || lower(weight[0]) != 'q' || weight[1] != '=') {
      return false;
    }
    out.weight = weightOf(weight.substr(2));
  }
  return out.weight >= 0 && isLanguageRange(out.range);
}

// Whether `a` is `b` or one of its prefixes ending at a subtag, in any case.
bool isPrefixOf(std::string_view a, std::string_view b) {
  if (a.size() > b.size() || (a.size() < b.size() && b[a.size()] != '-')) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// How closely `range` names `language`: a range the language starts with
// most closely (the longer the closer), then a range that starts with the
// language (the shorter the closer), then "*"; 0 when it does not.
std::size_t closeness(std::string_view range, std::string_view language) {
  if (range == "*") return 1;
  if (isPrefixOf(range, language)) return 1000 + range.size();
  if (isPrefixOf(language, range)) return 1000 - range.size();
  return 0;
}

}  // namespace

std::size_t pickLanguage(std::string_view accepted,
                         const std::vector<std::string>& languages,
                         std::size_t fallback) {
  // At most kMaxLanguageRanges elements, each read once: linear in what
  // they hold.
  std::vector<LanguageRange> ranges;
  std::size_t elements = 0;
  while (!accepted.empty() && elements < kMaxLanguageRanges) {
    const std::size_t comma = accepted.find(',');
    const std::string_view element = trimmed(accepted.substr(0, comma));
    accepted = comma == std::string_view::npos ? std::string_view()
                                               : accepted.substr(comma + 1);
    if (element.empty()) continue;  // a list may hold empty elements
    ++elements;
    LanguageRange range;
    if (readRange(element, range)) ranges.push_back(range);
  }
  std::size_t best = fallback;
  int bestWeight = 0;
  std::size_t bestPosition = ranges.size();
  // Each language against each range: kMaxLanguageRanges times the
  // languages the service has.
  for (std::size_t language = 0; language < languages.size(); ++language) {
    std::size_t closest = 0;
    std::size_t position = ranges.size();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::size_t close = closeness(ranges[i].range, languages[language]);
      if (close > closest) {
        closest = close;
        position = i;
      }
    }
    if (position == ranges.size()) continue;
    const int weight = ranges[position].weight;
    if (weight > bestWeight ||
        (weight == bestWeight && weight > 0 && position < bestPosition)) {
      best = language;
      bestWeight = weight;
      bestPosition = position;
    }
  }
  return best;
}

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

OrdersService::OrdersService(OrdersRules rules, bool check, std::string openApi,
                             std::vector<paramcheck::Catalogue> catalogues)
    : rules_(std::move(rules)),
      searchDefaults_(declaresDefault(rules_.search.json())),
      listDefaults_(declaresDefault(rules_.list.json())),
      updateDefaults_(declaresDefault(rules_.update.json())),
      check_(check),
      openApi_(std::move(openApi)) {
  // English first: the language of a request that asks for none the
  // service has.
  const auto english =
      std::find_if(catalogues.begin(), catalogues.end(),
                   [](const paramcheck::Catalogue& catalogue) {
                     return isPrefixOf(catalogue.language(), "en") &&
                            isPrefixOf("en", catalogue.language());
                   });
  catalogues_.push_back(english == catalogues.end()
                            ? paramcheck::Catalogue::english()
                            : *english);
  for (auto it = catalogues.begin(); it != catalogues.end(); ++it) {
    if (it != english) catalogues_.push_back(std::move(*it));
  }
  for (const paramcheck::Catalogue& catalogue : catalogues_) {
    languages_.push_back(catalogue.language());
  }
}

const paramcheck::Catalogue& OrdersService::catalogueFor(
    std::string_view acceptLanguage) const {
  return catalogues_[pickLanguage(acceptLanguage, languages_, 0)];
}

Reply OrdersService::judge(const char* endpoint,
                           const paramcheck::RuleSet& rules, bool fillsDefaults,
                           Json::Value params, const char* location,
                           std::string_view acceptLanguage,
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
      // The client's fault gets the reasons, in its language; ours gets
      // none of the rule set.
      Reply reply;
      if (report.serverFault()) {
        reply = problemReply(500, "The service could not judge the request.");
      } else {
        const paramcheck::Catalogue& words = catalogueFor(acceptLanguage);
        reply = Reply{400,
                      kProblemType,
                      compact(report.problem(400, words)),
                      {},
                      words.language()};
      }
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
  return Reply{200, "application/json", compact(accepted), {}, {}};
}

Reply OrdersService::serve(const Resource& resource, std::string_view target,
                           std::string_view body,
                           std::string_view acceptLanguage) const {
  if (&resource == &kOpenApi) {
    if (openApi_.empty()) {
      return problemReply(404, "The service has no OpenAPI document.");
    }
    return Reply{200, "application/json", openApi_, {}, {}};
  }
  if (&resource == &kUpdate) {
    return updateOrder(orderIdOf(target), body, acceptLanguage);
  }
  return &resource == &kSearch ? searchOrders(body, acceptLanguage)
                               : listOrders(queryOf(target), acceptLanguage);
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

Reply OrdersService::searchOrders(std::string_view body,
                                  std::string_view acceptLanguage) const {
  Json::Value params;
  std::string error;
  if (!readBody(body, params, error)) return problemReply(400, error);
  return judge("POST /orders/search", rules_.search, searchDefaults_,
               std::move(params), "body", acceptLanguage);
}

Reply OrdersService::updateOrder(std::string_view id, std::string_view body,
                                 std::string_view acceptLanguage) const {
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
               "body", acceptLanguage, path);
}

Reply OrdersService::listOrders(std::string_view query,
                                std::string_view acceptLanguage) const {
  Json::Value params;
  std::string error;
  if (!paramcheck::ParameterInput::parseQuery(query, params, error)) {
    return problemReply(400, error);
  }
  return judge("GET /orders", rules_.list, listDefaults_, std::move(params),
               "query", acceptLanguage);
}
