#!/usr/bin/env bash
# The project built with clang, warnings as errors, its tests run, and the
# format and clang-tidy gates over the result.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_ROOT:-build}/clang
jobs=${JOBS:-$(nproc)}

echo "== build and unit tests (clang, warnings as errors)"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPARAMETERCHECKER_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== format and static analysis"
scripts/lint.sh "$build"
