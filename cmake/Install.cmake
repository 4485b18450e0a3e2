# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes from the same files.
include(GNUInstallDirs)

install(TARGETS zarvok zarvok-info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man pages name the project version.
foreach(page zarvok.1 zarvok-info.1)
  configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# bash-completion loads a completion by the command's name: one copy each.
foreach(command zarvok zarvok-info)
  install(FILES completions/zarvok.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME ${command})
endforeach()

set(ZARVOK_MAINTAINER "Zarvok maintainers <zarvok@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME zarvok)
set(CPACK_PACKAGE_VENDOR "Zarvok")
set(CPACK_PACKAGE_CONTACT "${ZARVOK_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack, unpack and inspect firmware update images")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZARVOK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above becomes the first line of the package's description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zarvok builds the update images that embedded devices are flashed from
out of a directory of firmware pieces, a package list and the device's
parameter file, and takes them apart again. zarvok-info shows what an
image holds, verifies it, and writes out single items.")
# The library versions the binaries need, as dpkg-shlibdeps finds them; the
# bare names where it is missing.
find_program(ZARVOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZARVOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
