#!/usr/bin/env bash
# A host built with the old string ABI (-D_GLIBCXX_USE_CXX11_ABI=0) must fail
# to link against the report and the lint, rather than run with strings of the wrong
# layout. Links old_abi_consumer.cpp twice: with the C++11 ABI it must link
# and run (so the command itself is sound), with the old ABI the link must
# fail, and every symbol it misses must be one of the report's or the lint's.
#   old-abi-link.sh CXX SOURCE OUTDIR LIBRARY... -- CXXFLAGS...
set -euo pipefail
cxx=$1 source=$2 out=$3
shift 3
libraries=()
while [ "$1" != "--" ]; do
  libraries+=("$1")
  shift
done
shift
flags=()
for flag in "$@"; do
  if [ -n "$flag" ]; then flags+=("$flag"); fi
done
mkdir -p "$out"
rpath=$(for library in "${libraries[@]}"; do dirname "$library"; done | paste -sd:)

build() {  # ABI OUTPUT LOG
  "$cxx" -std=c++11 -D_GLIBCXX_USE_CXX11_ABI="$1" "${flags[@]}" "$source" \
    "${libraries[@]}" -Wl,-rpath,"$rpath" -o "$2" >"$3" 2>&1
}

if ! build 1 "$out/new-abi" "$out/new-abi.log"; then
  cat "$out/new-abi.log" >&2
  echo "FAILED: the consumer does not link with the C++11 string ABI" >&2
  exit 1
fi
"$out/new-abi" || { echo "FAILED: the C++11-ABI consumer does not run" >&2; exit 1; }

if build 0 "$out/old-abi" "$out/old-abi.log"; then
  echo "FAILED: a consumer built with the old string ABI links" >&2
  exit 1
fi
missing=$(grep -o "undefined reference to \`[^']*'" "$out/old-abi.log" | sort -u || true)
if [ -z "$missing" ]; then
  cat "$out/old-abi.log" >&2
  echo "FAILED: the old-ABI build failed, but not for a missing symbol" >&2
  exit 1
fi
if grep -v -e "CheckReport" -e "lintRuleSet" <<<"$missing" >&2; then
  echo "FAILED: the old-ABI link misses symbols other than the report's and the lint's (above)" >&2
  exit 1
fi
echo "the old string ABI does not link; it misses:"
echo "$missing"
