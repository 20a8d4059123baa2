#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and writes the report:
# bench/results/run.json (the raw run), results.md (table), summary.md and
# arrays.png.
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
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPARAMETERCHECKER_BUILD_BENCH=ON -DPARAMETERCHECKER_BUILD_TESTS=OFF \
  -DPARAMETERCHECKER_BUILD_TOOLS=OFF
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target parameterchecker_bench
mkdir -p "$out"
"$build/bench/parameterchecker_bench" \
  --benchmark_repetitions="${REPETITIONS:-7}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.05 \
  --benchmark_out="$out/run.json" --benchmark_out_format=json "$@"
/usr/bin/python3 bench/report.py "$out/run.json" "$out"
echo "report: $out/results.md, $out/arrays.png"
