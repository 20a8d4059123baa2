#!/usr/bin/env bash
# Replays a transcript of paramcheck sessions and fails, showing the
# difference, when the tool's output differs from it.
#
#   run-case.sh PARAMCHECK VERSION CASE
#
# CASE is a transcript: a line "$ COMMAND" runs COMMAND with bash (paramcheck
# on the PATH, stdin from /dev/null unless redirected), and is followed by the
# expected standard output, then the expected standard error with each line
# prefixed "! ", then "[exit STATUS]". Lines outside those blocks ("#"
# comments, blank lines) are kept as they are. The checker's source line
# numbers change with every edit of the library, so they read as
# "parameterchecker.cpp:N"; the version line reads "paramcheck VERSION".
#
# PARAMCHECK_UPDATE=1 rewrites CASE with what the tool printed instead.
set -euo pipefail
bin=$(realpath "$1")
version=$2
case_file=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$bin" "$work/paramcheck"
export PATH="$work:$PATH"

normalise() {
  sed -e 's/parameterchecker\.cpp:[0-9][0-9]*/parameterchecker.cpp:N/g' \
      -e "s/^paramcheck ${version//./\\.} (JsonCpp [0-9.]*)\$/paramcheck VERSION (JsonCpp VERSION)/"
}

in_block=0
while IFS= read -r line || [ -n "$line" ]; do
  if ((in_block)); then
    [[ $line =~ ^\[exit\ [0-9]+\]$ ]] && in_block=0
    continue
  fi
  printf '%s\n' "$line"
  if [[ $line == '$ '* ]]; then
    in_block=1
    status=0
    bash -c "${line#\$ }" </dev/null >"$work/out" 2>"$work/err" || status=$?
    normalise <"$work/out"
    normalise <"$work/err" | sed 's/^/! /'
    printf '[exit %d]\n' "$status"
  fi
done <"$case_file" >"$work/actual"

if [ "${PARAMCHECK_UPDATE:-}" = 1 ]; then
  cp "$work/actual" "$case_file"
  exit 0
fi
diff -u --label expected --label actual "$case_file" "$work/actual"
