// A log capture for the reliability tests that any number of threads may use
// at once: each thread sees the lines the library logged on that thread, so a
// thread's lines can be checked against its own source's verdict.

#ifndef PARAMETERCHECKER_TESTS_RELIABILITY_LOG_SINK_H
#define PARAMETERCHECKER_TESTS_RELIABILITY_LOG_SINK_H

#include <cstddef>
#include <string>
#include <vector>

namespace log_sink {

// The lines logged on the calling thread since the last take(), without their
// "parameterchecker.cpp:LINE " prefix, in the order they came.
std::vector<std::string> take();

// How many lines arrived, on all threads, that were not at LOG_ERR or lacked
// the file:line prefix.
std::size_t malformed();

}  // namespace log_sink

#endif  // PARAMETERCHECKER_TESTS_RELIABILITY_LOG_SINK_H
