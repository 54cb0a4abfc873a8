# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads),
# the tests running under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# One .exe that needs no DLL beside it: the C++ and threads runtimes linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run under wine, in a prefix of the build's own, without a display
# (console programs need none) and without wine's own diagnostics. Address
# randomisation is off for wine: now and then a random layout takes the place
# wine's loader needs ("failed to map the shared user data"), and the program
# ends before its first line.
set(CMAKE_CROSSCOMPILING_EMULATOR
    setarch x86_64 -R env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix wine)
