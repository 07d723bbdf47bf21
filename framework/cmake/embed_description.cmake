# Script mode: writes OUTPUT, a C++ source that places the bytes of INPUT in
# the description table for the class named CLASS, under that name in upper
# case (TTicker: TTICKER), as the framework looks it up.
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
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
string(MAKE_C_IDENTIFIER ${CLASS} id)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; edit that file instead.
#include \"velk/components/stored_description.h\"

namespace {

constexpr char kText[] = {
    ${bytes}'\\0'};

[[gnu::used, gnu::retain, gnu::section(\"velk_descriptions\")]]
const velk::components::StoredDescription kEntry_${id}{\"${CLASS}\", {kText, ${size}}};

}  // namespace
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
