# What `cmake --install` puts in place for a program built on the framework,
# all in the install component `velk_dev`. A build of the framework alone
# installs it. In velkd's tree, where an install is velkd's files, it is
# asked for by name (`cmake --install <build> --component velk_dev`), or
# with every install by VELK_INSTALL_FRAMEWORK (as the Debian package does):
#
#   <includedir>/velk/...              the headers, as a program includes them
#                                      from <includedir>: <velk/daemons/daemon.h>
#   <libdir>/libvelk.a                 the library
#   <libdir>/cmake/velk/               the package: velk::framework and
#                                      velk_embed_description
#   <libdir>/pkgconfig/velk.pc         the same for builds without CMake
#   <datadir>/doc/velk/framework.md    the daemon author's guide
#
# The headers of the API are those a program includes (velk_api_headers below,
# named under velk/, the folder they are in and installed to).
# Eight more are installed because API headers include them; each says at its
# top that it is internal. The rest (the controller, the command line, the
# service notifier, signals, threads, the socket, the process, the
# description reader) are the framework's own and are not installed.
if(PROJECT_NAME STREQUAL "velk")
  set(VELK_INSTALL_FRAMEWORK ON)
else()
  option(VELK_INSTALL_FRAMEWORK "A plain install installs the framework for programs built on it too" OFF)
endif()
if(VELK_INSTALL_FRAMEWORK)
  set(velk_optional "")
else()
  set(velk_optional EXCLUDE_FROM_ALL)
endif()

set(velk_api_headers
  components/class_name.h
  components/component.h
  components/creation.h
  components/published.h
  components/stored_description.h
  daemons/application.h
  daemons/daemon.h
  daemons/daemon_def.h
  daemons/event_log.h
  daemons/registry.h
  rtl/exception.h
  rtl/program.h
  rtl/text_file.h
  rtl/time/clock.h
  rtl/time/local_time.h)
set(velk_internal_headers
  rtl/config.h
  rtl/file.h
  rtl/status.h
  rtl/time/digits.h
  rtl/time/posix_tz_rule.h
  rtl/time/tzif.h
  rtl/time/year_offsets.h
  rtl/time/zone_rules.h)
foreach(header IN LISTS velk_api_headers velk_internal_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/velk/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velk/${folder} COMPONENT velk_dev ${velk_optional})
endforeach()

install(TARGETS velk_framework EXPORT velkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT velk_dev ${velk_optional})

include(CMakePackageConfigHelpers)
set(velk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velk)
install(EXPORT velkTargets NAMESPACE velk:: DESTINATION ${velk_package_dir} COMPONENT velk_dev ${velk_optional})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/velkConfig.cmake INSTALL_DESTINATION ${velk_package_dir})
# The library is static and its API changes between minor versions while
# the major version is 0: a program asks for the minor version it was
# written for.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velkConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/velkConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/VelkEmbed.cmake ${CMAKE_CURRENT_LIST_DIR}/embed_description.cmake
        DESTINATION ${velk_package_dir} COMPONENT velk_dev ${velk_optional})

# pkg-config: the paths relative to the prefix that the file is found in,
# so that a staged or relocated install answers with its own folders.
set(velk_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELK_PC_PREFIX /${velk_pc_dir} /)
string(REGEX REPLACE "/$" "" VELK_PC_PREFIX "${VELK_PC_PREFIX}")
set(VELK_PC_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velk.pc DESTINATION ${velk_pc_dir} COMPONENT velk_dev ${velk_optional})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/../docs/framework.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velk COMPONENT velk_dev ${velk_optional})
