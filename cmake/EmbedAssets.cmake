# The build steps that turn the built page and the icon into C++ sources, run by the programs of
# tools/ (on the build machine: in a cross build they are imported from cmake/HostTools.cmake).

# tandrel_embed_page_assets(<output .cpp> <page folder> <function name>)
function(tandrel_embed_page_assets output folder function)
  file(GLOB_RECURSE _page_files CONFIGURE_DEPENDS "${folder}/*")
  add_custom_command(OUTPUT "${output}"
    COMMAND tandrel_embed_assets "${folder}" "${output}" "${function}"
    DEPENDS tandrel_embed_assets ${_page_files}
    COMMENT "Embedding the page files of ${folder}"
    VERBATIM)
endfunction()

# tandrel_embed_window_icon(<output .cpp> <icon.ico> <function name>)
function(tandrel_embed_window_icon output ico function)
  add_custom_command(OUTPUT "${output}"
    COMMAND tandrel_embed_window_icon "${ico}" "${output}" "${function}"
    DEPENDS tandrel_embed_window_icon "${ico}"
    COMMENT "Embedding the default window icon"
    VERBATIM)
endfunction()
