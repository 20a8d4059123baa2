#!/usr/bin/env bash
# Holds every exported JSON Schema, and the rule-set schema, against Ajv (from
# npm, pinned by tests/ajv/package-lock.json): strict-mode compiles, equal
# verdicts with the checker on the fuzz corpus and on generated cases, and
# equal answers with lintRuleSet. Prints how many inputs were compared.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_ROOT:-build}/ajv
jobs=${JOBS:-$(nproc)}

echo "== JSON Schemas against Ajv"
# Node.js from Debian only when the machine has none: a Debian npm would
# conflict with a Node.js installed otherwise.
if ! command -v node >/dev/null; then
  scripts/deps.sh nodejs npm
fi
if ! command -v npm >/dev/null; then
  echo "test-ajv: node is installed but npm is not; install npm with it" >&2
  exit 1
fi

cmake -S . -B "$build" -DPARAMETERCHECKER_BUILD_TESTS=ON \
  -DPARAMETERCHECKER_BUILD_TOOLS=ON -DPARAMETERCHECKER_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target ajv_oracle ajv_problems

# The node project lives in the build tree, so the sources stay clean.
node_dir="$build/node"
mkdir -p "$node_dir"
cp tests/ajv/package.json tests/ajv/package-lock.json tests/ajv/compare.mjs \
  tests/ajv/constraint-cases.mjs \
  tests/ajv/problems.mjs "$node_dir/"
(cd "$node_dir" && npm ci --prefer-offline --fetch-timeout=60000 --fetch-retries=4 --no-audit --no-fund --loglevel=error)

node "$node_dir/compare.mjs" "$build/tests/ajv/ajv_oracle" \
  schema/ruleset.schema.json fuzz/corpus tools/tests/fixtures examples

echo "== problem details against the OpenAPI problem component"
node "$node_dir/problems.mjs" "$build/tests/ajv/ajv_problems" messages/en.json
