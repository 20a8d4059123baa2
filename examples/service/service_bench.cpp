// The handlers' own cost, without the network: the typical request of each
// endpoint answered with the check and without it. The difference is what
// the check adds to a request.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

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
  if (orders.searchOrders(body).status != 200) {
    state.SkipWithError("the typical request was not accepted");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(orders.searchOrders(body));
  }
}

void listOrders(benchmark::State& state, bool check) {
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

}  // namespace

BENCHMARK_CAPTURE(searchOrders, checked, true);
BENCHMARK_CAPTURE(searchOrders, unchecked, false);
BENCHMARK_CAPTURE(listOrders, checked, true);
BENCHMARK_CAPTURE(listOrders, unchecked, false);
BENCHMARK_CAPTURE(updateOrder, checked, true);
BENCHMARK_CAPTURE(updateOrder, unchecked, false);
BENCHMARK_MAIN();
