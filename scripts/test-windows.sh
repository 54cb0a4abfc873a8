#!/usr/bin/env bash
# Builds the Windows program and runs its tests under wine: the unit tests of
# every subsystem, the end-to-end test with wine's COM1 on carousel-sim's
# pseudo-terminal, and five minutes of the random operator. The simulator
# and the end-to-end drivers come from the Linux build in build/
# (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh -DCAROUSEL_LINUX_BUILD="$PWD/build"
cmake --build build --target carousel-sim wine_e2e_test wine_console_contract_test random_operator >/dev/null

# A wine prefix of the build's own, made once. Console programs need no
# display: wine runs headless.
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
wineserver --wait
(cd build-windows && ctest --output-on-failure -j2 --timeout 600)
# The random operator against the Windows program: 5 minutes, a new seed (printed).
build/tests/random_operator --windows build-windows/carousel-service.exe --minutes 5
