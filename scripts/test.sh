#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# end-to-end tests, the random operator, the Debian package installed and
# removed again, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers for a bounded time, and the Windows
# program's tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
scripts/setup.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j2 --timeout 300) | tee "$logs/tests.log"
# The random operator: 3 minutes with a fixed seed, then 2 with a new one (printed).
build/tests/random_operator --minutes 3 --seed 20261212 | tee "$logs/operator.log"
build/tests/random_operator --minutes 2 | tee -a "$logs/operator.log"
scripts/package-test.sh | tee "$logs/package.log"
scripts/sanitize.sh | tee "$logs/sanitized.log"
scripts/fuzz.sh | tee "$logs/fuzz.log"
scripts/test-windows.sh | tee "$logs/windows.log"
# One closing line over the five runs (a failure has stopped the script before).
total() { grep -h -o 'tests failed out of [0-9]*' "$@" | awk '{ n += $NF } END { print n + 0 }'; }
fuzzers=$(grep -c ': ok (' "$logs/fuzz.log" || true)
packaged=$(grep -c '^package: .*: ok$' "$logs/package.log" || true)
operated=$(cat "$logs/operator.log" "$logs/windows.log" | grep -c '^random operator: passed$' || true)
echo "all: $(( $(total "$logs/tests.log" "$logs/sanitized.log" "$logs/windows.log") + packaged + fuzzers + operated )) passed, 0 failed"
