#!/usr/bin/env bash
# Installs what building and testing need, when it is missing.
#   scripts/setup.sh           everything: the Linux build, its tests, and the
#                              Windows build with its tests under wine
#   scripts/setup.sh windows   only what the Windows build and its tests need
#   scripts/setup.sh linux     only what the Linux build and its tests need
#   scripts/setup.sh program   only what the Linux program and the simulator
#                              need, for trying them (scripts/try.sh)
set -euo pipefail
what=${1:-all}
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
if [ "$what" = program ]; then
  command -v g++ >/dev/null || need+=(g++)
  [ -f /usr/include/term.h ] || need+=(libncurses-dev)
  [ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
fi
if [ "$what" = all ] || [ "$what" = windows ]; then
  # The Windows program: cross-compiled with mingw-w64, GoogleTest from its
  # sources, the tests run under wine.
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  command -v wine >/dev/null || need+=(wine)
  [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
  # The installer: wixl makes the MSI, msitools' msibuild adds its PATH entry.
  command -v wixl >/dev/null || need+=(wixl)
  command -v msibuild >/dev/null || need+=(msitools)
fi
if [ "$what" = all ] || [ "$what" = linux ]; then
  command -v g++ >/dev/null || need+=(g++)
  command -v clang++ >/dev/null || need+=(clang)
  command -v tmux >/dev/null || need+=(tmux)
  [ -x /usr/sbin/ser2net ] || need+=(ser2net)
  command -v python3 >/dev/null || need+=(python3)
  # The manual pages and the Debian package: groff and tbl, man, dpkg-shlibdeps
  # and file (with which CPack finds the programs to look up).
  command -v groff >/dev/null && command -v tbl >/dev/null || need+=(groff-base)
  command -v man >/dev/null || need+=(man-db)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v file >/dev/null || need+=(file)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
  [ -f /usr/include/term.h ] || need+=(libncurses-dev)
  # SHA-256 for the service log's chain: OpenSSL's libcrypto.
  [ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
  # The HTML pages in a real browser, headless, and the pictures it takes read with libpng.
  command -v chromium >/dev/null || need+=(chromium)
  [ -f /usr/include/png.h ] || need+=(libpng-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
