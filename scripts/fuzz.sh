#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (FUZZ_SECONDS, default 20)
# over a copy of its seed corpus. The targets come from the sanitizer build
# (build-asan/, scripts/sanitize.sh), made first when it is not up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
targets=$(cd fuzz && ls ./*_fuzz.cc | sed -e 's|^\./||' -e 's|_fuzz\.cc$||')
if grep -q "^CAROUSEL_FUZZ:BOOL=ON" build-asan/CMakeCache.txt 2>/dev/null; then
  # Only the fuzzers, and no new configuration: the sanitizer tests may be
  # running in the same build, and CTest reads files a configuration rewrites.
  cmake --build build-asan --target $(printf 'fuzz_%s ' $targets)
else
  scripts/sanitize.sh build
fi
failed=0
for t in $targets; do
  fuzzer=build-asan/fuzz/fuzz_$t
  [ -x "$fuzzer" ] || { echo "fuzz_$t: not built"; failed=1; continue; }
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$t" ] && cp -r "fuzz/corpus/$t/." "$work/"
  if "$fuzzer" "$work" -max_total_time="$seconds" -print_final_stats=1 >"build-asan/fuzz_$t.run" 2>&1; then
    echo "fuzz_$t: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-asan/fuzz_$t.run" | grep -o '[0-9]*$') runs in ${seconds}s)"
  else
    echo "fuzz_$t: FAILED"; tail -40 "build-asan/fuzz_$t.run"; failed=1
  fi
  rm -rf "$work"
done
exit $failed
