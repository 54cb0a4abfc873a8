#!/usr/bin/env bash
# Builds the program and the simulator, starts carousel-sim on a
# pseudo-terminal and runs carousel-service against it as COM1 (type 1 at the
# port prompt). The simulator stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the program and the simulator need; the tests come with
# scripts/test.sh, which also builds them here when GoogleTest is there.
scripts/setup.sh program
tests=OFF
[ -f /usr/include/gmock/gmock.h ] && tests=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAROUSEL_TESTS=$tests >/dev/null
cmake --build build --target carousel-service carousel-sim
run=$(mktemp -d)
build/carousel-sim --link "$run/com1" --trace "$run/trace.jsonl" >"$run/sim.out" 2>"$run/sim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; echo "simulator log: $run/sim.log  trace: $run/trace.jsonl"' EXIT
for _ in $(seq 200); do [ -e "$run/com1" ] && break; sleep 0.05; done
[ -e "$run/com1" ] || { echo "carousel-sim did not start:"; cat "$run/sim.log"; exit 1; }
CAROUSEL_COM1="$run/com1" build/carousel-service
