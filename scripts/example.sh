#!/usr/bin/env bash
# Builds paramcheck and runs it on the shipped example: an order-search
# handler's rule set, a request it accepts and one it refuses.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=build/example
log=$build/build.log
mkdir -p "$build"
echo "== building paramcheck in $build"
if ! { cmake -S . -B "$build" -DPARAMETERCHECKER_BUILD_TESTS=OFF &&
       cmake --build "$build" --target paramcheck -j "${JOBS:-$(nproc)}"; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "example.sh: the build failed (log above, also in $log)" >&2
  exit 1
fi

# Shows each command as typed, what it printed (stderr too) and its status.
run() {
  echo "\$ paramcheck $*"
  local status=0
  "$build/tools/paramcheck" "$@" 2>&1 || status=$?
  echo "[exit $status]"
}

rules=examples/search-orders.rules.json
run "$rules" examples/search-orders.ok.json
run "$rules" examples/search-orders.refused.json
run --all --format=json "$rules" examples/search-orders.out-of-range.json
run --lint "$rules"
