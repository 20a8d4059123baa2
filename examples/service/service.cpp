// service.cpp - the order endpoints' decisions.

#include "service.h"

#include <parameterchecker.h>
#include <parameterchecker/fromtext.h>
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

namespace {

// A problem of the service's own, into `out`.
void setProblem(int status, const std::string& detail, Reply& out) {
  Json::Value problem(Json::objectValue);
  problem["type"] = "about:blank";
  if (const char* title = statusTitle(status)) problem["title"] = title;
  problem["status"] = status;
  problem["detail"] = detail;
  out.status = status;
  out.contentType = kProblemType;
  out.body.assign(compact(problem));
  out.contentLanguage = {};
}

// The names under `rules`' "field", each as a reply writes it, and their
// order by name. n log n in the rule set, once at startup.
template <class Names>
Names fieldNamesOf(const paramcheck::RuleSet& rules) {
  Names out;
  out.defaults = declaresDefault(rules.json());
  const Json::Value& field = rules.json()["field"];
  if (!field.isObject()) return out;
  for (auto it = field.begin(); it != field.end(); ++it) {
    out.names.push_back(it.name());
    out.quoted.push_back(compact(Json::Value(it.name())));
    out.sorted.push_back(out.sorted.size());
  }
  std::sort(out.sorted.begin(), out.sorted.end(),
            [&](std::size_t a, std::size_t b) {
              return out.names[a] < out.names[b];
            });
  return out;
}

// The index among `names` of `key`; names.size() when it is none. log n.
template <class Names>
std::size_t findName(const Names& names, std::string_view key) {
  const auto at = std::lower_bound(
      names.sorted.begin(), names.sorted.end(), key,
      [&](std::size_t i, std::string_view k) { return names.names[i] < k; });
  return at != names.sorted.end() && names.names[*at] == key
             ? *at
             : names.names.size();
}

// The members of a JSON text the reader has taken: whitespace, strings (a
// backslash escapes the next byte) and nesting are all this walk needs.
// Each byte is looked at once.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// From an opening quote to past its closing one.
std::size_t skipString(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return text.size();
}

// From a value's first byte to past its last.
std::size_t skipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return skipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    std::size_t depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = skipString(text, at);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return at + 1;
      }
      ++at;
    }
    return at;
  }
  while (at < text.size() && text[at] != ',' && text[at] != '}' &&
         text[at] != ']' && !isSpace(text[at])) {
    ++at;
  }
  return at;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

unsigned fourHex(std::string_view text, std::size_t at) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4 && i < text.size(); ++i) {
    value = value * 16 + static_cast<unsigned>(hexValue(text[i]));
  }
  return value;
}

void appendUtf8(unsigned point, std::string& out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xc0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xe0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  }
}

// A string's text between its quotes, its escapes decoded. Linear in it.
void unescape(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '\\' || at + 1 >= raw.size()) {
      out += raw[at];
      continue;
    }
    const char c = raw[++at];
    switch (c) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned point = fourHex(raw, at + 1);
        at += 4;
        if (point >= 0xd800 && point < 0xdc00 && at + 6 < raw.size() &&
            raw[at + 1] == '\\' && raw[at + 2] == 'u') {
          const unsigned low = fourHex(raw, at + 3);
          if (low >= 0xdc00 && low < 0xe000) {
            point = 0x10000 + ((point - 0xd800) << 10) + (low - 0xdc00);
            at += 6;
          }
        }
        appendUtf8(point, out);
        break;
      }
      default:  // '"', '\\', '/'
        out += c;
    }
  }
}

// Marks in `present` each of `names` that is a member of `text`, a JSON
// object the reader has taken (the walk stops at anything else). Linear in
// the text, times log of the names for each member.
template <class Names>
void markMembers(std::string_view text, const Names& names,
                 std::vector<char>& present) {
  present.assign(names.names.size(), 0);
  thread_local std::string decoded;
  std::size_t at = skipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return;
  at = skipSpace(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    const std::size_t end = skipString(text, at);
    std::string_view key = text.substr(at + 1, end - at - 2);
    if (key.find('\\') != std::string_view::npos) {
      unescape(key, decoded);
      key = decoded;
    }
    const std::size_t index = findName(names, key);
    if (index < present.size()) present[index] = 1;
    at = skipSpace(text, end);
    if (at >= text.size() || text[at] != ':') return;
    at = skipValue(text, skipSpace(text, at + 1));
    at = skipSpace(text, at);
    if (at >= text.size() || text[at] != ',') return;
    at = skipSpace(text, at + 1);
  }
}

