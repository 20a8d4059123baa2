#!/usr/bin/env bash
# Builds the project and passes every test, stage by stage. Each stage prints
# one line when it ends ("stage NAME: ok in 12 s" or "stage NAME: FAILED in
# 3 s"); its whole output goes to build/logs/NAME.log, and the end of it is
# shown when the stage fails. The last line counts the stages: "N passed, M
# failed". A failed dependency install or build stops the run there, as every
# later stage needs them; after any other failure the remaining stages still
# run, and the command fails at the end.
#   JOBS=N scripts/test.sh    builds and tests with N jobs (default: nproc)
set -uo pipefail
cd "$(dirname "$0")/.."

export JOBS=${JOBS:-$(nproc)}
logs=build/logs
mkdir -p "$logs"
passed=0
failed=0

# stage NAME COMMAND [ARG...]: runs one stage, quietly.
stage() {
  local name=$1 log=$logs/$1.log start=$SECONDS status=0
  shift
  "$@" >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "stage $name: ok in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    echo "stage $name: FAILED in $((SECONDS - start)) s"
    echo "---- exit status $status; the last 150 lines of $log:"
    tail -n 150 "$log"
    echo "---- end of $log"
  fi
  return "$status"
}

summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# The GCC build with warnings as errors: build/test, which the unit and
# valgrind stages use.
build() {
  cmake -S . -B build/test -DPARAMETERCHECKER_WERROR=ON &&
    cmake --build build/test -j "$JOBS"
}
unit() {
  ctest --test-dir build/test --output-on-failure -j "$JOBS"
}

stage deps scripts/deps.sh || { summary; exit; }
stage build build || { summary; exit; }
stage unit unit

# Further stages, each a script of its own, in the order they run.
# (stages)
stage valgrind scripts/test-valgrind.sh build/test
stage asan scripts/test-asan.sh
stage tsan scripts/test-tsan.sh
stage fuzz scripts/test-fuzz.sh
stage ajv scripts/test-ajv.sh
stage install scripts/test-install.sh
stage service scripts/test-service.sh
stage attack scripts/test-service-attacks.sh
stage deb scripts/test-deb.sh
stage example scripts/example.sh  # the README's first command
stage docs scripts/test-docs.sh
stage clang scripts/test-clang.sh

summary
