# velk_embed_description(<target> <CLASS> <file>)
#
# Compiles the stored description in <file> into <target>, as an entry of the
# program image's description table under the name <CLASS> (upper case). The
# text is turned into a byte array at build time, so an edit of the file
# rebuilds the entry.
# The script is found beside the file that defines the function, so that
# the function works from any project that includes it or finds the velk
# package.

function(velk_embed_description target class file)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_description.cmake)
  get_filename_component(source ${file} ABSOLUTE)
  string(TOLOWER ${class} stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}_description.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCLASS=${class} -DINPUT=${source} -DOUTPUT=${output}
            -P ${script}
    DEPENDS ${source} ${script}
    COMMENT "Embedding stored description ${class}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
