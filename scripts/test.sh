#!/usr/bin/env bash
# Builds the project and passes every test. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)

echo "== build and unit tests (GCC, warnings as errors)"
cmake -S . -B build/test -DPARAMETERCHECKER_WERROR=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

# Further stages, each a script of its own, in the order they run.
# (stages)
scripts/test-valgrind.sh build/test
scripts/test-asan.sh
scripts/test-tsan.sh
scripts/test-fuzz.sh
scripts/test-ajv.sh
scripts/test-install.sh
scripts/test-service.sh
echo "== the README's first command"
scripts/example.sh
scripts/test-clang.sh
