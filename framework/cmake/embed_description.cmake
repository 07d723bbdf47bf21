# Script mode: writes OUTPUT, a C++ source that places the bytes of INPUT in
# the description table under the name CLASS.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
string(MAKE_C_IDENTIFIER ${CLASS} id)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; edit that file instead.
#include \"framework/components/stored_description.h\"

namespace {

constexpr char kText[] = {
    ${bytes}'\\0'};

[[gnu::used, gnu::section(\"velk_descriptions\")]]
const velk::components::StoredDescription kEntry_${id}{\"${CLASS}\", {kText, ${size}}};

}  // namespace
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
