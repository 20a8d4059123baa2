#!/bin/sh
# Runs the paramcheck named by $PARAMCHECK for help2man, which reads a synopsis
# of several forms as a "Usage:" line then "or:" lines. In --help, the forms
# after the first stand aligned under it and a long form wraps onto indented
# lines: here each form is put on one line, and the later ones marked "or:".
out=$("$PARAMCHECK" "$@") || exit
printf '%s\n' "$out" | awk '
  !usage_done && NR > 1 && /^[ \t]*$/ { print form; usage_done = 1 }
  usage_done { print; next }
  NR == 1 { form = $0; next }
  { line = $0; sub(/^[ \t]+/, "", line) }
  line ~ /^paramcheck / { print form; form = "   or: " line; next }
  { form = form " " line }
  END { if (!usage_done) print form }'
