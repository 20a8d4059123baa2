#!/usr/bin/env bash
# Format and static-analysis gates: fails, naming the files, when a C++ file
# is not clang-formatted or clang-tidy has a finding.
#   scripts/lint.sh [BUILD_DIR]   BUILD_DIR holds compile_commands.json
#                                 (default build/clang; configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/clang}

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
unformatted=()
for file in "${sources[@]}"; do
  [ -f "$file" ] || continue
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if ((${#unformatted[@]})); then
  echo "Not clang-formatted (run: clang-format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: ${#sources[@]} files clean"

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPARAMETERCHECKER_WERROR=ON >/dev/null
fi
# The library, the request stand-in and the tool: the code that ships.
mapfile -t shipped < <(git ls-files 'parameterchecker.cpp' 'parameterchecker/*.cpp' 'parameterchecker/internal/*.cpp' 'zul5/*.cpp' 'tools/*.cpp')
if ! printf '%s\n' "${shipped[@]}" |
     xargs -P "${JOBS:-$(nproc)}" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null >"$build/clang-tidy.log"; then
  grep -E 'error:|warning:' "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
  echo "clang-tidy has findings (above)" >&2
  exit 1
fi
echo "clang-tidy: ${#shipped[@]} files clean"
