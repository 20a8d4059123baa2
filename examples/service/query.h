// query.h - a request's query string as the client sent it, and a parameter
// source over it.
//
// cpp-httplib's own parser cuts a value at every '=' ("order_id=abc=12"
// arrives as "12") and hands out only the first of repeated keys, so the
// service parses the raw target itself: the checker then judges exactly the
// text the client sent.

#ifndef ORDERS_SERVICE_QUERY_H
#define ORDERS_SERVICE_QUERY_H

#include <parameterchecker.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The parameters of a query string: each key with its values, in the order
// they were sent.
using QueryParams = std::map<std::string, std::vector<std::string>>;

// Parses `query` (the part of the target after '?', without it) into
// `params`: pieces split on '&', each split at its first '=' into key and
// value (no '=': the value is empty), both percent-decoded with '+' as a
// space. Empty pieces are skipped. Returns false, leaving `params` in an
// unspecified state, when a '%' is not followed by two hex digits.
bool parseQuery(std::string_view query, QueryParams& params);

// The query part of a request target ("/orders?a=1" gives "a=1"); empty when
// there is none.
std::string_view queryOf(std::string_view target);

// A parameter source over parsed query parameters: a key sent once is a JSON
// string, a key sent more than once an array of its strings in order. Every
// value is text, whatever it looks like.
class QueryArgument : public Argument {
 public:
  explicit QueryArgument(const QueryParams& params);

  bool has(std::string key) override;
  Json::Value get(std::string key) override;

 private:
  std::map<std::string, Json::Value, std::less<>> values_;
};

#endif  // ORDERS_SERVICE_QUERY_H
