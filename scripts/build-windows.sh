#!/usr/bin/env bash
# Installs what the Windows build needs when it is missing, then cross-compiles
# build-windows/carousel-service.exe (static: it needs no DLL beside it), its
# zip with the README, and the Windows unit tests. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake "$@" >/dev/null
cmake --build build-windows
(cd build-windows && cpack -G ZIP >/dev/null)
echo "built: build-windows/carousel-service.exe and build-windows/carousel-service-*-windows-x64.zip"
