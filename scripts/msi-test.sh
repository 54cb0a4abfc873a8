#!/usr/bin/env bash
# Installs the Windows installer under wine, in a wine prefix of its own, and
# checks what it did: both programs in Program Files and on the PATH (run by
# a new wine process), the Start-menu entry, the machine's ports file in
# ProgramData (taken by --list-ports), a session of the installed program
# against the installed simulator; then that the removal leaves nothing of it
# behind.
# Prints one "installer: <check>: ok" line per check passed.
# usage: scripts/msi-test.sh [BUILD_DIR]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
version=$(sed -n 's/^project(carousel_service VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
msi=$(realpath "$build/carousel-service-$version-windows-x64.msi")

pass() { echo "installer: $1: ok"; }
fail() { echo "installer: $1: FAILED"; [ $# -lt 2 ] || echo "$2"; exit 1; }
[ -f "$msi" ] || fail "the installer" "no $msi (scripts/build-windows.sh makes it)"

# A prefix, a home and a menu of the test's own: nothing is written into the
# user's folders. winemenubuilder would copy the Start-menu entry to the
# desktop's menus; it stays off.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
sim=""
cleanup() {
  set +e
  [ -z "$sim" ] || kill "$sim" 2>/dev/null
  [ ! -S "$work/tmux" ] || tmux -S "$work/tmux" kill-server 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver --wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wine without address randomisation, as the unit tests run it.
wine() { setarch x86_64 -R wine "$@" </dev/null; }
# run COMMAND...: a Windows command line in a new wine process, as one typed
# in a new console finds it (the PATH as the registry has it now). Its
# output without the console's CR.
run() { wine cmd /c "$@" 2>&1 | tr -d '\r'; }

wineboot --init >/dev/null 2>&1 || fail "wineboot" "cannot make a wine prefix in $WINEPREFIX"
wineserver --wait
wineserver -p  # one server for the whole test
drive=$WINEPREFIX/drive_c
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
path_value() { wine reg query "$environment" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
before=$(path_value)
[ -n "$before" ] || fail "the PATH" "no PATH in $environment"

program_files="$drive/Program Files/carousel-service"
programdata="$drive/ProgramData/carousel-service"
# The Start menu of a per-machine installation: the common one on Windows;
# wine's msi takes the user's.
menus=("$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/carousel-service")
for programs in "$drive"/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs; do
  menus+=("$programs/carousel-service")
done

wine msiexec /i "$(winepath -w "$msi")" /qn >"$work/install.log" 2>&1 || fail "msiexec /i /qn" "$(cat "$work/install.log")"
pass "msiexec /i $(basename "$msi") /qn"

for file in carousel-service.exe carousel-sim.exe README-Windows.txt README.md; do
  [ -f "$program_files/$file" ] || fail "Program Files" "no $program_files/$file: $(ls "$program_files" 2>&1)"
done
cmp -s "$program_files/carousel-service.exe" "$build/carousel-service.exe" &&
  fail "Program Files" "carousel-service.exe is not stripped"
pass "both programs and the texts in C:\\Program Files\\carousel-service"

after=$(path_value)
[ "$after" = "$before;C:\\Program Files\\carousel-service\\" ] ||
  fail "the PATH" "before: $before"$'\n'"after:  $after"
answer=$(run carousel-service --version)
[ "$answer" = "carousel-service $version" ] || fail "the PATH" "carousel-service --version in a new console: $answer"
answer=$(run carousel-sim --version)
[ "$answer" = "carousel-sim $version" ] || fail "the PATH" "carousel-sim --version in a new console: $answer"
pass "the folder at the end of the machine's PATH: carousel-service --version and carousel-sim --version in a new console"

# The Start-menu entry: a console (cmd /k) with the program, which stays open after it.
link=""
for menu in "${menus[@]}"; do
  [ ! -f "$menu/carousel-service.lnk" ] || link="$menu/carousel-service.lnk"
done
[ -n "$link" ] || fail "the Start menu" "no carousel-service.lnk in ${menus[*]}"
words=$(tr -d '\0' <"$link")
for word in 'cmd.exe' '/k "C:\Program Files\carousel-service\carousel-service.exe"'; do
  [[ $words == *"$word"* ]] || fail "the Start menu" "$link does not hold $word"
done
pass "the Start menu's carousel-service opens cmd /k \"C:\\Program Files\\carousel-service\\carousel-service.exe\""

cmp -s "$programdata/ports" "$build/windows/ports.example" ||
  fail "the ports file" "$programdata/ports is not the example: $(ls "$programdata" 2>&1)"
listing=$(run carousel-service --list-ports)
echo "$listing" | grep -qF "  machine's ports file  C:\\ProgramData\\carousel-service\\ports (no mapping)" ||
  fail "the ports file" "$listing"
pass "the machine's ports file C:\\ProgramData\\carousel-service\\ports, taken by --list-ports, maps nothing"

# What a technician trains with: a session of the installed program, in a
# console (tmux), against the installed simulator; both found on the PATH.
wine cmd /c carousel-sim --tcp 0 --trace 'C:\sim-trace.jsonl' >"$work/sim.out" 2>"$work/sim.log" &
sim=$!
waited() {  # waited WHAT COMMAND...: polls the command for up to two minutes
  local what=$1
  shift
  for _ in $(seq 1200); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "$what" "$(cat "$work/sim.log"; [ ! -S "$work/tmux" ] || tmux -S "$work/tmux" capture-pane -p)"
}
waited "the simulator" grep -q '^tcp://' "$work/sim.out"
address=$(grep -m1 '^tcp://' "$work/sim.out")
console() { tmux -S "$work/tmux" "$@"; }
shows() { console capture-pane -p | grep -qF -- "$1"; }
console -f /dev/null new-session -d -x 80 -y 25 \
  "env CAROUSEL_COM1=$address CAROUSEL_LOG_DIR=off setarch x86_64 -R wine cmd /c carousel-service; echo \$? >$work/status; sleep 600"
waited "the session: the safety notice" shows "[Y]es"
console send-keys y
waited "the session: the port prompt" shows "Enter Port Number"
console send-keys 1 Enter
waited "the session: the operator prompt" shows "Enter Operator Name"
console send-keys Otto Enter
waited "the session: the menu" shows "Please select now >"
shows "Serial Number            1234" || fail "the session" "$(console capture-pane -p)"
console send-keys Escape
waited "the session: its end" test -s "$work/status"
[ "$(cat "$work/status")" = 0 ] || fail "the session" "exit status $(cat "$work/status")"
trace=$(tr -d '\r' <"$drive/sim-trace.jsonl")
[[ $(echo "$trace" | grep '"request"' | head -1) == *'"request":"CR"'* ]] || fail "the session" "$trace"
[[ $(echo "$trace" | grep '"request"' | tail -1) == *'"request":"CQ"'* ]] || fail "the session" "$trace"
console kill-server
wine taskkill /f /im carousel-sim.exe >/dev/null 2>&1 || true
wait "$sim" 2>/dev/null || true
sim=""
rm -f "$drive/sim-trace.jsonl"
pass "a session of the installed program (notice, port, operator, menu, Esc) against the installed carousel-sim --tcp 0"

wine msiexec /x "$(winepath -w "$msi")" /qn >"$work/remove.log" 2>&1 || fail "msiexec /x /qn" "$(cat "$work/remove.log")"
pass "msiexec /x $(basename "$msi") /qn"
for gone in "$program_files" "$programdata" "${menus[@]}"; do
  [ ! -e "$gone" ] || fail "the removal" "$gone is still there: $(ls -A "$gone")"
done
# The PATH's entries as before (wine's msi leaves the separator it appended
# with the entry, an empty entry at the end; Windows takes both away).
entries() { tr ';' '\n' | sed '/^$/d'; }
[ "$(path_value | entries)" = "$(echo "$before" | entries)" ] ||
  fail "the removal" "PATH before: $before"$'\n'"PATH after:  $(path_value)"
! wine reg query 'HKLM\Software\carousel-service' >/dev/null 2>&1 ||
  fail "the removal" "HKLM\\Software\\carousel-service is still there"
answer=$(run carousel-service --version)
[[ $answer != "carousel-service $version" ]] || fail "the removal" "carousel-service still runs from the PATH"
pass "nothing left: the folders in Program Files, ProgramData and the Start menu, the PATH entry, the registry key"
