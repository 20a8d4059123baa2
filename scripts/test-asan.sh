#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer (LeakSanitizer included)
# and UndefinedBehaviorSanitizer, any report fatal; the fuzz replay over the
# seed corpus runs with it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_ROOT:-build}/asan
jobs=${JOBS:-$(nproc)}

echo "== build and all tests under ASan + LSan + UBSan"
# Not warnings as errors: the instrumentation can make GCC's flow analysis
# warn falsely inside the standard library (as it does in <regex>, silenced
# for the files that use it); the normal build gates warnings.
cmake -S . -B "$build" -DPARAMETERCHECKER_SANITIZE=address,undefined \
  -DPARAMETERCHECKER_BUILD_FUZZ=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
