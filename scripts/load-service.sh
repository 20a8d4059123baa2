#!/usr/bin/env bash
# A bounded load run, on loopback only: wrk sends the shipped typical request
# (examples/search-orders.ok.json) to POST /orders/search for a fixed number of
# seconds, with the check and with it switched off (--no-check), same threads
# and connections, alternating for ROUNDS rounds. Prints both runs' requests/s,
# p50/p99 latency and the service's CPU time per request, then the check's
# share of a request: what the check adds to the handler (the handler timed
# with and without it, Google Benchmark, no network) over the CPU time of a
# whole checked request.
#
#   scripts/load-service.sh            # 10 s a run, 2 threads, 16 connections,
#                                      # 3 rounds
#   SECONDS_PER_RUN=5 CONNECTIONS=32 scripts/load-service.sh
#
# A measurement, not a test: the numbers depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libboost-dev wrk
seconds=${SECONDS_PER_RUN:-10}
threads=${THREADS:-2}
connections=${CONNECTIONS:-16}
rounds=${ROUNDS:-3}
jobs=${JOBS:-$(nproc)}
build=${BUILD_ROOT:-build}/service-release

echo "== building orders-service (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPARAMETERCHECKER_BUILD_TESTS=OFF -DPARAMETERCHECKER_BUILD_SERVICE=ON >/dev/null
cmake --build "$build" -j "$jobs" --target orders-service orders_service_bench >/dev/null
service=$build/examples/service/orders-service

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# wrk's request: the typical body, as a Lua long string.
{
  echo 'wrk.method = "POST"'
  echo 'wrk.headers["Content-Type"] = "application/json"'
  printf 'wrk.body = [==[%s]==]\n' "$(cat examples/search-orders.ok.json)"
} >"$work/request.lua"

# "12.34us", "1.20ms" or "1.01s" in microseconds.
microseconds() {
  awk -v t="$1" 'BEGIN {
    n = t + 0; unit = t; sub(/^[0-9.]+/, "", unit)
    if (unit == "ms") n *= 1000; else if (unit == "s") n *= 1000000
    printf "%.1f", n }'
}

# run NAME [SERVICE FLAGS...]: one wrk run against a fresh service.
run() {
  local name=$1
  shift
  "$service" "$@" 0 >"$work/$name.out" 2>"$work/$name.log" &
  pid=$!
  for _ in $(seq 200); do
    if grep -q '^listening on ' "$work/$name.out"; then break; fi
    sleep 0.05
  done
  local port
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.out")
  [ -n "$port" ] || { cat "$work/$name.log" >&2; exit 1; }
  wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency \
    -s "$work/request.lua" "http://127.0.0.1:$port/orders/search" >"$work/$name.wrk"
  # The service's own CPU time (user + system), which other load on the
  # machine disturbs less than the rate does.
  local ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "load-service: the service exited $status" >&2; exit 1; }
  if grep -q 'Non-2xx' "$work/$name.wrk"; then
    cat "$work/$name.wrk" >&2
    echo "load-service: some replies were not 200" >&2
    exit 1
  fi
  eval "${name}_rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$name.wrk")"
  eval "${name}_p50=$(microseconds "$(awk '$1 == "50%" {print $2}' "$work/$name.wrk")")"
  eval "${name}_p99=$(microseconds "$(awk '$1 == "99%" {print $2}' "$work/$name.wrk")")"
  eval "${name}_requests=$(awk '/requests in/ {print $1}' "$work/$name.wrk")"
  eval "${name}_cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" \
    -v n="$(awk '/requests in/ {print $1}' "$work/$name.wrk")" \
    'BEGIN {printf "%.2f", t / hz * 1000000 / n}')"
}

echo "== wrk -t $threads -c $connections -d ${seconds}s, POST /orders/search, typical request"
# The two kinds alternate, ROUNDS times, so that a burst of other load on the
# machine falls on both; the ratio is that of the medians.
row='%-10s %12s %10s %10s %12s %16s\n'
printf "$row" run requests/s p50_us p99_us requests cpu_us/request
checked_all=()
unchecked_all=()
for round in $(seq "$rounds"); do
  # Which goes first changes each round: neither always gets a fresh machine.
  if ((round % 2)); then
    run checked
    run unchecked --no-check
  else
    run unchecked --no-check
    run checked
  fi
  for name in checked unchecked; do
    eval "printf \"\$row\" $name \"\$${name}_rps\" \"\$${name}_p50\" \"\$${name}_p99\" \
      \"\$${name}_requests\" \"\$${name}_cpu\""
  done
  checked_all+=("$checked_rps")
  unchecked_all+=("$unchecked_rps")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v c="$(median "${checked_all[@]}")" -v u="$(median "${unchecked_all[@]}")" 'BEGIN {
  printf "median requests/s: %.0f checked, %.0f unchecked\n", c, u
  printf "checked/unchecked requests/s: %.3fx (target: at least 0.95x)\n", c / u }'

echo "== the handler alone, with the check and without (median of 5)"
"$build/examples/service/orders_service_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_filter='^searchOrders' \
  --benchmark_format=csv 2>/dev/null >"$work/bench.csv"
# name,iterations,real_time,cpu_time,time_unit,...: cpu_time in ns.
handler() {
  awk -F, -v n="\"searchOrders/$1_median\"" '$1 == n {print $4}' "$work/bench.csv"
}
handler_checked=$(handler checked)
handler_unchecked=$(handler unchecked)
awk -v hc="$handler_checked" -v hu="$handler_unchecked" -v cc="$checked_cpu" 'BEGIN {
  printf "POST /orders/search handler: %.0f ns checked, %.0f ns unchecked\n", hc, hu
  printf "the check'"'"'s share of a checked request: %.2f us of %.2f us CPU, %.1f%%\n",
         (hc - hu) / 1000, cc, 100 * (hc - hu) / 1000 / cc }'
