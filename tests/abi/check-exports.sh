#!/usr/bin/env bash
# Compares the dynamic symbols that shared libraries define with a list kept
# in the repository, so that an accidental export or a lost one fails.
#   check-exports.sh LIST LIBRARY...            compare; print the difference
#   check-exports.sh --update LIST LIBRARY...   rewrite LIST from the libraries
#   check-exports.sh --names SEED LIBRARY       check the checker's names
# LIST holds, per library, a "[SONAME]" line and then one line per symbol: the
# type letter and the demangled name as `nm -DC --defined-only` prints them,
# sorted. Lines starting with '#' are comments.
#
# With --names, LIBRARY (the checker) must export every mangled name SEED
# lists, byte for byte, and nothing outside the seed's classes and
# namespace paramcheck: a member of ParameterChecker (whatever types it
# takes), the seed's source classes' type information, or a name under
# paramcheck::.
set -euo pipefail

if [ "${1:-}" = "--names" ]; then
  seed=$2
  library=$3
  status=0
  mangled=$(nm -D --defined-only "$library" | awk '{ print $3 }')
  while read -r name; do
    if ! grep -qxF -- "$name" <<<"$mangled"; then
      echo "the seed's symbol $name is not exported" >&2
      status=1
    fi
  done < <(grep -v '^#' "$seed")
  outside=$(nm -DC --defined-only "$library" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' |
    grep -vE '^(ParameterChecker::|paramcheck::|(typeinfo|typeinfo name|vtable) for (Argument|JSONArg|APIArg|paramcheck::.*)$)' || true)
  if [ -n "$outside" ]; then
    echo "exported outside the seed's classes and namespace paramcheck:" >&2
    echo "$outside" >&2
    status=1
  fi
  [ "$status" -eq 0 ] && echo "the seed's names are exported as in 1.x; every other name is paramcheck::"
  exit "$status"
fi

update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
list=$1
shift

exports() {
  local library
  for library in "$@"; do
    local soname
    soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
    echo "[${soname:-no SONAME: $(basename "$library")}]"
    nm -DC --defined-only "$library" | sed -E 's/^[0-9a-f]+ //' | LC_ALL=C sort
  done
}

if ((update)); then
  { grep '^#' "$list" || true; exports "$@"; } >"$list.new"
  mv "$list.new" "$list"
  echo "rewrote $list"
  exit 0
fi

if ! diff -u --label expected --label built <(grep -v '^#' "$list") <(exports "$@"); then
  cat >&2 <<MSG

The exported symbols differ from $list ('-' listed, '+' built).
Every line is part of the binary interface hosts link against. If the change
is deliberate, rerun with --update and commit the list with the change; a
removed or changed symbol needs a new SOVERSION.
MSG
  exit 1
fi
echo "exports match $list"
