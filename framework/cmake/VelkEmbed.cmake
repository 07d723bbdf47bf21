# velk_embed_description(<target> <class> <file> [HEADER <header>] [UNCHECKED])
#
# Compiles the stored description in <file> into <target>, as an entry of the
# program image's description table for <class>: the entry's key is the
# class's name in upper case (TTicker: TTICKER), as the framework looks it
# up. The text is turned into a byte array at build time, so an edit of the
# file rebuilds the entry. The build checks what the description names:
#
# - With HEADER, <class> is the class as C++ names it from the global
#   namespace (presence::TTicker) and <header> declares it. The target then
#   compiles a check that the class exists under that name, so a name that
#   C++ does not know fails the build, not a run; the key is the last part
#   of the name, the name that DescribeClass gives its ClassInfo.
#   Without HEADER, <class> is the name alone (TTicker, or TTICKER), and
#   nothing checks it against C++: for a class that no header declares.
# - Each entry defines the symbol velk_stored_description_<KEY>, so a
#   program that holds two entries for one class fails to link.
# - A daemon mapper's description names the class of each daemon it
#   defines (DaemonClassName = "TTicker"). Its entry refers to the
#   entry of each such class, so a program that holds no description of a
#   class its mapper names fails to link, with "undefined reference to
#   velk_stored_description_TTICKER". UNCHECKED leaves those names to the
#   run, which reports one that is not registered: for a test of that
#   report, or a program whose daemons are created without descriptions.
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
  cmake_parse_arguments(PARSE_ARGV 3 arg "UNCHECKED" "HEADER" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velk_embed_description: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_description.cmake)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "velk_embed_description: no target ${target}; define it first")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
    message(FATAL_ERROR "velk_embed_description: ${target} is a ${type}, whose description entries the "
                        "framework cannot see from the program; embed ${class} into the executable, an "
                        "OBJECT library or a STATIC library")
  endif()
  set(identifier "[A-Za-z_][A-Za-z0-9_]*")
  if(arg_HEADER)
    set(form "^(::)?(${identifier}::)*${identifier}$")
  else()
    set(form "^${identifier}$")
  endif()
  if(NOT class MATCHES "${form}")
    if(arg_HEADER)
      set(form "as C++ names it from the global namespace (presence::TTicker)")
    else()
      set(form "without namespaces, unless HEADER is given")
    endif()
    message(FATAL_ERROR "velk_embed_description: \"${class}\" is not a class name ${form}")
  endif()
  string(REGEX REPLACE "^.*::" "" name ${class})
  string(TOUPPER ${name} upper)

  get_filename_component(source ${file} ABSOLUTE)
  string(TOLOWER ${name} stem)
  get_property(embedded TARGET ${target} PROPERTY VELK_EMBEDDED_CLASSES)
  if(upper IN_LIST embedded)
    message(FATAL_ERROR "velk_embed_description: ${target} holds a description of ${name} already; "
                        "a class has one, as the framework looks it up by its name in upper case")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY VELK_EMBEDDED_CLASSES ${upper})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${stem}_description.cpp)
  if(arg_UNCHECKED)
    set(check_items OFF)
  else()
    set(check_items ON)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCLASS=${upper} -DCHECK_ITEMS=${check_items} -DINPUT=${source} -DOUTPUT=${output}
            -P ${script}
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

  # The class checked where it is compiled, with the target's own include
  # paths and definitions: the check compiles only if <class> names a class
  # that C++ knows, by that name.
  if(arg_HEADER)
    get_filename_component(header ${arg_HEADER} ABSOLUTE)
    string(REGEX REPLACE "^::" "" qualified ${class})
    set(check ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${stem}_class_check.cpp)
    file(CONFIGURE OUTPUT ${check} @ONLY CONTENT [=[
// Generated by velk_embed_description(@target@ @class@ ...): the stored
// description of @upper@ belongs to the class C++ names @qualified@.
#include "velk/components/class_name.h"
#include "@header@"

static_assert(velk::components::kClassName<::@qualified@> == "@name@",
              "velk_embed_description names @qualified@, whose class is declared under another name");
]=])
    target_sources(${target} PRIVATE ${check})
  endif()
endfunction()
