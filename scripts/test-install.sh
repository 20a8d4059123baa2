#!/usr/bin/env bash
# Installs a fresh build, configured as a packager does (-DBUILD_TESTING=OFF,
# GoogleTest and Google Benchmark out of reach), into a temporary prefix and
# checks the installed tree: headers, library links and SONAMEs, exported
# symbols, runpaths, no path back into the build, the tool, its manual page
# and the examples. Then builds the shipped handlers against it with
# find_package and with pkg-config and runs them on their own rpath alone,
# runs the tool from a moved copy of the prefix, and builds a handler against
# the build tree through add_subdirectory. The installed orders-service
# example is built against the prefix too, and answers a request.
set -euo pipefail
cd "$(dirname "$0")/.."
# The service example needs Boost's headers (Beast and Asio).
scripts/deps.sh libboost-dev
source_dir=$PWD
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

fail() {
  echo "test-install: $*" >&2
  exit 1
}

echo "== install a fresh build into a temporary prefix"
# Configured for the default prefix and installed elsewhere: every installed
# file must name the prefix it is really installed under, or none.
cmake -S . -B "$work/build" --no-warn-unused-cli -DPARAMETERCHECKER_WERROR=ON -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build" --prefix "$prefix"

pcdir=$(dirname "$(find "$prefix" -name webapi-ParameterChecker.pc)")
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir webapi-ParameterChecker)

for header in parameterchecker.h parameterchecker/export.h parameterchecker/report.h \
    parameterchecker/ruleset.h parameterchecker/lint.h parameterchecker/input.h \
    parameterchecker/jsonschema.h parameterchecker/openapi.h zul5/apirequest.h; do
  [ -f "$prefix/include/$header" ] || fail "header $header not installed"
done
# Only the top header, the library's own folder and the host's: no header of
# 1.x's flat layout, and nothing private.
stray=$(cd "$prefix/include" && find . -type f ! -path './parameterchecker/*' \
  ! -path './zul5/*' ! -name parameterchecker.h)
[ -z "$stray" ] || fail "headers installed outside parameterchecker/: $stray"
[ ! -e "$prefix/include/parameterchecker/internal" ] || fail "a private header is installed"
[ "$(pkg-config --modversion webapi-ParameterChecker)" = 2.2.0 ] ||
  fail "pkg-config does not give 2.2.0"
# simdjson and RE2 are private to the library: no installed header names them.
if grep -rlE '#[[:space:]]*include[[:space:]]*[<"](simdjson|re2)' "$prefix/include"; then
  fail "the installed headers above include a private dependency"
fi
[ -f "$prefix/share/ParameterChecker/ruleset.schema.json" ] ||
  fail "the rule-set schema is not installed"
# The catalogues a service loads, as the source tree has them.
for language in en de; do
  cmp -s "messages/$language.json" "$prefix/share/ParameterChecker/messages/$language.json" ||
    fail "share/ParameterChecker/messages/$language.json is not installed as messages/$language.json"
