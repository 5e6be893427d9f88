# What an installed procbench needs beside the program. The same rules serve `make install` (prefix
# /usr/local) and the Debian package (debian/, prefix /usr), which `make package` builds.
include(GNUInstallDirs)

set(PROCBENCH_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PROCBENCH_PACKAGE_STAGE ${PROJECT_BINARY_DIR}/packaging)
# The AppStream component id. The project has no domain of its own to build a reverse-DNS id from;
# set one here once it has.
set(PROCBENCH_APPSTREAM_ID procbench CACHE STRING "AppStream component id")
# The package's own tools install the copyright and changelog there; `make install` does it here.
option(PROCBENCH_INSTALL_DOCS "Install the copyright and changelog into the documentation folder" ON)

configure_file(${PROCBENCH_PACKAGING_DIR}/procbench.metainfo.xml.in
               ${PROCBENCH_PACKAGE_STAGE}/${PROCBENCH_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${PROCBENCH_PACKAGING_DIR}/procbench.1.in ${PROCBENCH_PACKAGE_STAGE}/procbench.1 @ONLY)

# Compressed as Debian wants them: best compression, no name or time stamp inside.
set(gzipped)
set(compressed procbench.1)
if(PROCBENCH_INSTALL_DOCS)
  list(APPEND compressed changelog)
endif()
foreach(file ${compressed})
  if(file STREQUAL "changelog")
    set(from ${PROJECT_SOURCE_DIR}/debian/changelog)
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
if(PROCBENCH_INSTALL_DOCS)
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROCBENCH_PACKAGE_STAGE}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
