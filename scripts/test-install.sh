#!/usr/bin/env bash
# Installs a fresh build into a temporary prefix, checks the installed tree
# (headers, library links and SONAMEs, exported symbols, no path back into the
# build), then builds the example handler against it with find_package and
# with pkg-config and runs both.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "test-install: $*" >&2
  exit 1
}

echo "== install a fresh build into a temporary prefix"
# Configured for the default prefix and installed elsewhere: every installed
# file must name the prefix it is really installed under.
cmake -S . -B "$work/build" -DPARAMETERCHECKER_WERROR=ON \
  -DPARAMETERCHECKER_BUILD_TESTS=OFF -DPARAMETERCHECKER_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null

pcdir=$(dirname "$(find "$prefix" -name webapi-ParameterChecker.pc)")
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir webapi-ParameterChecker)
version=$(pkg-config --modversion webapi-ParameterChecker)
major=${version%%.*}

for header in parameterchecker.h zul5/apirequest.h; do
  [ -f "$prefix/include/$header" ] || fail "header $header not installed"
done
for name in webapi-ParameterChecker webapi-ZUL5; do
  lib=$libdir/lib$name.so
  # Each library carries its own version; the request stand-in keeps its own.
  version=$(pkg-config --modversion "$name")
  [ "$(readlink "$lib")" = "lib$name.so.$major" ] || fail "$lib is not a link to .so.$major"
  [ "$(readlink "$lib.$major")" = "lib$name.so.$version" ] || fail "$lib.$major is not a link to .so.$version"
  [ -f "$lib.$version" ] && [ ! -L "$lib.$version" ] || fail "$lib.$version missing"
  soname=$(objdump -p "$lib.$version" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$name.so.$major" ] || fail "$lib.$version has SONAME '$soname'"
done
tests/abi/check-exports.sh tests/abi/exported-symbols.txt \
  "$libdir/libwebapi-ParameterChecker.so" "$libdir/libwebapi-ZUL5.so"
if grep -rlF -e "$work/build" -e "$source_dir" "$prefix"/include "$pcdir" \
     "$libdir/cmake"; then
  fail "the installed files above name the build or source tree"
fi

# The handler must run on the installed libraries, not on some other copy.
run_handler() {
  local handler=$1 name
  for name in webapi-ParameterChecker webapi-ZUL5; do
    ldd "$handler" | grep -qF "lib$name.so.$major => $libdir/" ||
      fail "$handler does not load lib$name from $libdir"
  done
  "$handler" || fail "$handler failed"
}

echo "== consumer with find_package"
cmake -S examples/consumer -B "$work/consumer-cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/consumer-cmake" -j "$jobs" >/dev/null
run_handler "$work/consumer-cmake/handler"

echo "== consumer with pkg-config"
mkdir "$work/consumer-pkg-config"
make -s -C "$work/consumer-pkg-config" -f "$source_dir/examples/consumer/Makefile" \
  CXXFLAGS="-O2 -Werror"
run_handler "$work/consumer-pkg-config/handler"
echo "install: prefix, CMake package and pkg-config consumers pass"
