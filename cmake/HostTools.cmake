# A cross build runs the build-time programs of tools/ on the build machine: they get a build of
# their own there, made with the build machine's compiler and libraries (cmake/host_tools), and
# are imported under their own target names, so the embedding steps read the same as natively.
include(ExternalProject)
set(_host_tools "${CMAKE_BINARY_DIR}/_host_tools")
set(_host_programs tandrel_embed_assets tandrel_embed_window_icon)
list(TRANSFORM _host_programs PREPEND "${_host_tools}/tools/" OUTPUT_VARIABLE _host_program_files)
ExternalProject_Add(host_tools
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/cmake/host_tools"
  BINARY_DIR "${_host_tools}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release "-DTANDREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  INSTALL_COMMAND ""
  # Its own build decides what changed in tools/.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_host_program_files})
foreach(_program IN LISTS _host_programs)
  add_executable(${_program} IMPORTED GLOBAL)
  set_target_properties(${_program} PROPERTIES IMPORTED_LOCATION "${_host_tools}/tools/${_program}")
  add_dependencies(${_program} host_tools)
endforeach()