// {"accepted":[...]} and, when given, "defaulted":[...]: the rule set's own
// names, as JsonCpp's compact writer writes them. Linear in the names.
template <class Names>
void writeAccepted(const Names& names, const std::vector<char>& present,
                   const std::vector<char>* defaulted, Reply& out) {
  out.status = 200;
  out.contentType = "application/json";
  out.contentLanguage = {};
  std::string& body = out.body;
  body.assign("{\"accepted\":[");
  bool first = true;
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (!present[i]) continue;
    if (!first) body += ',';
    body += names.quoted[i];
    first = false;
  }
  body += ']';
  if (defaulted != nullptr) {
    first = true;
    for (std::size_t i = 0; i < defaulted->size(); ++i) {
      if (!(*defaulted)[i]) continue;
      body += first ? ",\"defaulted\":[" : ",";
      body += names.quoted[i];
      first = false;
    }
    if (!first) body += ']';
  }
  body += '}';
}

// Strict JSON within bounds on nesting and on the number of values, so that
// a small body cannot become a large value; the server has bounded its size.
paramcheck::BodyLimits bodyLimits() {
  paramcheck::BodyLimits limits;
  limits.maxBytes = std::numeric_limits<std::size_t>::max();
  return limits;
}

bool readBody(std::string_view body, Json::Value& params, std::string& error) {
  return paramcheck::ParameterInput::parseBody(body, params, error,
                                               bodyLimits());
}

paramcheck::CheckOptions optionsAt(const char* location) {
  paramcheck::CheckOptions options;
  options.allKeys = true;  // the client learns every wrong key at once
  options.syslog = false;  // a container has no log daemon: stderr instead
  options.location = location;
  return options;
}

// Whether a failed check from text refused the text itself, not what it
// holds.
bool refusedText(const paramcheck::CheckReport& report,
                 paramcheck::FailureCode code) {
  return report.failures.size() == 1 && report.failures.front().code == code;
}

}  // namespace

Reply problemReply(int status, const std::string& detail) {
  Reply reply;
  setProblem(status, detail, reply);
  return reply;
}

OrdersService::OrdersService(OrdersRules rules, bool check, std::string openApi,
                             std::vector<paramcheck::Catalogue> catalogues)
    : rules_(std::move(rules)),
      searchNames_(fieldNamesOf<FieldNames>(rules_.search)),
      listNames_(fieldNamesOf<FieldNames>(rules_.list)),
      updateNames_(fieldNamesOf<FieldNames>(rules_.update)),
      readOnly_(paramcheck::RuleSet::parse(R"({"field": {}})")),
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

void OrdersService::refuse(const char* endpoint,
                           const paramcheck::CheckReport& report,
                           std::string_view acceptLanguage, Reply& out) const {
  // The client's fault gets the reasons, in its language; ours gets none of
  // the rule set.
  if (report.serverFault()) {
    setProblem(500, "The service could not judge the request.", out);
  } else {
    const paramcheck::Catalogue& words = catalogueFor(acceptLanguage);
    out.status = 400;
    out.contentType = kProblemType;
    out.body.assign(compact(report.problem(400, words)));
    out.contentLanguage = words.language();
  }
  for (const paramcheck::CheckFailure& failure : report.failures) {
    out.logLines.push_back(std::string(endpoint) +
                           " refused: " + failure.logLine);
  }
}

void OrdersService::judgeBody(const char* endpoint,
                              const paramcheck::RuleSet& rules,
                              const FieldNames& names, std::string_view body,
                              std::string_view acceptLanguage,
                              const paramcheck::CheckReport* earlier,
                              Reply& out) const {
  static const paramcheck::CheckOptions kOptions = optionsAt("body");
  thread_local std::vector<char> present;
  paramcheck::CheckReport own;
  // The parameters are built only to be filled in with defaults; the names
  // the reply gives come from the text.
  Json::Value filled;
  const bool fills = check_ && names.defaults;
  const paramcheck::RuleSet& judge = check_ ? rules : readOnly_;
  bool ok =
      fills ? paramcheck::checkBody(body, judge, own, filled, kOptions,
                                    bodyLimits())
            : paramcheck::checkBody(body, judge, own, kOptions, bodyLimits());
  bool members = true;
  if (!ok && refusedText(own, paramcheck::FailureCode::NotJson)) {
    // The reader's own sentence, as the service has always sent it.
    Json::Value unused;
    std::string error;
    readBody(body, unused, error);
    return setProblem(400, error, out);
  }
  if (!ok && refusedText(own, paramcheck::FailureCode::NotAnObject)) {
    // A value that is not an object has no members: judged as such, as
    // the check of the built value judges it.
    members = false;
    Json::Value params;
    std::string error;
    readBody(body, params, error);
    ok = !check_ ||
         ParameterChecker::check(std::move(params), rules, own, kOptions);
    if (!check_) own.failures.clear();
  }
  if (earlier != nullptr && !earlier->failures.empty()) {
    paramcheck::CheckReport report = *earlier;
    report.merge(own);
    return refuse(endpoint, report, acceptLanguage, out);
  }
  if (!ok) return refuse(endpoint, own, acceptLanguage, out);
  if (members) {
    markMembers(body, names, present);
  } else {
    present.assign(names.names.size(), 0);
  }
  if (!fills || !members) return writeAccepted(names, present, nullptr, out);
  // What a handler would act on: the request with the rule set's defaults
  // for the keys it left out. The reply names those keys alone.
  thread_local std::vector<char> defaulted;
  rules.withDefaults(filled);
  defaulted.assign(names.names.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < names.names.size(); ++i) {
    if (!present[i] && filled.isMember(names.names[i])) {
      defaulted[i] = 1;
      any = true;
    }
  }
  writeAccepted(names, present, any ? &defaulted : nullptr, out);
}

