#!/usr/bin/env bash
# Builds the program, the simulator and the benchmarks (in build/, or in
# $BUILD_DIR with $BUILD_TYPE) and runs the benchmarks against carousel-sim:
# link transaction times, then the session's start-up, CPU share and memory.
# Extra arguments go to bench_link (e.g. --count 500 --scan-ms 0).
# Figures only: nothing here passes or fails on a number.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCAROUSEL_TESTS=ON >/dev/null
cmake --build "$build" --target carousel-sim carousel-service bench_link bench_session bench_service_record
echo
"$build"/bench_link "$@"
echo
"$build"/bench_session
echo
"$build"/bench_service_record
