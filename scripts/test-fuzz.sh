#!/usr/bin/env bash
# Fuzzes check() for a bounded time (FUZZ_SECONDS, 60 by default) with
# libFuzzer, ASan and UBSan, starting from the seed corpus, and prints how
# many inputs ran and the coverage reached; then lintRuleSet() for
# LINT_FUZZ_SECONDS (20 by default), and the body and query readers for
# READER_FUZZ_SECONDS each (20 by default), and the checks straight from the
# text for FROMTEXT_FUZZ_SECONDS each (20 by default). A crash fails the stage and leaves
# its input under the build directory; copy it to fuzz/crashes/ to keep it as
# a regression input.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_ROOT:-build}/fuzz
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-60}

echo "== fuzzing check() for ${seconds}s (libFuzzer, ASan + UBSan)"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DPARAMETERCHECKER_SANITIZE=address,undefined -DPARAMETERCHECKER_BUILD_FUZZ=ON \
  -DPARAMETERCHECKER_BUILD_TESTS=OFF -DPARAMETERCHECKER_BUILD_TOOLS=OFF \
  -DPARAMETERCHECKER_WERROR=ON
cmake --build "$build" -j "$jobs" --target parameterchecker_fuzz lint_fuzz \
  body_fuzz query_fuzz fromtext_body_fuzz fromtext_query_fuzz

# New inputs go to a scratch corpus, never into the repository's seeds.
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp fuzz/corpus/* "$work/corpus/"
inputs=("$work/corpus")
if [ -d fuzz/crashes ]; then inputs+=(fuzz/crashes); fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
"$build/fuzz/parameterchecker_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict=fuzz/check.dict -artifact_prefix="$work/artifacts/" \
  "${inputs[@]}" >"$work/log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$work/log" || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$work/log" || true
if [ "$status" -eq 0 ]; then
  # Coverage of the checker itself, over the corpus the run ended with.
  "$build/fuzz/parameterchecker_fuzz" -runs=0 -print_coverage=1 "${inputs[@]}" \
      2>&1 | awk '/^(UN)?COVERED_FUNC:/ && /parameterchecker\.cpp:/ {
        split($5, e, "/"); hit += e[1]; all += e[2]
      } END {
        if (all) printf "checker coverage: %d of %d edges (%.1f%%)\n", hit, all, 100 * hit / all
      }'
fi
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "fuzzing failed (exit $status); inputs in $work/artifacts/" >&2
  exit "$status"
fi

# lintRuleSet, briefly: it never throws, its paths lead into the value, and a
# rule set it finds no error in never makes check() throw.
lint_seconds=${LINT_FUZZ_SECONDS:-20}
echo "== fuzzing lintRuleSet() for ${lint_seconds}s"
mkdir -p "$work/lint-corpus"
cp fuzz/corpus/* tools/tests/fixtures/*.json "$work/lint-corpus/"
status=0
"$build/fuzz/lint_fuzz" -max_total_time="$lint_seconds" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict=fuzz/check.dict -artifact_prefix="$work/artifacts/" \
  "$work/lint-corpus" >"$work/lint-log" 2>&1 || status=$?
grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/lint-log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/lint-log"
  echo "lint fuzzing failed (exit $status); inputs in $work/artifacts/" >&2
  exit "$status"
fi

# The body and query readers: no throw, no client text in an error, the
# body's value as JsonCpp reads it, a written query read back.
reader_seconds=${READER_FUZZ_SECONDS:-20}
for reader in body query; do
  echo "== fuzzing ParameterInput's ${reader} reader for ${reader_seconds}s"
  mkdir -p "$work/$reader-corpus"
  cp fuzz/corpus-$reader/* "$work/$reader-corpus/"
  status=0
  "$build/fuzz/${reader}_fuzz" -max_total_time="$reader_seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" \
    "$work/$reader-corpus" >"$work/$reader-log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/$reader-log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$reader-log"
    echo "${reader} fuzzing failed (exit $status); inputs in $work/artifacts/" >&2
    exit "$status"
  fi
done

# The checks straight from the text, one target per entry point: each text
# judged from the text and through the reader and the check must give the
# same verdict, records and lines.
fromtext_seconds=${FROMTEXT_FUZZ_SECONDS:-20}
for entry in body query; do
  echo "== fuzzing check${entry^} from the text for ${fromtext_seconds}s"
  mkdir -p "$work/fromtext-$entry-corpus"
  cp fuzz/corpus/* fuzz/corpus-fromtext/* "$work/fromtext-$entry-corpus/"
  status=0
  "$build/fuzz/fromtext_${entry}_fuzz" -max_total_time="$fromtext_seconds" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=fuzz/check.dict -artifact_prefix="$work/artifacts/" \
    "$work/fromtext-$entry-corpus" >"$work/fromtext-$entry-log" 2>&1 ||
    status=$?
  grep -E '^stat::(number_of_executed_units|new_units_added)' \
    "$work/fromtext-$entry-log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/fromtext-$entry-log"
    echo "check${entry^} fuzzing failed (exit $status); inputs in $work/artifacts/" >&2
    exit "$status"
  fi
done
