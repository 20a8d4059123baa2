#!/usr/bin/env bash
# A bounded load run, on loopback only: wrk sends the shipped typical request
# (examples/search-orders.ok.json) to POST /orders/search for a fixed number of
# seconds, with the check and with it switched off (--no-check), and to the
# same route on a fastify peer (examples/service/peer/, Ajv with the JSON
# Schema `paramcheck --schema` exports from the same rule set), same threads
# and connections, alternating for ROUNDS rounds. Every service runs on one
# core (SERVICE_CPU) and orders-service with one thread, as Node.js serves
# from one; wrk runs on the other cores. Prints each run's requests/s,
# p50/p99 latency and the service's CPU time per request, then the check's
# share of a request: what the check adds to the handler (the handler timed
# with and without it, Google Benchmark, no network) over the CPU time of a
# whole checked request, and how the checked service compares with the peer;
# beside the whole request's CPU, the parts measured apart (the HTTP parse
# and the reply's head, the body's read, the check).
#
#   scripts/load-service.sh            # 10 s a run after 1 s of warm-up,
#                                      # 2 threads, 16 connections, 3 rounds
#   SECONDS_PER_RUN=5 CONNECTIONS=32 scripts/load-service.sh
#   PEER=0 scripts/load-service.sh     # without the fastify peer (no Node.js)
#   SERVICE_CPU=3 scripts/load-service.sh
#
# With fewer than 3 CPUs nothing is pinned (the service and wrk would share
# one), and the comparison says so. A run ends after SECONDS_PER_RUN or
# MAX_REQUESTS requests (default 5000000), whichever comes first; each
# service is stopped after the run, or by itself past its time.
#
# A measurement, not a test: the numbers depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libboost-dev wrk curl
seconds=${SECONDS_PER_RUN:-10}
warmup=${WARMUP_SECONDS:-1}
threads=${THREADS:-2}
connections=${CONNECTIONS:-16}
rounds=${ROUNDS:-3}
max_requests=${MAX_REQUESTS:-5000000}
peer=${PEER:-1}
jobs=${JOBS:-$(nproc)}
build_root=${BUILD_ROOT:-build}
build=$build_root/service-release

if [ "$peer" != 0 ]; then
  # Node.js from Debian only when the machine has none: a Debian npm would
  # conflict with a Node.js installed otherwise.
  if ! command -v node >/dev/null; then
    scripts/deps.sh nodejs npm
  fi
  node_major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$node_major" -lt 20 ] || ! command -v npm >/dev/null; then
    echo "load-service: the fastify peer needs Node.js 20 or later with npm" \
      "(this is $(node --version)); PEER=0 runs without it" >&2
    exit 1
  fi
fi

