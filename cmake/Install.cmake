# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# What `cmake --install` puts under the prefix (and so what debian/rules
# packages), and the plain .tar.gz of the same files that `cpack` makes.
include(GNUInstallDirs)

# Directories the install creates get the same mode whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zarvok zarvok-info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# `--strip` (and so the .tar.gz) also drops the compiler's .comment and .note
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

# The library: libzarvok.so.1 with its development link, libzarvok.a, the
# public headers, zarvok.pc and the CMake package (find_package(Zarvok)).
install(TARGETS zarvok_shared EXPORT ZarvokTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zarvok_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zarvok/zarvok.h ${PROJECT_SOURCE_DIR}/include/zarvok/zarvok.hpp
              ${PROJECT_BINARY_DIR}/include/zarvok/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarvok)
# zarvok.pc names the prefix it is installed under (`--prefix` included), so
# it is made at install time.
install(CODE "
  set(ZARVOK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(zarvok_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zarvok.pc\")
  message(STATUS \"Installing: \${zarvok_pc}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/zarvok.pc.in\" \"\${zarvok_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zarvok_pc}\")")
include(CMakePackageConfigHelpers)
set(ZARVOK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zarvok)
configure_package_config_file(cmake/ZarvokConfig.cmake.in ${PROJECT_BINARY_DIR}/ZarvokConfig.cmake
                              INSTALL_DESTINATION ${ZARVOK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZarvokConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZarvokConfig.cmake ${PROJECT_BINARY_DIR}/ZarvokConfigVersion.cmake
        DESTINATION ${ZARVOK_CMAKE_DIR})
install(EXPORT ZarvokTargets NAMESPACE Zarvok:: DESTINATION ${ZARVOK_CMAKE_DIR})

# The Python module: plain Python calling libzarvok.so.1 through ctypes, so
# nothing is compiled and one copy serves every Python 3. Its default is
# where Debian's python3 imports its packages' modules from
# (/usr/lib/python3/dist-packages under /usr); under another prefix, name
# that Python's directory or put this one on PYTHONPATH.
set(ZARVOK_PYTHON_DIR "lib/python3/dist-packages"
    CACHE STRING "Where the Python module zarvok goes, relative to the prefix")
install(FILES python/zarvok/__init__.py DESTINATION ${ZARVOK_PYTHON_DIR}/zarvok)

# Man pages and documentation: the version is filled in, then everything is
# compressed with gzip -9n as Debian requires.
set(ZARVOK_GZIPPED)
function(zarvok_gzip in out)
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
                     DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  set(ZARVOK_GZIPPED ${ZARVOK_GZIPPED} ${out} PARENT_SCOPE)
endfunction()

foreach(page zarvok.1 zarvok-info.1 libzarvok.3)
  configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  zarvok_gzip(${PROJECT_BINARY_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page}.gz)
  string(REGEX REPLACE ".*[.]" "man" section ${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
endforeach()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
zarvok_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/CHANGELOG.md.gz)
zarvok_gzip(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/README.md.gz)
# The README's documents for users, beside it as its links name them; those
# for working on the sources (hacking.md, packaging.md) stay in the tree.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc/docs)
set(zarvok_user_docs)
foreach(doc format.md zarvok-info.md)
  zarvok_gzip(${PROJECT_SOURCE_DIR}/docs/${doc} ${PROJECT_BINARY_DIR}/doc/docs/${doc}.gz)
  list(APPEND zarvok_user_docs ${PROJECT_BINARY_DIR}/doc/docs/${doc}.gz)
endforeach()
add_custom_target(zarvok_docs ALL DEPENDS ${ZARVOK_GZIPPED})

install(FILES ${PROJECT_BINARY_DIR}/doc/README.md.gz ${PROJECT_BINARY_DIR}/doc/CHANGELOG.md.gz
              ${PROJECT_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${zarvok_user_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/firmware DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# One completion file, where bash-completion looks for it when a command is
# first completed: its completionsdir, taken relative to its own prefix so
# that it lands under ours (a $HOME/.local install is searched too). The
# second command's name is a link to the same file.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(zarvok_bc_dir bash-completion completionsdir)
  pkg_get_variable(zarvok_bc_prefix bash-completion prefix)
endif()
set(zarvok_bc_under_prefix FALSE)
if(zarvok_bc_dir AND zarvok_bc_prefix)
  cmake_path(IS_PREFIX zarvok_bc_prefix "${zarvok_bc_dir}" NORMALIZE zarvok_bc_under_prefix)
endif()
if(zarvok_bc_under_prefix)
  cmake_path(RELATIVE_PATH zarvok_bc_dir BASE_DIRECTORY "${zarvok_bc_prefix}" OUTPUT_VARIABLE zarvok_bc_default)
else()
  set(zarvok_bc_default "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions")
endif()
set(ZARVOK_BASH_COMPLETION_DIR "${zarvok_bc_default}"
    CACHE STRING "Where the bash completion goes, relative to the prefix (default from bash-completion.pc)")
install(FILES completions/zarvok.bash DESTINATION ${ZARVOK_BASH_COMPLETION_DIR} RENAME zarvok)
install(CODE "
  set(zarvok_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZARVOK_BASH_COMPLETION_DIR}/zarvok-info\")
  message(STATUS \"Installing: \${zarvok_link} -> zarvok\")
  file(REMOVE \"\${zarvok_link}\")
  file(CREATE_LINK zarvok \"\${zarvok_link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zarvok_link}\")")

# `cpack` makes a plain .tar.gz of the install tree; the Debian package comes
# from debian/ (dpkg-buildpackage).
set(CPACK_PACKAGE_NAME zarvok)
set(CPACK_PACKAGE_VENDOR "Zarvok")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack, unpack and inspect firmware update images")
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the pointer to `git archive` for sources.
configure_file(packaging/CPackProject.cmake.in ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)

include(CPack)
