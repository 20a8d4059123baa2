#!/usr/bin/env bash
# orders-service against a hostile client: builds the service (as the service
# stage does) and runs examples/service/tests/attacks.py against it, on
# loopback only, every loop bounded in count and time. Checks each answer,
# the memory and descriptors left after the attacks, and the stop time.
set -euo pipefail
cd "$(dirname "$0")/.."
# wrk makes the measured runs' load: a client in Python cannot keep up with
# the service.
scripts/deps.sh libboost-dev python3 wrk
build=${BUILD_ROOT:-build}/service
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DPARAMETERCHECKER_BUILD_SERVICE=ON -DPARAMETERCHECKER_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target orders-service
# 1100 connections at once, and the client's own descriptors beside them.
ulimit -n 4096 2>/dev/null || true
timeout 240 python3 examples/service/tests/attacks.py "$build/examples/service/orders-service"
