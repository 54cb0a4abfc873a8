#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 20) over a copy of its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCAROUSEL_SANITIZE=ON -DCAROUSEL_FUZZ=ON -DCAROUSEL_TESTS=OFF >/dev/null
targets=$(cd fuzz && ls ./*_fuzz.cc | sed -e 's|^\./||' -e 's|_fuzz\.cc$||')
built=()
for t in $targets; do
  if cmake --build build-fuzz --target "fuzz_$t" >build-fuzz/fuzz_$t.log 2>&1; then built+=("$t");
  else echo "fuzz_$t: build failed"; cat build-fuzz/fuzz_$t.log; exit 1; fi
done
failed=0
for t in "${built[@]}"; do
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$t" ] && cp -r "fuzz/corpus/$t/." "$work/"
  if build-fuzz/fuzz/fuzz_$t "$work" -max_total_time="$seconds" -print_final_stats=1 >"build-fuzz/fuzz_$t.run" 2>&1; then
    echo "fuzz_$t: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/fuzz_$t.run" | grep -o '[0-9]*$') runs in ${seconds}s)"
  else
    echo "fuzz_$t: FAILED"; tail -40 "build-fuzz/fuzz_$t.run"; failed=1
  fi
  rm -rf "$work"
done
exit $failed
