# Debian packages, built with `cpack --config build/CPackConfig.cmake`: `quelta` (the programs,
# tools and data in /usr/lib/quelta, the setup command, menu entry, icon, metainfo, man pages,
# the firmware installer's polkit action) and `quelta-server` (fwserver). Nothing per-user is
# installed: the agent sets a user up on the user's first start.
set(QUELTA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(QUELTA_GZIP_DIR ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian wants man pages and the changelog compressed without a time stamp (gzip -9n).
function(quelta_gzip source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
file(MAKE_DIRECTORY ${QUELTA_GZIP_DIR})
quelta_gzip(${QUELTA_PACKAGING_DIR}/changelog ${QUELTA_GZIP_DIR}/changelog.Debian.gz)

set(quelta_man corvell pellix norrid drvprobe privtest flashrun swaptool quelta-setup)
foreach(page ${quelta_man} fwserver)
  quelta_gzip(${QUELTA_PACKAGING_DIR}/man/${page}.1 ${QUELTA_GZIP_DIR}/${page}.1.gz)
endforeach()
list(TRANSFORM quelta_man PREPEND ${QUELTA_GZIP_DIR}/)
list(TRANSFORM quelta_man APPEND .1.gz)

install(FILES ${QUELTA_PACKAGING_DIR}/quelta.desktop DESTINATION share/applications COMPONENT quelta)
install(FILES ${QUELTA_ICON_DIR}/quelta.png DESTINATION share/icons/hicolor/48x48/apps COMPONENT quelta)
install(FILES ${QUELTA_PACKAGING_DIR}/quelta.metainfo.xml DESTINATION share/metainfo COMPONENT quelta)
install(FILES ${quelta_man} DESTINATION share/man/man1 COMPONENT quelta)
# The polkit action pkexec asks for when the agent starts the firmware installer as root.
install(FILES ${QUELTA_PACKAGING_DIR}/polkit/org.quelta.flashrun.policy DESTINATION share/polkit-1/actions
        COMPONENT quelta)
install(FILES ${QUELTA_GZIP_DIR}/fwserver.1.gz DESTINATION share/man/man1 COMPONENT quelta-server)
# The service: its systemd unit, its settings and the nginx site as an example.
set(QUELTA_SERVER_DIR ${QUELTA_PACKAGING_DIR}/server)
install(FILES ${QUELTA_SERVER_DIR}/quelta-server.service DESTINATION lib/systemd/system COMPONENT quelta-server)
install(PROGRAMS ${QUELTA_SERVER_DIR}/fwserver-service DESTINATION lib/quelta-server COMPONENT quelta-server)
# Its settings go below CMAKE_INSTALL_SYSCONFDIR: <prefix>/etc/default for any prefix, and
# /etc/default for /usr (the package's), as GNUInstallDirs places system settings. The prefix
# is known only when installing (cpack installs with /usr, cmake --install takes --prefix),
# so the folder is chosen then; an absolute CMAKE_INSTALL_SYSCONFDIR is taken as it is.
include(GNUInstallDirs)
install(CODE "
  set(quelta_sysconf \"${CMAKE_INSTALL_SYSCONFDIR}\")
  if(NOT IS_ABSOLUTE \"\${quelta_sysconf}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(quelta_sysconf \"/\${quelta_sysconf}\")
    else()
      set(quelta_sysconf \"\${CMAKE_INSTALL_PREFIX}/\${quelta_sysconf}\")
    endif()
  endif()
  file(INSTALL DESTINATION \"\${quelta_sysconf}/default\" TYPE FILE RENAME quelta-server
       FILES \"${QUELTA_SERVER_DIR}/quelta-server.default\")
" COMPONENT quelta-server)
install(FILES ${QUELTA_SERVER_DIR}/nginx-site.conf DESTINATION share/doc/quelta-server/examples
        RENAME nginx-quelta-server.conf COMPONENT quelta-server)
foreach(package quelta quelta-server)
  install(FILES ${QUELTA_PACKAGING_DIR}/copyright ${QUELTA_GZIP_DIR}/changelog.Debian.gz
          DESTINATION share/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quelta developers <dev@quelta.example>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL quelta quelta-server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_QUELTA_PACKAGE_NAME quelta)
# qt6-wayland: the windows in a Wayland session without an X server.
set(CPACK_DEBIAN_QUELTA_PACKAGE_RECOMMENDS "pkexec, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_QUELTA-SERVER_PACKAGE_NAME quelta-server)
set(CPACK_DEBIAN_QUELTA-SERVER_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_QUELTA-SERVER_PACKAGE_SUGGESTS "nginx, postgresql")
set(CPACK_DEBIAN_QUELTA-SERVER_PACKAGE_CONTROL_EXTRA
    ${QUELTA_SERVER_DIR}/postinst ${QUELTA_SERVER_DIR}/prerm ${QUELTA_SERVER_DIR}/postrm ${QUELTA_SERVER_DIR}/conffiles)
set(CPACK_DEBIAN_QUELTA_DESCRIPTION "firmware updater for optical drives
A tray agent that finds the PC's CD and DVD drives, asks an update server
which firmware exists for them, downloads the packages and runs the
firmware installer for each drive. It starts at every logon of a user
who has started it once, and keeps its own files up to date.")
set(CPACK_DEBIAN_QUELTA-SERVER_DESCRIPTION "update server for the optical drive firmware updater
Serves the update server's paths from a data folder, records the reports
the agents send (in SQLite or in a shared PostgreSQL database) and publishes
program releases for the self-updater. Runs as the systemd service
quelta-server, behind nginx when many PCs use it.
A PC that only updates its own drives does not need it.")
include(CPack)
