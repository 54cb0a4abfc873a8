#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under wine: the unit tests
# of every subsystem, the installer installed and removed, the end-to-end
# tests (wine's COM1 on carousel-sim's pseudo-terminal, the network lines,
# carousel-sim.exe's TCP line), and five minutes of the random operator. The
# Linux simulator and the end-to-end drivers come from the Linux build in
# build/ (scripts/build.sh).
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
# One wineserver for all the unit tests: a wine process that starts while
# the server shuts down loses its connection ("wine client error: recvmsg:
# Connection reset by peer") and its test fails without a word.
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
# Wine's own processes start with the first program and, with a server that
# stays, outlive it holding its output open: a test's listing would never
# end. Started here, they hold nothing of a test's.
setarch x86_64 -R wine cmd /c exit >/dev/null 2>&1 </dev/null
(cd build-windows && ctest --output-on-failure -j2 --timeout 600 -LE e2e)
wineserver -k 2>/dev/null || true
wineserver --wait
# The installer, in a wine prefix of its own.
scripts/msi-test.sh build-windows
# The end-to-end tests map COM1 in the prefix's registry and wait for the
# server to write it out: they run with servers of their own.
(cd build-windows && ctest --output-on-failure --timeout 900 -L e2e)
# The random operator against the Windows program: 5 minutes, a new seed (printed).
build/tests/random_operator --windows build-windows/carousel-service.exe --minutes 5
