// Large request bodies for the from-text benchmarks, each exactly the size
// asked for, so that every reader of text (the simdjson anchor, the library's
// own parse and check) is timed on the same bytes:
//
//   #include "large_bodies.h"
//   const std::string text = large_bodies::strings(64 << 10);  // 65,536 bytes
//
// Every body is a compact JSON object that passes the typical rule set
// (bench/workloads/typical.rules.json: id 10 necessary, name 4 necessary,
// email 4, phone 15, active 5, tags 9, limit 11, filter 7, has_one [email,
// phone]) and grows in one place:
//   strings(n)  "tags" is an array of short strings ("value-0", ...);
//   items(n)    "id" is an array of ints (0, 1, 2, ...);
//   keys(n)     after the typical members, unknown keys "u0", "u1", ... each
//               holding a short string ("value"), which the rules allow.
// What is left once no further element fits (less than one element) pads the
// "name" string with 'a's, so that text.size() == n exactly. Each throws
// std::invalid_argument for an n smaller than the typical members and one
// element (about 200 bytes). The cost of making one is linear in n.

#ifndef PARAMETERCHECKER_BENCH_LARGE_BODIES_H
#define PARAMETERCHECKER_BENCH_LARGE_BODIES_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace large_bodies {

namespace detail {

// head + the name's padding + middle + as many items as fit + tail. `item(i)`
// is the i-th element with its separator in front of it (none for the
// first). At most n / (smallest item) items are made.
template <class Item>
std::string sized(std::size_t n, std::string_view head, std::string_view middle,
                  std::string_view tail, Item item) {
  const std::size_t fixed = head.size() + middle.size() + tail.size();
  std::string items;
  std::string next = item(0);
  if (fixed + next.size() > n) {
    throw std::invalid_argument("a large body needs room for one element");
  }
  for (std::size_t i = 1; fixed + items.size() + next.size() <= n; ++i) {
    items += next;
    next = item(i);
  }
  std::string text;
  text.reserve(n);
  text += head;
  text.append(n - fixed - items.size(), 'a');
  text += middle;
  text += items;
  text += tail;
  return text;
}

}  // namespace detail

// "tags": an array of short strings; the rest of the typical request as it is.
inline std::string strings(std::size_t n) {
  return detail::sized(
      n, R"({"id":42,"name":"Ada Lovelace)",
      R"(","email":"ada@example.org","phone":"5550100","active":true,)"
      R"("tags":[)",
      R"(],"limit":50,"filter":{"since":1843}})", [](std::size_t i) {
        return (i == 0 ? "\"value-" : ",\"value-") + std::to_string(i) + "\"";
      });
}

// "id": an array of ints in int32 range.
inline std::string items(std::size_t n) {
  return detail::sized(
      n, R"({"name":"Ada Lovelace)",
      R"(","email":"ada@example.org","phone":"5550100","active":true,)"
      R"("tags":["math","engines"],"limit":50,"filter":{"since":1843},)"
      R"("id":[)",
      "]}",
      [](std::size_t i) { return (i == 0 ? "" : ",") + std::to_string(i); });
}

// Unknown keys after the typical members, each a distinct short name
// holding a short string.
inline std::string keys(std::size_t n) {
  return detail::sized(
      n, R"({"id":42,"name":"Ada Lovelace)",
      R"(","email":"ada@example.org","phone":"5550100","active":true,)"
      R"("tags":["math","engines"],"limit":50,"filter":{"since":1843})",
      "}", [](std::size_t i) {
        return ",\"u" + std::to_string(i) + "\":\"value\"";
      });
}

// The kinds and sizes every large-body row runs, each row named
// KIND/SIZE ("strings/64KiB").
struct Kind {
  const char* name;
  std::string (*make)(std::size_t);
};
inline constexpr Kind kKinds[] = {
    {"strings", strings}, {"items", items}, {"keys", keys}};
struct Size {
  const char* name;
  std::size_t bytes;
};
inline constexpr Size kSizes[] = {{"4KiB", std::size_t{4} << 10},
                                  {"64KiB", std::size_t{64} << 10},
                                  {"1MiB", std::size_t{1} << 20},
                                  {"4MiB", std::size_t{4} << 20}};

}  // namespace large_bodies

#endif  // PARAMETERCHECKER_BENCH_LARGE_BODIES_H
