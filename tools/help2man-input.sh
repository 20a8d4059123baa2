#!/bin/sh
# Runs the paramcheck named by $PARAMCHECK for help2man, which reads a synopsis
# of several forms as "Usage:" then "or:" lines: the usage lines after the
# first, aligned under it in --help, are marked so here.
out=$("$PARAMCHECK" "$@") || exit
printf '%s\n' "$out" | sed '1,/^$/ s/^       paramcheck /   or: paramcheck /'
