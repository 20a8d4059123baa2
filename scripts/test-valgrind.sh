#!/usr/bin/env bash
# The test executables of the normal build run under valgrind's memcheck: any
# error or leak fails. Each binary runs once, all its tests in one process.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_ROOT:-build}/test}

echo "== unit and reliability tests under valgrind"
binaries=(
  tests/parameterchecker_tests
  tests/rulesetlint_tests
  tests/ruleschema_tests
  tests/parameterinput_tests
  tests/abi/parameterchecker_layout_test
  tests/reliability/parameterchecker_reliability_tests
  tests/reliability/parameterchecker_threads_test
  tests/reliability/parameterchecker_syslog_test
)
for binary in "${binaries[@]}"; do
  echo "-- $binary"
  # The million-string input takes minutes under valgrind; the sanitizer stage
  # runs it. Resident size under valgrind says nothing about the checker, so
  # the other big inputs keep their verdicts but skip the memory bound.
  PARAMETERCHECKER_NO_RSS_BOUND=1 valgrind --quiet --error-exitcode=1 \
    --suppressions=tests/valgrind/re2.supp \
    --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/$binary" --gtest_brief=1 \
    --gtest_filter=-BigInputs.MillionStringArray
done
