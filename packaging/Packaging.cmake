# What an installed procbench needs beside the program, and the Debian package built from it:
#   make package  ->  procbench_<version>_<arch>.deb
# The same rules serve `make install` (prefix /usr/local) and the package (prefix /usr).
include(GNUInstallDirs)

set(PROCBENCH_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PROCBENCH_PACKAGE_STAGE ${PROJECT_BINARY_DIR}/packaging)
# The AppStream component id. The project has no domain of its own to build a reverse-DNS id from;
# set one here once it has.
set(PROCBENCH_APPSTREAM_ID procbench CACHE STRING "AppStream component id")
# Packages the program needs that no binary of it links, so that dpkg-shlibdeps cannot find them
# (plugins Qt loads at run time).
set(PROCBENCH_DEB_EXTRA_DEPENDS qt6-wayland)
set(PROCBENCH_DEB_MAINTAINER "procbench maintainers <maintainers@procbench.invalid>"
    CACHE STRING "Maintainer field of the .deb")

configure_file(${PROCBENCH_PACKAGING_DIR}/procbench.metainfo.xml.in
               ${PROCBENCH_PACKAGE_STAGE}/${PROCBENCH_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${PROCBENCH_PACKAGING_DIR}/procbench.1.in ${PROCBENCH_PACKAGE_STAGE}/procbench.1 @ONLY)

# Compressed as Debian wants them: best compression, no name or time stamp inside.
set(gzipped)
foreach(file procbench.1 changelog)
  if(file STREQUAL "changelog")
    set(from ${PROCBENCH_PACKAGING_DIR}/changelog)
  else()
    set(from ${PROCBENCH_PACKAGE_STAGE}/${file})
  endif()
  add_custom_command(
    OUTPUT ${PROCBENCH_PACKAGE_STAGE}/${file}.gz
    COMMAND gzip -9nc ${from} > ${PROCBENCH_PACKAGE_STAGE}/${file}.gz
    DEPENDS ${from}
    VERBATIM)
  list(APPEND gzipped ${PROCBENCH_PACKAGE_STAGE}/${file}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${gzipped})

# The installed program uses the system's Qt and libraries only: no search path of its own (Qt's
# project set-up would give it $ORIGIN and $ORIGIN/../lib).
set_target_properties(procbench PROPERTIES INSTALL_RPATH "")

# The menu entry names its working directory, the folder of the test picture, by its full path; that
# path is only known when installing (/usr/local/share/... for make install, /usr/share/... in the
# package), so the entry is written then.
set(PROCBENCH_DATA_SUBDIR ${CMAKE_INSTALL_DATADIR}/procbench)
install(CODE "
  set(PROCBENCH_DATA_DIR \"\${CMAKE_INSTALL_PREFIX}/${PROCBENCH_DATA_SUBDIR}\")
  configure_file(\"${PROCBENCH_PACKAGING_DIR}/procbench.desktop.in\"
                 \"${PROCBENCH_PACKAGE_STAGE}/procbench.desktop\" @ONLY)")
install(FILES ${PROCBENCH_PACKAGE_STAGE}/procbench.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROCBENCH_PACKAGING_DIR}/procbench.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROCBENCH_PACKAGE_STAGE}/${PROCBENCH_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROCBENCH_RUN_DIR}/timg.jpg DESTINATION ${PROCBENCH_DATA_SUBDIR})
install(FILES ${PROCBENCH_PACKAGE_STAGE}/procbench.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROCBENCH_PACKAGING_DIR}/copyright ${PROCBENCH_PACKAGE_STAGE}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the .deb -----------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME procbench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Install with the final prefix under a staging root (DESTDIR), so that the menu entry written at
# install time names /usr/share/procbench.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PROCBENCH_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test bench for selection-aware image processing")
set(CPACK_PACKAGE_DESCRIPTION
    "procbench compares a pixel process run inside a processing bracket on two
image views, one keeping its pixels in a plain top-down memory block, the other
in a legacy bottom-up bitmap, and writes a processed area back into the
selected part of another image. It loads one test picture, installed with it.")
# The library packages come from dpkg-shlibdeps; only what no binary links is named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(JOIN PROCBENCH_DEB_EXTRA_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
