// internal/steps.h - a count of the comparisons and probes the checker's
// lookups make, for the tests that bound a check's work by counting it. Only
// a build that defines PARAMETERCHECKER_COUNT_STEPS (a test binary that
// compiles the library's sources in) keeps a count; the library itself keeps
// none, and step() costs nothing there.

#ifndef PARAMETERCHECKER_INTERNAL_STEPS_H
#define PARAMETERCHECKER_INTERNAL_STEPS_H

#include <cstdint>

namespace paramcheck::internal::steps {

#if defined(PARAMETERCHECKER_COUNT_STEPS)
// The steps so far on this thread; a test sets it to 0 before a check.
inline thread_local std::uint64_t count = 0;
inline void step(std::uint64_t n = 1) { count += n; }
#else
inline void step(std::uint64_t /*n*/ = 1) {}
#endif

}  // namespace paramcheck::internal::steps

#endif  // PARAMETERCHECKER_INTERNAL_STEPS_H
