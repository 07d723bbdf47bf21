# Script mode: writes OUTPUT, a C++ source that places the bytes of INPUT in
# the description table for the class named CLASS, under that name in upper
# case (TTicker: TTICKER), as the framework looks it up. The entry is the
# symbol velk_stored_description_<CLASS>. Unless CHECK_ITEMS is off, the
# source also refers to the entry of each class that a DaemonClassName
# statement of INPUT names, so that the program links only if it holds them
# all.
#
# Nothing names an entry, so it is kept by its attributes alone: `used`
# keeps it from the compiler, `retain` (the section flag SHF_GNU_RETAIN,
# g++ 11, clang++ 13 and binutils 2.36 on) from a linker that collects
# unused sections (--gc-sections). Without it lld drops the entries, as its
# default (-z start-stop-gc) lets the table's bounds __start_ and __stop_
# keep no section; GNU ld and lld keep a retained section, and gold keeps
# every section whose name is a C identifier that those bounds name. A link
# option in their place could not serve all three: gold refuses
# -z nostart-stop-gc.
string(TOUPPER ${CLASS} CLASS)
if(NOT DEFINED CHECK_ITEMS)
  set(CHECK_ITEMS ON)
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")

# The classes the description names, each as the key of its entry. The
# reader takes property names in any letter case, and so does this.
set(references "")
if(CHECK_ITEMS)
  set(property "")
  foreach(letter IN ITEMS D a e m o n C l a s s N a m e)
    string(TOUPPER ${letter} upper_letter)
    string(TOLOWER ${letter} lower_letter)
    string(APPEND property "[${upper_letter}${lower_letter}]")
  endforeach()
  file(STRINGS ${INPUT} lines REGEX "^[ \t]*${property}[ \t]*=")
  set(named "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "=[ \t]*\"([A-Za-z_][A-Za-z0-9_]*)\"[ \t]*$")
      message(FATAL_ERROR "${INPUT}: \"${line}\" names no class: a class name is a C++ identifier in quotes")
    endif()
    string(TOUPPER ${CMAKE_MATCH_1} item)
    list(APPEND named ${item})
  endforeach()
  list(REMOVE_DUPLICATES named)
  if(named)
    set(declarations "")
    set(addresses "")
    foreach(item IN LISTS named)
      string(APPEND declarations
             "extern \"C\" const velk::components::StoredDescription velk_stored_description_${item};\n")
      string(APPEND addresses "    &velk_stored_description_${item},\n")
    endforeach()
    set(references "
// The entries of the classes this description's daemons are made of: the
// program links only if it holds each.
${declarations}
namespace {

[[gnu::used, gnu::retain]] const void* const kNamedClasses[] = {
${addresses}};

}  // namespace
")
  endif()
endif()

file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; edit that file instead.
#include \"velk/components/stored_description.h\"

namespace {

constexpr char kText[] = {
    ${bytes}'\\0'};

}  // namespace

extern \"C\" const velk::components::StoredDescription velk_stored_description_${CLASS};
[[gnu::used, gnu::retain, gnu::section(\"velk_descriptions\")]]
const velk::components::StoredDescription velk_stored_description_${CLASS}{\"${CLASS}\", {kText, ${size}}};
${references}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
