# cmake -DOUTPUT=<file.cpp> -DNAMES="<name>=<file>;..." -P embed_text.cmake
# Writes the files as std::string_view constants in tandrel::shell::page_scripts.
set(_out "// Generated from shell/src/scripts; do not edit.\n#include <string_view>\n\nnamespace tandrel::shell::page_scripts {\n")
foreach(_pair IN LISTS NAMES)
  string(REPLACE "=" ";" _parts "${_pair}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _file)
  file(READ "${_file}" _text)
  string(APPEND _out "extern const std::string_view ${_name};\nconst std::string_view ${_name} = R\"tandrel_js(${_text})tandrel_js\";\n")
endforeach()
string(APPEND _out "}  // namespace tandrel::shell::page_scripts\n")
file(WRITE "${OUTPUT}.tmp" "${_out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
