// The typical rule set and requests as compact text, shared by the rows
// that start from a request's text (the anchor's and the library's own).

#ifndef PARAMETERCHECKER_BENCH_TYPICAL_TEXTS_H
#define PARAMETERCHECKER_BENCH_TYPICAL_TEXTS_H

namespace {

[[maybe_unused]] const char kTypicalRules[] = R"({
  "field": {
    "id":     {"type": 10, "necessary": true},
    "name":   {"type": 4,  "necessary": true},
    "email":  {"type": 4},
    "phone":  {"type": 15},
    "active": {"type": 5},
    "tags":   {"type": 9},
    "limit":  {"type": 11},
    "filter": {"type": 7}
  },
  "has_one": [["email", "phone"]]
})";

// The typical requests of check_bench.cpp, compact, in the order of
// bench/workloads/typical_*.json (which is also the order of Ajv's text).
[[maybe_unused]] const char kTypicalPass[] =
    R"({"id":42,"name":"Ada Lovelace","email":"ada@example.org",)"
    R"("phone":"5550100","active":true,"tags":["math","engines"],)"
    R"("limit":50,"filter":{"since":1843}})";
[[maybe_unused]] const char kTypicalFailFirst[] =
    R"({"id":42,"name":"Ada Lovelace","email":"ada@example.org",)"
    R"("phone":"5550100","active":"yes","tags":["math","engines"],)"
    R"("limit":50,"filter":{"since":1843}})";
[[maybe_unused]] const char kTypicalFailAll[] =
    R"({"id":"42","name":7,"email":7,"phone":"","active":"yes","tags":7,)"
    R"("limit":-1,"filter":[]})";
[[maybe_unused]] const char kTypicalFailGroup[] =
    R"({"id":42,"name":"Ada Lovelace","active":true,)"
    R"("tags":["math","engines"],"limit":50,"filter":{"since":1843}})";

}  // namespace

#endif  // PARAMETERCHECKER_BENCH_TYPICAL_TEXTS_H
