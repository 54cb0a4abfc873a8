#!/usr/bin/env bash
# The random operator for as long as asked: random keys against carousel-sim
# with faults on the line (errors, garbled and late replies, short
# silences), the safety invariants checked as it runs, and its figures at
# the end (docs/reliability.md shows them). Installs what is
# missing and builds what it needs first.
#   scripts/soak.sh [MINUTES] [SEED]     default 60 minutes and a new seed (printed)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
seed=${2:-}
[[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "soak: MINUTES must be a number, not \"$minutes\"" >&2; exit 2; }
[[ -z $seed || $seed =~ ^[0-9]+$ ]] || { echo "soak: SEED must be a whole number, not \"$seed\"" >&2; exit 2; }
scripts/setup.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target carousel-service carousel-sim random_operator >/dev/null
exec build/tests/random_operator --minutes "$minutes" ${seed:+--seed "$seed"}
