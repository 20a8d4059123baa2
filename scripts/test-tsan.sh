#!/usr/bin/env bash
# The threads test built with ThreadSanitizer: many threads checking their
# own sources against one shared rule set, any race fatal.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_ROOT:-build}/tsan
jobs=${JOBS:-$(nproc)}

echo "== threads test under TSan"
# Warnings are gated by the normal build, not under the sanitizer.
cmake -S . -B "$build" -DPARAMETERCHECKER_SANITIZE=thread \
  -DPARAMETERCHECKER_BUILD_TOOLS=OFF
cmake --build "$build" -j "$jobs" --target parameterchecker_threads_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$build/tests/reliability/parameterchecker_threads_test"
