#!/usr/bin/env bash
# Points wine's COM port N at a Linux device (for example carousel-sim's
# link), so that carousel-service.exe under wine reaches it as port N.
#   scripts/wine-com.sh N DEVICE      map COMN to DEVICE
#   scripts/wine-com.sh N --remove    remove the mapping again
# Wine remakes $WINEPREFIX/dosdevices/comN from its port table
# (HKLM\Software\Wine\Ports) each time the prefix starts, so the device goes
# into both. WINEPREFIX is wine's own default (~/.wine) unless set.
set -euo pipefail
usage() { echo "usage: $0 N DEVICE | $0 N --remove   (N from 1 to 9)" >&2; exit 2; }
[ $# -eq 2 ] || usage
n=$1
device=$2
[[ $n =~ ^[1-9]$ ]] || usage
prefix=${WINEPREFIX:-$HOME/.wine}
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
[ -f "$prefix/system.reg" ] || wineboot --init >/dev/null 2>&1
link="$prefix/dosdevices/com$n"
if [ "$device" = --remove ]; then
  wine reg delete 'HKLM\Software\Wine\Ports' /v "COM$n" /f >/dev/null 2>&1 || true
  wineserver --wait
  rm -f "$link"
  echo "COM$n: no longer mapped in $prefix"
  exit 0
fi
[ -e "$device" ] || { echo "$0: $device does not exist" >&2; exit 1; }
wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$device" /f >/dev/null
wineserver --wait
ln -sfn "$device" "$link"
echo "COM$n: $device (in $prefix)"
