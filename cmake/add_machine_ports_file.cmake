# Run by CPack in the staging folder of the Debian package, before it is
# packed: the machine's ports file, every line a comment, goes to
# /etc/carousel-service/ports. Only the package brings it: `cmake --install`
# never writes /etc, where an administrator's own file may stand.
# CPack stages into DESTDIR, which file(INSTALL) puts before the destination.
if("$ENV{DESTDIR}" STREQUAL "")
  message(FATAL_ERROR "no DESTDIR: the ports file would go to this machine's /etc")
endif()
file(INSTALL "${CPACK_CAROUSEL_SOURCE_DIR}/etc/carousel-service/ports" DESTINATION /etc/carousel-service
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