Reply OrdersService::serve(const Resource& resource, std::string_view target,
                           std::string_view body,
                           std::string_view acceptLanguage) const {
  Reply reply;
  serve(resource, target, body, acceptLanguage, reply);
  return reply;
}

void OrdersService::serve(const Resource& resource, std::string_view target,
                          std::string_view body,
                          std::string_view acceptLanguage, Reply& out) const {
  out.logLines.clear();
  if (&resource == &kOpenApi) {
    if (openApi_.empty()) {
      return setProblem(404, "The service has no OpenAPI document.", out);
    }
    out.status = 200;
    out.contentType = "application/json";
    out.body.assign(openApi_);
    out.contentLanguage = {};
    return;
  }
  if (&resource == &kUpdate) {
    return updateOrder(orderIdOf(target), body, acceptLanguage, out);
  }
  if (&resource == &kSearch) return searchOrders(body, acceptLanguage, out);
  listOrders(queryOf(target), acceptLanguage, out);
}

Reply OrdersService::searchOrders(std::string_view body,
                                  std::string_view acceptLanguage) const {
  Reply reply;
  searchOrders(body, acceptLanguage, reply);
  return reply;
}

void OrdersService::searchOrders(std::string_view body,
                                 std::string_view acceptLanguage,
                                 Reply& out) const {
  judgeBody("POST /orders/search", rules_.search, searchNames_, body,
            acceptLanguage, nullptr, out);
}

Reply OrdersService::updateOrder(std::string_view id, std::string_view body,
                                 std::string_view acceptLanguage) const {
  Reply reply;
  updateOrder(id, body, acceptLanguage, reply);
  return reply;
}

void OrdersService::updateOrder(std::string_view id, std::string_view body,
                                std::string_view acceptLanguage,
                                Reply& out) const {
  paramcheck::CheckReport path;
  if (check_) {
    static const paramcheck::CheckOptions kOptions = optionsAt("path");
    Json::Value segment(Json::objectValue);
    segment["id"] = std::string(id);
    ParameterChecker::check(std::move(segment), rules_.orderId, path, kOptions);
  }
  // A body that is not strict JSON gets the service's own problem, whatever
  // the id: judgeBody answers it before it looks at the path's reasons.
  judgeBody("PATCH /orders/{id}", rules_.update, updateNames_, body,
            acceptLanguage, &path, out);
}

Reply OrdersService::listOrders(std::string_view query,
                                std::string_view acceptLanguage) const {
  Reply reply;
  listOrders(query, acceptLanguage, reply);
  return reply;
}

void OrdersService::listOrders(std::string_view query,
                               std::string_view acceptLanguage,
                               Reply& out) const {
  static const paramcheck::CheckOptions kOptions = optionsAt("query");
  thread_local std::vector<char> present;
  paramcheck::CheckReport own;
  // A query's values are built: the names come from them, and the defaults
  // fill them in.
  Json::Value params;
  const bool ok =
      check_ ? paramcheck::checkQuery(query, rules_.list, own, params, kOptions)
             : paramcheck::checkQuery(query, readOnly_, own, params, kOptions);
  if (!ok && refusedText(own, paramcheck::FailureCode::BadQuery)) {
    // The reader's own sentence, as the service has always sent it.
    std::string error;
    paramcheck::ParameterInput::parseQuery(query, params, error);
    return setProblem(400, error, out);
  }
  if (!ok) return refuse("GET /orders", own, acceptLanguage, out);
  present.assign(listNames_.names.size(), 0);
  for (std::size_t i = 0; i < listNames_.names.size(); ++i) {
    present[i] = params.isMember(listNames_.names[i]) ? 1 : 0;
  }
  if (!check_ || !listNames_.defaults) {
    return writeAccepted(listNames_, present, nullptr, out);
  }
  thread_local std::vector<char> defaulted;
  rules_.list.withDefaults(params);
  defaulted.assign(listNames_.names.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < listNames_.names.size(); ++i) {
    if (!present[i] && params.isMember(listNames_.names[i])) {
      defaulted[i] = 1;
      any = true;
    }
  }
  writeAccepted(listNames_, present, any ? &defaulted : nullptr, out);
}
