#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there. The build is clang's, which also
# makes the libFuzzer targets (scripts/fuzz.sh runs them): one build serves
# both, and clang builds it in half the time gcc takes with the sanitizers.
#   scripts/sanitize.sh              both
#   scripts/sanitize.sh build        only the build
#   scripts/sanitize.sh test [-jN]   only the tests (N at once, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
if [ "$what" = all ] || [ "$what" = build ]; then
  # -O1 as the sanitizers advise; NDEBUG stays undefined.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DCAROUSEL_SANITIZE=ON -DCAROUSEL_FUZZ=ON >/dev/null
  cmake --build build-asan
fi
if [ "$what" = all ] || [ "$what" = test ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure "${2:--j2}" --timeout 300)
fi
