#!/usr/bin/env bash
# orders-service over HTTP: builds the service and its tests (installing
# Boost, for Beast and Asio, and curl when missing) and runs them, once as
# built normally and once with ASan + UBSan; then a refused request through
# curl, as a user would send it, and a stop by SIGTERM that must exit 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libboost-dev curl
root=${BUILD_ROOT:-build}
jobs=${JOBS:-$(nproc)}
targets=(orders-service orders_service_unit_test orders_service_wire_test orders_service_http_test)

build_and_test() {
  local build=$1
  shift
  cmake -S . -B "$build" -DPARAMETERCHECKER_BUILD_SERVICE=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  ctest --test-dir "$build" -R '^service\.' --output-on-failure -j "$jobs"
}

echo "== orders-service: unit and HTTP tests"
build_and_test "$root/service" -DPARAMETERCHECKER_WERROR=ON

echo "== orders-service: unit and HTTP tests under ASan + LSan + UBSan"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  build_and_test "$root/service-asan" -DPARAMETERCHECKER_SANITIZE=address,undefined
)

echo "== orders-service: a refused request through curl"
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# The service only ever listens on 127.0.0.1; port 0 picks a free port.
"$root/service/examples/service/orders-service" 0 >"$work/out" 2>"$work/log" &
pid=$!
for _ in $(seq 200); do
  if grep -q '^listening on 127.0.0.1:[0-9]*$' "$work/out"; then break; fi
  sleep 0.05
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/out")
[ -n "$port" ] || { cat "$work/log" >&2; echo "test-service: no port" >&2; exit 1; }
echo "\$ curl -sS -i 'http://127.0.0.1:PORT/orders?status=paid&order_id=abc=12'"
curl -sS -i --max-time 10 "http://127.0.0.1:$port/orders?status=paid&order_id=abc=12" \
  | tee "$work/reply"
echo
head -n 1 "$work/reply" | grep -q '^HTTP/1.1 400 ' ||
  { echo "test-service: the refused request was not answered with 400" >&2; exit 1; }
grep -qi '^Content-Type: application/problem+json' "$work/reply" ||
  { echo "test-service: the refusal is not application/problem+json" >&2; exit 1; }
echo "\$ curl -sS -i -H 'Accept-Language: de-CH, en;q=0.8' 'http://127.0.0.1:PORT/orders?status=paid&order_id=abc=12'"
curl -sS -i --max-time 10 -H 'Accept-Language: de-CH, en;q=0.8' \
  "http://127.0.0.1:$port/orders?status=paid&order_id=abc=12" | tee "$work/german"
echo
grep -qi '^Content-Language: de' "$work/german" ||
  { echo "test-service: the refusal asked for in German names no Content-Language: de" >&2; exit 1; }
grep -qF 'Bei den Parametern wurden 2 Fehler gefunden.' "$work/german" ||
  { echo "test-service: the refusal asked for in German is not in German" >&2; exit 1; }
echo "-- the service's log"
cat "$work/log"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
if [ "$status" -ne 0 ]; then
  echo "test-service: orders-service exited $status on SIGTERM" >&2
  exit 1
fi
echo "orders-service stopped on SIGTERM, exit 0"