# The CPUs this script may use, one a line: its affinity list expanded.
allowed_cpus() {
  taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) print i; else print $1 }'
}
mapfile -t cpus < <(allowed_cpus)
service_pin=()
wrk_pin=()
if ((${#cpus[@]} >= 3)); then
  service_cpu=${SERVICE_CPU:-${cpus[-1]}}
  printf '%s\n' "${cpus[@]}" | grep -qx "$service_cpu" ||
    { echo "load-service: SERVICE_CPU=$service_cpu is not among CPUs ${cpus[*]}" >&2; exit 1; }
  # wrk keeps off the service's core and off the core's other hardware
  # threads, which share its execution units.
  siblings=$(cat "/sys/devices/system/cpu/cpu$service_cpu/topology/thread_siblings_list" \
    2>/dev/null || echo "$service_cpu")
  mapfile -t shared < <(echo "$siblings" | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) print i; else print $1 }')
  wrk_cpus=$(printf '%s\n' "${cpus[@]}" | grep -vxF -f <(printf '%s\n' "${shared[@]}") |
    paste -sd, -)
  [ -n "$wrk_cpus" ] || wrk_cpus=$(printf '%s\n' "${cpus[@]}" | grep -vx "$service_cpu" | paste -sd, -)
  service_pin=(taskset -c "$service_cpu")
  wrk_pin=(taskset -c "$wrk_cpus")
  placement="services on CPU $service_cpu, wrk on CPUs $wrk_cpus"
else
  placement="not pinned: ${#cpus[@]} CPUs, so the services share them with wrk"
fi

echo "== building orders-service (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPARAMETERCHECKER_BUILD_TESTS=OFF -DPARAMETERCHECKER_BUILD_SERVICE=ON >/dev/null
cmake --build "$build" -j "$jobs" --target orders-service orders_service_bench paramcheck >/dev/null
service=$build/examples/service/orders-service

work=$(mktemp -d)
pid=""
watchdog=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "$watchdog" ]; then kill "$watchdog" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

kinds=(checked unchecked)
if [ "$peer" != 0 ]; then
  echo "== the fastify peer (npm ci) in $build_root/load-peer"
  # The node project lives in the build tree, so the sources stay clean.
  peer_dir=$build_root/load-peer
  mkdir -p "$peer_dir"
  cp examples/service/peer/package.json examples/service/peer/package-lock.json \
    examples/service/peer/server.mjs "$peer_dir/"
  (cd "$peer_dir" && npm ci --prefer-offline --fetch-timeout=60000 --fetch-retries=4 \
    --no-audit --no-fund --loglevel=error >/dev/null)
  # The same rules as orders-service's: the schema exported from the rule
  # set it reads for the route, made now so that it cannot go stale.
  "$build/tools/paramcheck" --schema examples/search-orders.rules.json >"$work/search.schema.json"
  kinds+=(fastify)
fi

# wrk's request: the typical body, as a Lua long string; each thread stops
# after its share of MAX_REQUESTS replies.
{
  echo 'wrk.method = "POST"'
  echo 'wrk.headers["Content-Type"] = "application/json"'
  printf 'wrk.body = [==[%s]==]\n' "$(cat examples/search-orders.ok.json)"
  echo "local left = $(((max_requests + threads - 1) / threads))"
  echo 'function response() left = left - 1; if left <= 0 then wrk.thread:stop() end end'
} >"$work/request.lua"

# "12.34us", "1.20ms" or "1.01s" in microseconds.
microseconds() {
  awk -v t="$1" 'BEGIN {
    n = t + 0; unit = t; sub(/^[0-9.]+/, "", unit)
    if (unit == "ms") n *= 1000; else if (unit == "s") n *= 1000000
    printf "%.1f", n }'
}

# The service's own CPU time (user + system, every thread of it) in ticks,
# which other load on the machine disturbs less than the rate does.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The busy ticks of the service's core, interrupts and all processes'; with the
# service's own, how much of the core went to anything else during a run.
core_ticks() {
  if [ -n "${service_cpu:-}" ]; then
    awk -v c="cpu$service_cpu" '$1 == c {print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat
  else
    echo 0
  fi
}
others_max=0

# The longest a service may live: its warm-up, its run, and room to start
# and stop.
lifetime=$((warmup + seconds + 60))

# start NAME: a fresh service of that kind, on the service CPU; sets pid and
# port.
start() {
  local name=$1
  local command=("${service_pin[@]}")
  case $name in
    checked) command+=("$service" --threads 1) ;;
    unchecked) command+=("$service" --threads 1 --no-check) ;;
    fastify) command+=(node "$peer_dir/server.mjs" --schema "$work/search.schema.json"
      --max-seconds "$lifetime") ;;
  esac
  # A simple command, so that $! is the service itself (taskset execs it).
  "${command[@]}" 0 >"$work/$name.out" 2>"$work/$name.log" &
  pid=$!
  # orders-service has no time limit of its own: this stops it past its
  # lifetime, and leaves no sleep behind when it is stopped first.
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep "$lifetime" &
    nap=$!
    wait "$nap"
    kill -TERM "$pid" 2>/dev/null
  ) &
  watchdog=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.out")
    if [ -n "$port" ]; then break; fi
    sleep 0.05
  done
  [ -n "$port" ] || { cat "$work/$name.log" >&2; exit 1; }
}

