# Compiles a text file into the program as a std::string_view constant.
#
# Included: tandrel_embed_text(<target> <input file> <namespace> <constant name>) adds a build
# step that generates the source and adds it to the target.
# Script mode (the build step itself):
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<constant> -P EmbedText.cmake
# The bytes go in as a character array, so any content (quotes, backslashes, UTF-8) survives.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(TANDREL_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
  function(tandrel_embed_text target input namespace name)
    get_filename_component(_input "${input}" ABSOLUTE)
    get_filename_component(_stem "${input}" NAME_WE)
    set(_source "${CMAKE_CURRENT_BINARY_DIR}/embedded_${_stem}_${name}.cpp")
    add_custom_command(
      OUTPUT "${_source}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${_input} -DOUTPUT=${_source} -DNAMESPACE=${namespace} -DNAME=${name}
              -P ${TANDREL_EMBED_TEXT_SCRIPT}
      DEPENDS "${_input}" ${TANDREL_EMBED_TEXT_SCRIPT}
      COMMENT "Embedding ${input}"
      VERBATIM)
    target_sources(${target} PRIVATE "${_source}")
  endfunction()
  return()
endif()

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
"namespace ${NAMESPACE} {\n"
"namespace {\n"
"constexpr char bytes[${byte_count} + 1] = {\n"
"    ${bytes}'\\0'};\n"
"}  // namespace\n"
"extern const std::string_view ${NAME};\n"
"const std::string_view ${NAME}(bytes, ${byte_count});\n"
"}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
