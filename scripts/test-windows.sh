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
cmake --build build --target carousel-sim wine_e2e_test wine_console_contract_test random_operator wine_com_relay >/dev/null

# A wine prefix of the build's own, made once. Console programs need no
# display: wine runs headless.
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
wineserver --wait
# The line table's COM port (serial_tests, LineBehaviour/ComPort): wine's
# COM9 on a pseudo-terminal whose master the relay joins to a loopback TCP
# port, a fresh one for each test. Mapped for the unit tests only, so that
# the end-to-end tests find the prefix as they left it.
relay_dir=build-windows/com-relay
mkdir -p "$relay_dir"
exec 3< <(exec build/tests/wine_com_relay "$PWD/$relay_dir/line" 2>"$relay_dir/relay.log")
relay_pid=$!
trap 'kill "$relay_pid" 2>/dev/null || true' EXIT
read -r relay_port <&3 || { echo "test-windows.sh: the COM port's relay did not start" >&2; cat "$relay_dir/relay.log" >&2; exit 1; }
scripts/wine-com.sh 9 "$PWD/$relay_dir/line" >/dev/null
export CAROUSEL_LINE_TABLE_COM='\\.\COM9' CAROUSEL_LINE_TABLE_RELAY=$relay_port
# One wineserver for all the unit tests: a wine process that starts while
# the server shuts down loses its connection ("wine client error: recvmsg:
# Connection reset by peer") and its test fails without a word.
trap 'wineserver -k 2>/dev/null || true; kill "$relay_pid" 2>/dev/null || true' EXIT
wineserver -p
# Wine's own processes start with the first program and, with a server that
# stays, outlive it holding its output open: a test's listing would never
# end. Started here, they hold nothing of a test's.
setarch x86_64 -R wine cmd /c exit >/dev/null 2>&1 </dev/null
(cd build-windows && ctest --output-on-failure -j2 --timeout 600 -LE e2e)
wineserver -k 2>/dev/null || true
wineserver --wait
scripts/wine-com.sh 9 --remove >/dev/null
kill "$relay_pid"
exec 3<&-
trap - EXIT
unset CAROUSEL_LINE_TABLE_COM CAROUSEL_LINE_TABLE_RELAY
# The installer, in a wine prefix of its own.
scripts/msi-test.sh build-windows
# The end-to-end tests map COM1 in the prefix's registry and wait for the
# server to write it out: they run with servers of their own.
(cd build-windows && ctest --output-on-failure --timeout 900 -L e2e)
# The random operator against the Windows program: 5 minutes, a new seed (printed).
build/tests/random_operator --windows build-windows/carousel-service.exe --minutes 5
