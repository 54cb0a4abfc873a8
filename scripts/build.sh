#!/usr/bin/env bash
# Configures and builds into build/ (the program, the simulator and the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAROUSEL_TESTS=ON >/dev/null
cmake --build build
