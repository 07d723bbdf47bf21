# Read by cpack before it builds the package (CPACK_PROJECT_CONFIG_FILE).
#
# CPack's DEB generator gives every file, folder and archive member of the
# package the time SOURCE_DATE_EPOCH when it is set, and it already writes
# owner root (0/0) and the files in sorted order. So with the time of the
# commit being built, two builds of one commit give the same bytes. A time
# given in the environment is kept.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_VELK_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    # A source tree without its history: the time of the newest changelog entry.
    execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_VELK_SOURCE_DIR}/contrib/debian/changelog" -S Timestamp
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "No time for the package: neither git nor dpkg-parsechangelog gave one")
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
