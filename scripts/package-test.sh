#!/usr/bin/env bash
# Makes the Debian package in build/ and checks it on this machine: its name,
# contents and control fields, an install with apt-get, the installed program
# and manual page, and the removal. Whatever happens, the machine is left as
# it was: the package, and anything apt-get pulled in for it, is purged again.
# Prints one "package: <check>: ok" line per check passed; needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "package: needs root or sudo to install the package"; exit 1; }
  SUDO=sudo
fi
apt() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
pass() { echo "package: $1: ok"; }
fail() { echo "package: $1: FAILED"; [ $# -lt 2 ] || echo "$2"; exit 1; }

name=carousel-service
version=$(sed -n 's/^project(carousel_service VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${name}_${version}_$(dpkg --print-architecture).deb
# present PACKAGE: dpkg holds it, installed or as left-over configuration.
present() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) && [ -n "$status" ] &&
    [ "$status" != not-installed ]
}

# Nothing is installed or removed unless the package is new to this machine.
if present "$name"; then
  fail "machine" "$name is already installed here; remove it (apt-get purge $name) before the test"
fi
# The package's configuration file would meet a file of the administrator's.
if [ -e /etc/carousel-service ]; then
  fail "machine" "/etc/carousel-service is there already; the test would install the package's ports file over it"
fi
work=$(mktemp -d)
cleanup() {
  set +e
  if present "$name"; then apt purge "$name" >/dev/null; fi
  # Only what apt-get was going to install for the package, not what other
  # programs may have installed meanwhile.
  for p in $(cat "$work/pulled-in" 2>/dev/null); do
    if present "$p"; then apt purge "$p" >/dev/null; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -f "build/$deb"
(cd build && cpack -G DEB) >"$work/cpack.log" 2>&1 || fail "cpack" "$(cat "$work/cpack.log")"
[ -f "build/$deb" ] || fail "cpack" "no build/$deb: $(ls build/*.deb 2>/dev/null)"
pass "cpack makes $deb"

files=$(dpkg-deb -c "build/$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
expected=$(printf '%s\n' ./usr/bin/carousel-service ./usr/bin/carousel-sim \
  ./usr/share/doc/carousel-service/README.md ./usr/share/doc/carousel-service/ports.example \
  ./etc/carousel-service/ports \
  ./usr/share/man/man1/carousel-service.1 ./usr/share/man/man1/carousel-sim.1 \
  ./usr/share/bash-completion/completions/carousel-service ./usr/share/bash-completion/completions/carousel-sim |
  sort)
[ "$files" = "$expected" ] || fail "contents" "$(diff <(echo "$expected") <(echo "$files"))"
pass "holds the two programs, their manual pages and bash completion, the README and the machine's ports file, nothing else"

conffiles=$(dpkg-deb --ctrl-tarfile "build/$deb" | tar -xO ./conffiles 2>/dev/null || true)
[ "$conffiles" = /etc/carousel-service/ports ] || fail "conffiles" "conffiles: $conffiles"
pass "the machine's ports file is a configuration file of the package"

depends=$(dpkg-deb -f "build/$deb" Depends)
echo "$depends" | grep -q 'libc6 (>=' || fail "control" "Depends: $depends"
# The service log's SHA-256 comes from libcrypto.
echo "$depends" | grep -q 'libssl3' || fail "control" "Depends: $depends (no libssl3)"
[ -n "$(dpkg-deb -f "build/$deb" Maintainer)" ] || fail "control" "no Maintainer"
[ -n "$(dpkg-deb -f "build/$deb" Description)" ] || fail "control" "no Description"
pass "dependencies from dpkg-shlibdeps ($depends), maintainer and description"

# apt-get reads the file as its unprivileged user: give it a readable copy.
chmod 755 "$work"
cp "build/$deb" "$work/"
chmod 644 "$work/$deb"
$SUDO apt-get install -s "$work/$deb" 2>/dev/null | awk '$1 == "Inst" && $2 != "'"$name"'" { print $2 }' >"$work/pulled-in"
apt install "$work/$deb" >"$work/install.log" 2>&1 || fail "apt-get install" "$(cat "$work/install.log")"
pass "apt-get install ./$deb"

# Only the package's own files: a copy installed from the source tree under
# /usr/local must not answer for it.
answer=$(env PATH=/usr/bin:/bin carousel-service --version) || fail "--version"
[ "$answer" = "carousel-service $version" ] || fail "--version" "carousel-service --version: $answer"
pass "carousel-service --version"

# The shipped ports file maps nothing, and is taken: a malformed one would end
# the listing with status 2.
listing=$(env PATH=/usr/bin:/bin HOME=/nonexistent XDG_CONFIG_HOME= carousel-service --list-ports) ||
  fail "--list-ports" "carousel-service --list-ports with the shipped /etc/carousel-service/ports failed"
echo "$listing" | grep -q '^  machine.s ports file  /etc/carousel-service/ports (no mapping)$' ||
  fail "--list-ports" "$listing"
pass "carousel-service --list-ports takes the shipped ports file, which maps nothing"

page=$(env MANPATH=/usr/share/man man -w carousel-service) || fail "man -w"
[ "$page" = /usr/share/man/man1/carousel-service.1 ] || fail "man -w" "man -w carousel-service: $page"
env MANPATH=/usr/share/man MANWIDTH=80 man carousel-sim 2>&1 | grep -q -- '--silent-after' ||
  fail "man" "man carousel-sim does not show its options"
pass "man -w carousel-service"

# The completion as bash-completion loads it on first use: from the file
# named after the command, completing from the installed program's --help.
for program in carousel-service carousel-sim; do
  completed=$(env PATH=/usr/bin:/bin bash --norc --noprofile -c '
    source "/usr/share/bash-completion/completions/$1"
    COMP_WORDS=("$1" --vers) COMP_CWORD=1
    $(complete -p "$1" | sed -n "s/^complete -F \([^ ]*\) .*/\1/p") "$1" --vers "$1"
    echo "${COMPREPLY[*]}"' completion "$program") || fail "bash completion" "$program: $completed"
  [ "$completed" = --version ] || fail "bash completion" "$program --vers<Tab> gives \"$completed\""
done
pass "bash completion of both programs from /usr/share/bash-completion/completions"

apt purge "$name" >"$work/purge.log" 2>&1 || fail "apt-get purge" "$(cat "$work/purge.log")"
! present "$name" || fail "apt-get purge" "$name is still known to dpkg"
for f in $expected; do
  [ ! -e "${f#.}" ] || fail "apt-get purge" "${f#.} is still there"
done
[ ! -e /etc/carousel-service ] || fail "apt-get purge" "/etc/carousel-service is still there"
pass "apt-get purge removes it"
