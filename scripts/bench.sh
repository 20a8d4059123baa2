#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and writes the report:
# bench/results/run.json (the raw run), results.md (table), summary.md and
# arrays.png; then the rule-set reading benchmarks (ruleset.json), hostile
# requests beside their controls (costs.json), Ajv on the
# typical workloads (ajv.json) and the prepared rule set's figures
# (prepared.md).
# Extra arguments go to the benchmark binary (e.g. --benchmark_filter=typical).
# BUILD_DIR overrides the build directory; REPETITIONS the repetitions.
# Repetitions are interleaved at random, so that a change in the machine's
# load during the run spreads over every case instead of skewing the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
# The peers the benchmarks compare against, and what draws the plot.
scripts/deps.sh rapidjson-dev libvalijson-dev python3-matplotlib

build=${BUILD_DIR:-build/bench}
out=bench/results
# The tool exports the schema Ajv compiles.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPARAMETERCHECKER_BUILD_BENCH=ON -DPARAMETERCHECKER_BUILD_TESTS=OFF \
  -DPARAMETERCHECKER_BUILD_TOOLS=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}" \
  --target parameterchecker_bench rulesetlint_bench parameterchecker_cost_bench \
  paramcheck
mkdir -p "$out"
"$build/bench/parameterchecker_bench" \
  --benchmark_repetitions="${REPETITIONS:-7}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.05 \
  --benchmark_out="$out/run.json" --benchmark_out_format=json "$@"
/usr/bin/python3 bench/report.py "$out/run.json" "$out"

# Reading and preparing rule sets against their size, beside the lint alone.
"$build/bench/rulesetlint_bench" \
  --benchmark_repetitions="${REPETITIONS:-7}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/ruleset.json" --benchmark_out_format=json

# Hostile requests beside their controls of the same size (costs.json): each
# hostile row's x_control is its time over its control's.
"$build/bench/parameterchecker_cost_bench" \
  --benchmark_repetitions="${REPETITIONS:-7}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/costs.json" --benchmark_out_format=json

# Ajv 8 (npm, pinned by tests/ajv/package-lock.json) on the same typical
# workloads, when Node.js is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  node_dir="$build/node"
  mkdir -p "$node_dir"
  cp tests/ajv/package.json tests/ajv/package-lock.json bench/ajv_bench.mjs \
    "$node_dir/"
  (cd "$node_dir" && npm ci --prefer-offline --fetch-timeout=60000 --fetch-retries=4 --no-audit --no-fund --loglevel=error)
  "$build/tools/paramcheck" --schema bench/workloads/typical.rules.json \
    >"$node_dir/typical.schema.json"
  # The typical query (input_bench.cpp's) against its own rule set.
  "$build/tools/paramcheck" --schema bench/workloads/typical_query.rules.json \
    >"$node_dir/typical_query.schema.json"
  REPETITIONS="${REPETITIONS:-7}" node "$node_dir/ajv_bench.mjs" \
    "$node_dir/typical.schema.json" "$out/ajv.json" \
    bench/workloads/typical_pass.json bench/workloads/typical_fail_all.json \
    --query "$node_dir/typical_query.schema.json" bench/workloads/typical.query
else
  echo "bench: no Node.js with npm, Ajv left out" >&2
fi
/usr/bin/python3 bench/prepared_report.py "$out/run.json" "$out/ruleset.json" \
  "$out/ajv.json" | tee "$out/prepared.md"
echo "report: $out/results.md, $out/prepared.md, $out/arrays.png"
