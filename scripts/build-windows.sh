#!/usr/bin/env bash
# Installs what the Windows build needs when it is missing, then cross-compiles
# build-windows/carousel-service.exe and carousel-sim.exe (static: they need no
# DLL beside them), the installer (.msi, made with wixl), the zip, and the
# Windows unit tests. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake "$@" >/dev/null
cmake --build build-windows
(cd build-windows && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^project(carousel_service VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
kit=build-windows/carousel-service-$version-windows-x64
for made in build-windows/carousel-service.exe build-windows/carousel-sim.exe "$kit.msi" "$kit.zip"; do
  [ -f "$made" ] || { echo "build-windows.sh: $made was not made"; exit 1; }
done
echo "built: build-windows/carousel-service.exe, build-windows/carousel-sim.exe, $kit.msi (the installer) and $kit.zip"
