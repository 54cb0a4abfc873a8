#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# end-to-end tests, the random operator, the Debian package installed and
# removed again, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers for a bounded time, and the Windows
# program's tests under wine. Ends with a table of its stages and their
# seconds.
#
# The builds take the CPU and run one after the other, niced; the tests that
# mostly wait on the simulator's timing (the end-to-end tests, the random
# operator, wine) run beside them as soon as their build is there.
#
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh --quick   a developer's loop: builds build/ incrementally
#                             and runs the unit and end-to-end tests of the
#                             binaries that the change rebuilt (all of them
#                             the first time), plus the programs' own checks
set -euo pipefail
cd "$(dirname "$0")/.."

# Several end-to-end tests at once: each waits on its own simulator, terminal
# and files, and they hold beside each other (scripts/soak-e2e.sh).
jobs=8

if [ "${1:-}" = --quick ]; then
  scripts/setup.sh linux
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build
  stamp=build/.quick-passed
  # The binaries that this build made anew since the last quick run passed;
  # a new program or simulator brings every end-to-end test.
  labels=(programs)
  changed_program=0
  for program in build/carousel-service build/carousel-sim; do
    [ -f "$stamp" ] && [ ! "$program" -nt "$stamp" ] || changed_program=1
  done
  [ $changed_program -eq 0 ] || labels+=(e2e)
  while read -r label; do
    binary=$(find build -name "$label" -type f -perm -u+x -print -quit)
    [ -n "$binary" ] || continue
    [ -f "$stamp" ] && [ ! "$binary" -nt "$stamp" ] || labels+=("$label")
  done < <(cd build && ctest --print-labels | sed -n 's/^  //p' | grep -v -x -e e2e -e programs)
  echo "quick: tests labelled ${labels[*]}"
  (cd build && ctest --output-on-failure -j$jobs --timeout 300 -L "^($(IFS='|'; echo "${labels[*]}"))\$")
  touch "$stamp"
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: scripts/test.sh [--quick]" >&2; exit 2; }

source scripts/stages.sh

stage setup scripts/setup.sh
# Every benchmark builds (none runs here), so that a broken one fails.
stage build bash -c 'nice scripts/build.sh && nice cmake --build build --target benchmarks'
stage_beside tests "cd build && ctest --output-on-failure -j$jobs --timeout 300"
# The random operator: 3 minutes with a fixed seed, then 2 with a new one (printed).
stage_beside operator 'build/tests/random_operator --minutes 3 --seed 20261212 &&
                       build/tests/random_operator --minutes 2'
# The Windows program first, so that its 5 minutes of the random operator
# under wine run beside the other builds.
stage windows-build bash -c 'nice scripts/build-windows.sh -DCAROUSEL_LINUX_BUILD="$PWD/build" &&
                             nice cmake --build build-windows --target benchmarks'
stage_beside windows-tests scripts/test-windows.sh
stage package scripts/package-test.sh
stage sanitized-build nice scripts/sanitize.sh build
stage_beside sanitized-tests "scripts/sanitize.sh test -j$jobs"
stage fuzz nice scripts/fuzz.sh
stage_wait

# One closing line over every stage that counts what passed (a failure has
# stopped the script before).
total() { grep -h -o 'tests failed out of [0-9]*' "$@" | awk '{ n += $NF } END { print n + 0 }'; }
fuzzers=$(grep -c ': ok (' "$(stage_log fuzz)" || true)
packaged=$(grep -c '^package: .*: ok$' "$(stage_log package)" || true)
operated=$(cat "$(stage_log operator)" "$(stage_log windows-tests)" | grep -c '^random operator: passed$' || true)
echo "all: $(( $(total "$(stage_log tests)" "$(stage_log sanitized-tests)" "$(stage_log windows-tests)") + packaged + fuzzers + operated )) passed, 0 failed"