stop() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  watchdog=""
  [ "$status" -eq 0 ] || { echo "load-service: the service exited $status" >&2; exit 1; }
}

wrk_run() {
  "${wrk_pin[@]}" wrk -t "$threads" -c "$connections" -d "$1" --latency \
    -s "$work/request.lua" "http://127.0.0.1:$port/orders/search"
}

# run NAME: a warm-up, then one measured wrk run, against a fresh service.
run() {
  local name=$1
  start "$name"
  # The warm-up lets the peer's JIT compile its hot paths; it counts for
  # neither kind.
  if [ "$warmup" != 0 ]; then wrk_run "${warmup}s" >/dev/null; fi
  local before after core_before core_after
  core_before=$(core_ticks)
  before=$(ticks "$pid")
  wrk_run "${seconds}s" >"$work/$name.wrk"
  after=$(ticks "$pid")
  core_after=$(core_ticks)
  stop
  # The share of the core's time that went to other work than the service.
  others_max=$(awk -v m="$others_max" -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    -v o="$((core_after - core_before - (after - before)))" \
    'BEGIN {p = 100 * o / hz / s; if (p < 0) p = 0; printf "%.1f", (p > m) ? p : m}')
  if grep -q 'Non-2xx' "$work/$name.wrk"; then
    cat "$work/$name.wrk" >&2
    echo "load-service: some replies were not 200" >&2
    exit 1
  fi
  eval "${name}_rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$name.wrk")"
  eval "${name}_p50=$(microseconds "$(awk '$1 == "50%" {print $2}' "$work/$name.wrk")")"
  eval "${name}_p99=$(microseconds "$(awk '$1 == "99%" {print $2}' "$work/$name.wrk")")"
  eval "${name}_requests=$(awk '/requests in/ {print $1}' "$work/$name.wrk")"
  eval "${name}_cpu=$(awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" \
    -v n="$(awk '/requests in/ {print $1}' "$work/$name.wrk")" \
    'BEGIN {printf "%.2f", t / hz * 1000000 / n}')"
}

if [ "$peer" != 0 ]; then
  # The peer must answer the typical request as orders-service does, or the
  # comparison is of different work.
  for name in checked fastify; do
    start "$name"
    curl -sS -o "$work/$name.reply" -w '%{http_code}\n' -H 'Content-Type: application/json' \
      --data-binary @examples/search-orders.ok.json \
      "http://127.0.0.1:$port/orders/search" >"$work/$name.status"
    stop
  done
  if ! cmp -s "$work/checked.status" "$work/fastify.status" ||
    ! cmp -s "$work/checked.reply" "$work/fastify.reply"; then
    echo "load-service: the peer answers the typical request otherwise:" >&2
    cat "$work/checked.status" "$work/checked.reply" "$work/fastify.status" \
      "$work/fastify.reply" >&2
    exit 1
  fi
fi

echo "== wrk -t $threads -c $connections -d ${seconds}s (after ${warmup}s of warm-up)," \
  "POST /orders/search, typical request"
if [ "$peer" != 0 ]; then
  echo "placement: $placement; orders-service --threads 1, the peer one Node.js process"
else
  echo "placement: $placement; orders-service --threads 1"
