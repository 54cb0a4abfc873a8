#!/usr/bin/env bash
# Runs the end-to-end tests N times with one CPU-bound process beside them,
# as on a busy machine, and prints one line: the runs and the failures by
# test name. Usage: scripts/soak-e2e.sh N [BUILD_DIR]   (default build/;
# build-asan/ works too once built).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:?usage: scripts/soak-e2e.sh N [BUILD_DIR]}
dir=${2:-build}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "soak-e2e: N must be a positive number, not \"$runs\"" >&2; exit 2; }
[[ -f $dir/CTestTestfile.cmake ]] || { echo "soak-e2e: no CTest build in $dir (build it first)" >&2; exit 2; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

logs=$(mktemp -d)
burner=
stop_burner() { if [[ -n $burner ]]; then kill "$burner" 2>/dev/null || true; wait "$burner" 2>/dev/null || true; fi; }
trap 'stop_burner; rm -rf "$logs"' EXIT
# The neighbour: one process that wants a whole core for as long as the soak runs.
sh -c 'while :; do :; done' &
burner=$!

for run in $(seq "$runs"); do
  (cd "$dir" && ctest -L e2e -j8 --timeout 300 --output-on-failure) > "$logs/run$run.log" 2>&1 || true
  # CTest lists each failed test as "  123 - Name (Failed)" after the run.
  sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (\(Failed\|Timeout\|Subprocess aborted\|SEGFAULT\|Exception\|Not Run\).*)$/\1/p' \
    "$logs/run$run.log" >> "$logs/failures"
  if ! grep -q 'tests passed' "$logs/run$run.log"; then echo "(run $run did not finish)" >> "$logs/failures"; fi
done
stop_burner

touch "$logs/failures"
count=$(wc -l < "$logs/failures")
if [[ $count -eq 0 ]]; then
  echo "soak-e2e: $runs runs in $dir, 0 failures"
else
  echo "soak-e2e: $runs runs in $dir, $count failures: $(sort "$logs/failures" | uniq -c | sort -rn |
    awk '{ n = $1; $1 = ""; sub(/^ /, ""); printf "%s%s x%d", sep, $0, n; sep = ", " }')"
  exit 1
fi
