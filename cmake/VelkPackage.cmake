# The Debian package: `cpack -G DEB` in a build folder configured with the
# prefix /usr (the `package` preset).
set(CPACK_PACKAGE_NAME velkd)
set(CPACK_PACKAGE_VENDOR "The velkd developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "heartbeat daemon that logs the local time once a second")
# Lines of the long description stay under 80 columns, as dpkg shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "velkd writes Start into velklog.txt, then once a second the local date and\n"
    "time, as a line of that file and as an entry of its event log, until\n"
    "SIGTERM, SIGINT or SIGQUIT asks it to shut down. A systemd unit and a\n"
    "logrotate file are included, and for watching a fleet an mtail program\n"
    "and Prometheus alerting rules.")
set(CPACK_PACKAGE_CONTACT "The velkd developers <velkd@example.org>" CACHE STRING "Maintainer of the package")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# logrotate is what makes the shipped rotation file work, mtail, prometheus
# and prometheus-alertmanager what make the fleet's files work; velkd runs
# without them all.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate, mtail, prometheus, prometheus-alertmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/contrib/debian/conffiles
    ${PROJECT_SOURCE_DIR}/contrib/debian/postinst
    ${PROJECT_SOURCE_DIR}/contrib/debian/prerm
    ${PROJECT_SOURCE_DIR}/contrib/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Every time in the package is the commit's: see VelkPackageTime.cmake.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/VelkPackageTime.cmake)
set(CPACK_VELK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