done
for name in webapi-ParameterChecker webapi-ZUL5; do
  # Each library has the version of its own pkg-config file.
  version=$(pkg-config --modversion "$name")
  major=${version%%.*}
  lib=$libdir/lib$name.so
  # Each library carries its own version; the request stand-in keeps its own.
  version=$(pkg-config --modversion "$name")
  [ "$(readlink "$lib")" = "lib$name.so.$major" ] || fail "$lib is not a link to .so.$major"
  [ "$(readlink "$lib.$major")" = "lib$name.so.$version" ] || fail "$lib.$major is not a link to .so.$version"
  [ -f "$lib.$version" ] && [ ! -L "$lib.$version" ] || fail "$lib.$version missing"
  soname=$(objdump -p "$lib.$version" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$name.so.$major" ] || fail "$lib.$version has SONAME '$soname'"
  # Relative to the library itself, never the build tree or the prefix.
  runpath=$(objdump -p "$lib.$version" | awk '$1 == "RUNPATH" || $1 == "RPATH" { print $2 }')
  [ "$runpath" = '$ORIGIN' ] || fail "$lib.$version has runpath '$runpath', not \$ORIGIN"
  objdump -p "$lib.$version" | grep -qE 'NEEDED +libc\.so\.' || fail "$lib.$version does not name libc"
done
tests/abi/check-exports.sh tests/abi/exported-symbols.txt \
  "$libdir/libwebapi-ParameterChecker.so" "$libdir/libwebapi-ZUL5.so"

tool=$prefix/bin/paramcheck
manual=$prefix/share/man/man1/paramcheck.1
examples=$prefix/share/ParameterChecker/examples
[ -x "$tool" ] || fail "paramcheck not installed in bin/"
[ -f "$manual" ] || fail "paramcheck.1 not installed in share/man/man1/"
[ -f "$examples/search-orders.rules.json" ] || fail "examples not installed under share/"
if grep -rlIF -e "$work/build" -e "$source_dir" "$prefix"; then
  fail "the installed text files above name the build or source tree"
fi
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "paramcheck.1 renders with warnings: $man_warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manual" | grep -qF -- '--lint' ||
  fail "paramcheck.1 does not describe --lint"

# The handler must run on the installed libraries, not on some other copy,
# with nothing but its own rpath to find them.
run_handler() {
  local handler=$1 name
  for name in webapi-ParameterChecker webapi-ZUL5; do
    ldd "$handler" | grep -qE "lib$name\.so\.[0-9]+ => $libdir/" ||
      fail "$handler does not load lib$name from $libdir"
  done
  "$handler" || fail "$handler failed"
}

# The handler that passes a KEST::APIRequest, and one with a source of its own
# that never names it: linked --as-needed (as this compiler does by default,
# and said again here for one that does not), it has no entry of its own for
# the request library, which the checker's runpath must find.
for consumer in consumer own-source; do
  echo "== $consumer with find_package"
  cmake -S "examples/$consumer" -B "$work/$consumer-cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--as-needed" >/dev/null
  cmake --build "$work/$consumer-cmake" -j "$jobs"
  run_handler "$work/$consumer-cmake/handler"

  echo "== $consumer with pkg-config"
  mkdir "$work/$consumer-pkg-config"
  make -s -C "$work/$consumer-pkg-config" -f "$source_dir/examples/$consumer/Makefile" \
    CXXFLAGS="-O2 -Werror" LDFLAGS="-Wl,--as-needed"
  run_handler "$work/$consumer-pkg-config/handler"
done
for handler in "$work"/own-source-*/handler; do
  if objdump -p "$handler" | grep -qF 'libwebapi-ZUL5'; then
    fail "$handler names libwebapi-ZUL5 itself: it no longer shows the checker finding it"
  fi
done

echo "== the installed orders-service, built against the prefix"
# From the installed copy of the example, as a service's own CI would: its
# rule sets are the installed examples beside it.
cmake -S "$examples/service" -B "$work/service" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/service" -j "$jobs" --target orders-service
service=$work/service/orders-service
ldd "$service" | grep -qE "libwebapi-ParameterChecker\.so\.[0-9]+ => $libdir/" ||
  fail "orders-service does not load the checker from $libdir"
"$service" 0 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on 127\.0\.0\.1:[0-9]*$' "$work/service.out" && break
  sleep 0.05
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.out")
[ -n "$port" ] || { kill "$service_pid"; cat "$work/service.log" >&2; fail "orders-service did not start"; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n' >&3
reply=$(timeout 5 cat <&3 || true)
exec 3<&-
# Its catalogues are the installed ones, beside the examples.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /orders HTTP/1.1\r\nHost: h\r\nAccept-Language: de\r\nConnection: close\r\n\r\n' >&3
german_reply=$(timeout 5 cat <&3 || true)
exec 3<&-
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
[ "${reply%%$'\r'*}" = "HTTP/1.1 200 OK" ] || fail "the installed orders-service answered: ${reply:0:200}"
[ "$status" -eq 0 ] || fail "the installed orders-service exited $status on SIGTERM"
grep -qi '^content-language: de' <<<"$german_reply" ||
  fail "the installed orders-service did not answer in German: ${german_reply:0:300}"

echo "== the installed tool, from a moved copy of the prefix"
# Its runpath is relative, so the whole tree may move.
cp -a "$prefix" "$work/moved"
moved_examples=$work/moved/share/ParameterChecker/examples
"$work/moved/bin/paramcheck" --version
"$work/moved/bin/paramcheck" --lint "$moved_examples"/*.rules.json
"$work/moved/bin/paramcheck" "$moved_examples/search-orders.rules.json" \
  "$moved_examples/search-orders.ok.json"
# The catalogues are found beside the moved bin/ too.
german=$("$work/moved/bin/paramcheck" --format=json --lang de \
  "$moved_examples/search-orders.rules.json" "$moved_examples/search-orders.refused.json" || true)
grep -qF 'ist erforderlich' <<<"$german" ||
  fail "the moved paramcheck --lang de does not answer in German: ${german:0:200}"
ldd "$work/moved/bin/paramcheck" | grep -qF "=> $work/moved/" ||
  fail "the moved paramcheck does not load the moved libraries"

echo "== own-source handler against the build tree (add_subdirectory)"
mkdir "$work/subdir"
cat >"$work/subdir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(BuildTreeHandler LANGUAGES CXX)
add_subdirectory("$source_dir" parameterchecker)
add_executable(handler "$source_dir/examples/own-source/handler.cpp")
target_link_libraries(handler PRIVATE ParameterChecker::ParameterChecker)
EOF
cmake -S "$work/subdir" -B "$work/subdir/build" -DPARAMETERCHECKER_BUILD_TOOLS=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,--as-needed" >/dev/null
cmake --build "$work/subdir/build" -j "$jobs" --target handler
"$work/subdir/build/handler" || fail "the build-tree handler failed"
echo "install: prefix, tool, manual, CMake package, pkg-config and build-tree consumers, and the service example, pass"
