# velk_embed_description(<target> <class> <file>)
#
# Compiles the stored description in <file> into <target>, as an entry of the
# program image's description table for the class named <class>, as its
# ClassInfo names it (TTicker): the entry's key is that name in upper case
# (TTICKER), as the framework looks it up, and the name may be given so too.
# The text is turned into a byte array at build time, so an edit of the file
# rebuilds the entry.
#
# <target> is the executable, an OBJECT library or a STATIC library that
# holds the class. Nothing in a program refers to an entry by name, so a
# linker would leave an entry archived in a static library out of the
# program: for a STATIC library the entries go into a static library of
# their own, <target>_velk_descriptions, which every program that links
# <target> links whole (--whole-archive). That is for the programs of the
# same build: install(EXPORT) does not carry <target>_velk_descriptions to
# another project, whose program embeds the descriptions itself. A shared
# library's entries would be out of the program's table, which the
# framework reads; that is refused here, with what to do instead.
#
# The function finds its script beside this file, so that it works from any
# project that includes this file or finds the velk package.

function(velk_embed_description target class file)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_description.cmake)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "velk_embed_description: no target ${target}; define it first")
  endif()
  string(TOUPPER ${class} upper)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
    message(FATAL_ERROR "velk_embed_description: ${target} is a ${type}, whose description entries the "
                        "framework cannot see from the program; embed ${class} into the executable, an "
                        "OBJECT library or a STATIC library")
  endif()

  get_filename_component(source ${file} ABSOLUTE)
  string(TOLOWER ${class} stem)
  get_property(embedded TARGET ${target} PROPERTY VELK_EMBEDDED_CLASSES)
  if(upper IN_LIST embedded)
    message(FATAL_ERROR "velk_embed_description: ${target} holds a description of ${class} already; "
                        "a class has one, as the framework looks it up by its name in upper case")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY VELK_EMBEDDED_CLASSES ${upper})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}_description.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCLASS=${upper} -DINPUT=${source} -DOUTPUT=${output} -P ${script}
    DEPENDS ${source} ${script}
    COMMENT "Embedding stored description ${upper}"
    VERBATIM)

  if(type STREQUAL "STATIC_LIBRARY")
    set(holder ${target}_velk_descriptions)
    if(NOT TARGET ${holder})
      add_library(${holder} STATIC)
      target_link_libraries(${holder} PRIVATE velk::framework)
      target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${holder}>")
    endif()
    target_sources(${holder} PRIVATE ${output})
  else()
    target_sources(${target} PRIVATE ${output})
  endif()
endfunction()