fi
# The kinds alternate, ROUNDS times, so that a burst of other load on the
# machine falls on each; the ratios are those of the medians.
row='%-10s %12s %10s %10s %12s %16s\n'
printf "$row" run requests/s p50_us p99_us requests cpu_us/request
declare -A all=()
for round in $(seq "$rounds"); do
  # Which goes first changes each round: none always gets a fresh machine.
  first=$(((round - 1) % ${#kinds[@]}))
  order=("${kinds[@]:first}" "${kinds[@]:0:first}")
  for name in "${order[@]}"; do run "$name"; done
  for name in "${kinds[@]}"; do
    eval "printf \"\$row\" $name \"\$${name}_rps\" \"\$${name}_p50\" \"\$${name}_p99\" \
      \"\$${name}_requests\" \"\$${name}_cpu\""
    for what in rps p99 cpu; do
      eval "all[$name.$what]+=\" \$${name}_$what\""
    done
  done
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# shellcheck disable=SC2086 # the lists are words
m() { median ${all[$1]}; }
awk -v c="$(m checked.rps)" -v u="$(m unchecked.rps)" 'BEGIN {
  printf "median requests/s: %.0f checked, %.0f unchecked\n", c, u
  printf "checked/unchecked requests/s: %.3fx (target: at least 0.95x)\n", c / u }'
if [ "$peer" != 0 ]; then
  awk -v c="$(m checked.rps)" -v f="$(m fastify.rps)" \
    -v cc="$(m checked.cpu)" -v fc="$(m fastify.cpu)" \
    -v cp="$(m checked.p99)" -v fp="$(m fastify.p99)" -v where="$placement" 'BEGIN {
    printf "median fastify: %.0f requests/s, p99 %.1f us, %.2f us CPU/request\n", f, fp, fc
    printf "checked/fastify requests/s: %.3fx (target: at least 1.3x)\n", c / f
    printf "checked/fastify CPU per request: %.3fx, %.2f us / %.2f us (target: at most 0.7x)\n",
           cc / fc, cc, fc
    printf "checked/fastify p99: %.3fx, %.1f us / %.1f us\n", cp / fp, cp, fp
    printf "(placement: %s)\n", where }'
fi
if [ -n "${service_cpu:-}" ]; then
  echo "CPU $service_cpu time not counted to the service during a run (other processes, interrupts): at most ${others_max}%"
fi

echo "== the parts of a request without the network (Google Benchmark, median of 5)"
"$build/examples/service/orders_service_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true \
  --benchmark_filter='^(searchOrders|textBody|httpWire)' \
  --benchmark_format=csv 2>/dev/null >"$work/bench.csv"
# name,iterations,real_time,cpu_time,time_unit,...: cpu_time in ns.
bench() {
  awk -F, -v n="\"$1_median\"" '$1 == n {print $4}' "$work/bench.csv"
}
awk -v hc="$(bench searchOrders/checked)" -v hu="$(bench searchOrders/unchecked)" \
  -v read="$(bench textBody/read)" -v checked="$(bench textBody/checked)" \
  -v wire="$(bench httpWire)" -v cc="$(m checked.cpu)" -v uc="$(m unchecked.cpu)" 'BEGIN {
  printf "%-64s %10s\n", "CPU per typical POST /orders/search", "us"
  printf "%-64s %10.2f\n", "whole request, checked (load run above, median)", cc
  printf "%-64s %10.2f\n", "whole request, --no-check (load run above, median)", uc
  printf "%-64s %10.3f\n", "  HTTP: head and body parsed, reply head written (no socket)", wire / 1000
  printf "%-64s %10.3f\n", "  handler, checked: read + check + reply", hc / 1000
  printf "%-64s %10.3f\n", "    body read from its text (no keys to judge)", read / 1000
  printf "%-64s %10.3f\n", "    the check alone (read and checked, less read)", (checked - read) / 1000
  printf "%-64s %10.3f\n", "  handler, --no-check: read + reply", hu / 1000
  printf "%-64s %10.2f\n", "  the rest: sockets, kernel, event loop (whole - HTTP - handler)", cc - wire / 1000 - hc / 1000
  printf "the check'"'"'s share of a checked request: %.2f us of %.2f us CPU, %.1f%%\n",
         (hc - hu) / 1000, cc, 100 * (hc - hu) / 1000 / cc }'
