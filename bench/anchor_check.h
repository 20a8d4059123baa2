// The anchor's validator: a hand-written simdjson On-Demand reader of exactly
// the typical rule set (bench/workloads/typical.rules.json), from a request's
// text to its verdict. anchor_bench.cpp times it.
//
// Its own translation unit, so that it alone can be built for a SIMD kernel
// (On Demand runs only the kernel it was compiled for; the rest of the
// benchmarks are built for the baseline), and no simdjson type in this
// header, so that no other unit compiles simdjson's inline code differently.

#ifndef PARAMETERCHECKER_BENCH_ANCHOR_CHECK_H
#define PARAMETERCHECKER_BENCH_ANCHOR_CHECK_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace anchor {

class TypicalAnchor {
 public:
  TypicalAnchor();
  ~TypicalAnchor();
  TypicalAnchor(const TypicalAnchor&) = delete;
  TypicalAnchor& operator=(const TypicalAnchor&) = delete;

  // The text with the zero bytes that the parser may read past its end;
  // made once, outside any timing.
  static std::string padded(std::string_view text);
  // The verdict on `text`, which padded() made. Not thread-safe: one
  // anchor per thread. Linear in the text, n log n in the members of its
  // largest object; a warm anchor allocates nothing for a text no larger
  // than one it has read.
  bool check(const std::string& paddedText);
  // The simdjson kernel this unit was built for ("haswell", "fallback", ...).
  static std::string kernel();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace anchor

#endif  // PARAMETERCHECKER_BENCH_ANCHOR_CHECK_H
