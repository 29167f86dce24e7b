# Turns one text file into a C++ source that defines it as a std::string_view constant.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<constant> -P EmbedText.cmake
# The bytes go in as a character array, so any content (quotes, backslashes, UTF-8) survives.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${source_name} at build time; edit that file instead.\n"
"#include <string_view>\n"
"\n"
"namespace tandrel {\n"
"namespace {\n"
"constexpr char bytes[${byte_count} + 1] = {\n"
"    ${bytes}'\\0'};\n"
"}  // namespace\n"
"extern const std::string_view ${NAME};\n"
"const std::string_view ${NAME}(bytes, ${byte_count});\n"
"}  // namespace tandrel\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
