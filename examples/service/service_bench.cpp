// The handlers' own cost, without the network: the typical request of each
// endpoint answered with the check and without it. The difference is what
// the check adds to a request. Then the parts of the typical search apart:
// the body read from its text, read and checked, and the HTTP around it
// (the request's head and body parsed from a buffer, the reply's head
// written), each as the server does it, without a socket.

#include <benchmark/benchmark.h>
#include <parameterchecker/fromtext.h>

#include <boost/asio/buffer.hpp>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "http_wire.h"
#include "service.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

paramcheck::RuleSet rules(const std::string& name) {
  return paramcheck::RuleSet::parse(
      readFile(std::string(ORDERS_EXAMPLES) + "/" + name));
}

OrdersRules shippedRules() {
  return OrdersRules{
      rules("search-orders.rules.json"), rules("list-orders.rules.json"),
      rules("order-id.rules.json"), rules("update-order.rules.json")};
}

const OrdersService& service(bool check) {
  static const OrdersService checked(shippedRules(), true);
  static const OrdersService unchecked(shippedRules(), false);
  return check ? checked : unchecked;
}

void searchOrders(benchmark::State& state, bool check) {
  const std::string body =
      readFile(std::string(ORDERS_EXAMPLES) + "/search-orders.ok.json");
  const OrdersService& orders = service(check);
  // One untimed reply first. If it is not 200, SkipWithError makes the loop below run no
  // iterations, so the cost of a refusal is not reported as that of an accepted request.
  if (orders.searchOrders(body).status != 200) {
    state.SkipWithError("the typical request was not accepted");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(orders.searchOrders(body));
  }
}

void listOrders(benchmark::State& state, bool check) {
  // The repeated status key reaches the check as an array of two texts, the other keys as single
  // texts.
  const std::string query =
      "api_key=k-4f2a9c&customer_id=1042&status=paid&status=shipped&limit=20&"
      "include_items=true";
  const OrdersService& orders = service(check);
  if (orders.listOrders(query).status != 200) {
    state.SkipWithError("the typical query was not accepted");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(orders.listOrders(query));
  }
}

void updateOrder(benchmark::State& state, bool check) {
  const std::string body =
      R"({"status": "shipped", "note": "left with a neighbour",)"
      R"( "total": "42.50", "currency": "EUR"})";
  const OrdersService& orders = service(check);
  if (orders.updateOrder("1042", body).status != 200) {
    state.SkipWithError("the typical update was not accepted");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(orders.updateOrder("1042", body));
  }
}

std::string typicalSearch() {
  return readFile(std::string(ORDERS_EXAMPLES) + "/search-orders.ok.json");
}

paramcheck::CheckOptions bodyOptions() {
  paramcheck::CheckOptions options;
  options.allKeys = true;
  options.syslog = false;
  options.location = "body";
  return options;
}

// The typical body from its text, as the handler judges it: by the search
// rule set, or by one with no keys, which only reads it.
void textBody(benchmark::State& state, bool check) {
  const std::string body = typicalSearch();
  const paramcheck::RuleSet search = rules("search-orders.rules.json");
  const paramcheck::RuleSet readOnly =
      paramcheck::RuleSet::parse(R"({"field": {}})");
  const paramcheck::RuleSet& judge = check ? search : readOnly;
  const paramcheck::CheckOptions options = bodyOptions();
  paramcheck::BodyLimits limits;
  limits.maxBytes = std::numeric_limits<std::size_t>::max();
  paramcheck::CheckReport report;
  if (!paramcheck::checkBody(body, judge, report, options, limits)) {
    state.SkipWithError("the typical request was not accepted");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        paramcheck::checkBody(body, judge, report, options, limits));
  }
}

// The HTTP of the typical search without a socket: the request wrk sends
// parsed head and body from a buffer, then the reply's head written, with
// the connection's memory kept between requests as the server keeps it.
void httpWire(benchmark::State& state) {
  const std::string body = typicalSearch();
  const std::string request =
      "POST /orders/search HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string reply = service(true).searchOrders(body).body;
  RequestHead head;
  std::string read;
  std::string written;
  std::optional<RequestReader> reader;
  for (auto _ : state) {
    head.clear();
    read.clear();
    reader.emplace(head, read);
    reader->header_limit(8 * 1024);
    reader->body_limit(std::numeric_limits<std::uint64_t>::max());
    reader->eager(false);
    boost::beast::error_code ec;
    const std::size_t used =
        reader->put(boost::asio::buffer(request.data(), request.size()), ec);
    reader->body_limit(4u << 20);
    reader->eager(true);
    reader->put(
        boost::asio::buffer(request.data() + used, request.size() - used), ec);
    if (ec || !reader->is_done() || read != body) {
      state.SkipWithError("the request was not read whole");
      break;
    }
    ResponseHead response;
    response.contentType = "application/json";
    response.contentLength = reply.size();
    writeResponseHead(response, written);
    benchmark::DoNotOptimize(written.data());
    reader.reset();
  }
}

}  // namespace

BENCHMARK_CAPTURE(textBody, read, false);
BENCHMARK_CAPTURE(textBody, checked, true);
BENCHMARK(httpWire);
BENCHMARK_CAPTURE(searchOrders, checked, true);
BENCHMARK_CAPTURE(searchOrders, unchecked, false);
BENCHMARK_CAPTURE(listOrders, checked, true);
BENCHMARK_CAPTURE(listOrders, unchecked, false);
BENCHMARK_CAPTURE(updateOrder, checked, true);
BENCHMARK_CAPTURE(updateOrder, unchecked, false);
BENCHMARK_MAIN();
