# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes from the same files.
include(GNUInstallDirs)

set(ZARVOK_MAINTAINER "Zarvok maintainers <zarvok@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(ZARVOK_HOMEPAGE "https://zarvok.example.org/"
    CACHE STRING "Homepage named in the Debian package and its copyright file")
set(ZARVOK_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package version")
set(ZARVOK_DEB_VERSION ${PROJECT_VERSION}-${ZARVOK_DEBIAN_REVISION})

# Every time stamp that ends up in the package comes from SOURCE_DATE_EPOCH:
# the environment's when set, else the last commit's date, else (an exported
# tree such as a `git archive` tarball, whose files carry the commit's time)
# the time stamp of CHANGELOG.md. Two builds of one commit then give the same
# package bytes.
set(ZARVOK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(ZARVOK_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_EXECUTABLE)
    # Only the project's own repository counts, not one it happens to sit in.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE zarvok_git_top
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE zarvok_git_status)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" zarvok_source_real)
    if(zarvok_git_status EQUAL 0 AND EXISTS "${zarvok_git_top}")
      file(REAL_PATH "${zarvok_git_top}" zarvok_git_top)
    endif()
    if(zarvok_git_status EQUAL 0 AND zarvok_git_top STREQUAL zarvok_source_real)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE ZARVOK_SOURCE_DATE_EPOCH
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      # A new commit or checkout moves HEAD's log: configure again then.
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE zarvok_git_dir
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${zarvok_git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zarvok_git_dir}/logs/HEAD")
      endif()
    endif()
  endif()
  if(NOT ZARVOK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CHANGELOG.md" ZARVOK_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT ZARVOK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '${ZARVOK_SOURCE_DATE_EPOCH}'")
endif()
# string(TIMESTAMP) reads it from the environment; a project that includes this
# one keeps its own environment.
set(zarvok_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${ZARVOK_SOURCE_DATE_EPOCH}")
string(TIMESTAMP ZARVOK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(zarvok_saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${zarvok_saved_epoch}")
endif()

# Directories the install creates get the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zarvok zarvok-info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# `--strip` (and so the package) also drops the compiler's .comment and .note
# sections, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(zarvok_bin zarvok zarvok-info)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${zarvok_bin}\"
                      RESULT_VARIABLE zarvok_strip_status)
      if(NOT zarvok_strip_status EQUAL 0)
        message(FATAL_ERROR \"cannot strip \${zarvok_bin}\")
      endif()
    endforeach()
  endif()")

# Man pages and documentation: the version is filled in, then everything is
# compressed with gzip -9n as Debian requires.
set(ZARVOK_GZIPPED)
function(zarvok_gzip in out)
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
                     DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  set(ZARVOK_GZIPPED ${ZARVOK_GZIPPED} ${out} PARENT_SCOPE)
endfunction()

foreach(page zarvok.1 zarvok-info.1)
  configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  zarvok_gzip(${PROJECT_BINARY_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog.Debian @ONLY)
zarvok_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/changelog.gz)
zarvok_gzip(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/README.md.gz)
zarvok_gzip(${PROJECT_BINARY_DIR}/doc/changelog.Debian ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz)
add_custom_target(zarvok_docs ALL DEPENDS ${ZARVOK_GZIPPED})

install(FILES ${PROJECT_BINARY_DIR}/doc/README.md.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz
              ${PROJECT_BINARY_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/firmware DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# bash-completion loads a completion by the command's name: one copy each.
foreach(command zarvok zarvok-info)
  install(FILES completions/zarvok.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME ${command})
endforeach()

set(CPACK_PACKAGE_NAME zarvok)
set(CPACK_PACKAGE_VENDOR "Zarvok")
set(CPACK_PACKAGE_CONTACT "${ZARVOK_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack, unpack and inspect firmware update images")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZARVOK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZARVOK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZARVOK_HOMEPAGE}")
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libnettle8")
endif()

# Read by cpack itself: the time stamp for the archives, the files only the
# Debian package carries, and the pointer to `git archive` for sources.
configure_file(packaging/CPackProject.cmake.in ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
configure_file(packaging/CPackDebianFiles.cmake.in ${PROJECT_BINARY_DIR}/CPackDebianFiles.cmake @ONLY)
configure_file(packaging/CPackNormalizeDeb.cmake.in ${PROJECT_BINARY_DIR}/CPackNormalizeDeb.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)

include(CPack)
