#!/usr/bin/env bash
# The documentation, checked by the tools that read it:
# - the API reference: Doxygen over the headers as installed, any warning (an
#   undocumented public name above all) failing the stage; HTML in
#   build/docs/api/html;
# - the example service's OpenAPI document, as `paramcheck --openapi` writes
#   it: Redocly's lint with its recommended rules, then its reference page
#   (build/docs/openapi/orders.html), rendered by headless Chromium with no
#   network, its DOM and a screenshot (orders.png, beside the page) checked
#   for what was drawn.
# Redocly comes from npm, pinned by docs/openapi/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_ROOT:-build}/docs
jobs=${JOBS:-$(nproc)}
mkdir -p "$out"
out=$(realpath "$out")

scripts/deps.sh doxygen chromium
# Node.js from Debian only when the machine has none: a Debian npm would
# conflict with a Node.js installed otherwise.
if ! command -v node >/dev/null; then
  scripts/deps.sh nodejs npm
fi

echo "== the library, the tool and an installed tree, in $out/build"
cmake -S . -B "$out/build" -DBUILD_TESTING=OFF -DPARAMETERCHECKER_WERROR=ON \
  -DPARAMETERCHECKER_BUILD_SERVICE=OFF >/dev/null
# The Development component installs the build's own API reference too, with
# the main page: build it, which also fails on any Doxygen warning.
cmake --build "$out/build" -j "$jobs" --target ParameterChecker paramcheck \
  parameterchecker_api_docs >/dev/null
rm -rf "$out/prefix"
cmake --install "$out/build" --prefix "$out/prefix" --component Development >/dev/null
version=$(sed -n 's/^project(ParameterChecker VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# doxygen INCLUDE_DIR OUTPUT_DIR: the reference of the headers below INCLUDE_DIR.
doxygen_run() {
  rm -rf "$2"
  mkdir -p "$2"
  PARAMETERCHECKER_VERSION=$version DOXYGEN_INPUT=$1 DOXYGEN_OUTPUT=$2 \
    DOXYGEN_FILTER=$PWD/docs/api/comment-filter.pl \
    DOXYGEN_MAINPAGE=$PWD/docs/api/mainpage.md doxygen docs/api/Doxyfile
}

echo "== API reference of $(cd "$out/prefix/include" && find . -name '*.h' | sort | tr '\n' ' ')"
doxygen_run "$out/prefix/include" "$out/api"
[ -s "$out/api/html/classParameterChecker.html" ] ||
  { echo "test-docs: no page for ParameterChecker" >&2; exit 1; }
grep -q 'The headers and their entry points' "$out/api/html/index.html" ||
  { echo "test-docs: the main page is not docs/api/mainpage.md" >&2; exit 1; }
echo "HTML in $out/api/html/index.html"

# The gate itself: a public name without a comment must fail the run.
probe=$out/probe
rm -rf "$probe"
mkdir -p "$probe/include"
cp -r "$out/prefix/include/." "$probe/include/"
printf '// probe.h - one name left undocumented.\n\nvoid undocumentedName();\n' \
  >"$probe/include/probe.h"
if doxygen_run "$probe/include" "$probe/api" 2>"$probe/warnings"; then
  echo "test-docs: Doxygen passed a header with an undocumented name" >&2
  exit 1
fi
grep -q 'undocumentedName' "$probe/warnings" ||
  { cat "$probe/warnings" >&2; echo "test-docs: the probe failed otherwise" >&2; exit 1; }
echo "an undocumented name fails the reference, as it should"

echo "== the service's OpenAPI document"
api=$out/openapi
mkdir -p "$api"
"$out/build/tools/paramcheck" --openapi examples/service/orders.service.json \
  >"$api/orders.openapi.json"

node_dir=$out/node
mkdir -p "$node_dir"
cp docs/openapi/package.json docs/openapi/package-lock.json "$node_dir/"
(cd "$node_dir" && npm ci --prefer-offline --fetch-timeout=60000 --fetch-retries=4 --no-audit --no-fund --loglevel=error)
export REDOCLY_TELEMETRY=off NO_UPDATE_NOTIFIER=1 REDOCLY_SUPPRESS_UPDATE_NOTICE=true
redocly=$node_dir/node_modules/.bin/redocly

"$redocly" lint --config docs/openapi/redocly.yaml "$api/orders.openapi.json"

echo "== its reference page"
page=$api/orders.html
"$redocly" build-docs "$api/orders.openapi.json" --config docs/openapi/redocly.yaml \
  --disableGoogleFont --output "$page"
node docs/openapi/page.mjs inline "$page" \
  "$node_dir/node_modules/redoc/bundles/redoc.standalone.js"

# Chromium headless, offline: no name resolves, nothing in the background.
chromium_run() {
  local profile status=0
  profile=$(mktemp -d)
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
               --disable-background-networking --disable-component-update
               --disable-sync --user-data-dir="$profile"
               --host-resolver-rules="MAP * ~NOTFOUND"
               --window-size=1280,1600 --virtual-time-budget=10000)
  if [ "$(id -u)" -eq 0 ]; then
    flags+=(--no-sandbox)
  fi
  timeout 120 chromium "${flags[@]}" "$@" "file://$page" 2>"$profile.log" || status=$?
  rm -rf "$profile"
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$profile.log" >&2
  fi
  rm -f "$profile.log"
  return "$status"
}
chromium_run --dump-dom >"$api/orders.dom.html"
chromium_run --screenshot="$api/orders.png"
node docs/openapi/page.mjs dom "$api/orders.openapi.json" "$api/orders.dom.html"
node docs/openapi/page.mjs png "$api/orders.png"
echo "page: $page"
echo "screenshot: $api/orders.png"
