# The official BLAKE3 C implementation as Debian's librust-blake3-dev ships it,
# compiled into a static library with the x86-64 assembly and runtime dispatch.
file(GLOB _blake3_dirs LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT _blake3_dirs)
list(REVERSE _blake3_dirs)
set(BLAKE3_C_DIR "" CACHE PATH "Folder holding blake3.c and its assembly files")
if(NOT BLAKE3_C_DIR)
  foreach(_dir IN LISTS _blake3_dirs)
    if(EXISTS "${_dir}/blake3.c")
      set(BLAKE3_C_DIR "${_dir}")
      break()
    endif()
  endforeach()
endif()
if(NOT BLAKE3_C_DIR OR NOT EXISTS "${BLAKE3_C_DIR}/blake3.c")
  message(FATAL_ERROR
    "The BLAKE3 C sources were not found under /usr/share/cargo/registry/blake3-*/c.\n"
    "Install them with: apt-get install librust-blake3-dev (scripts/setup does this).")
endif()
message(STATUS "BLAKE3 C sources: ${BLAKE3_C_DIR}")

# The assembly comes in one flavour per object format: ELF (System V calling convention) or
# PE/COFF (Windows x64 calling convention), both in GNU syntax.
if(WIN32)
  set(_blake3_asm_flavour windows_gnu)
else()
  set(_blake3_asm_flavour unix)
endif()
set(_blake3_asm)
foreach(_simd IN ITEMS sse2 sse41 avx2 avx512)
  list(APPEND _blake3_asm "${BLAKE3_C_DIR}/blake3_${_simd}_x86-64_${_blake3_asm_flavour}.S")
endforeach()

add_library(blake3 STATIC
  "${BLAKE3_C_DIR}/blake3.c"
  "${BLAKE3_C_DIR}/blake3_dispatch.c"
  "${BLAKE3_C_DIR}/blake3_portable.c"
  ${_blake3_asm})
target_include_directories(blake3 SYSTEM PUBLIC "${BLAKE3_C_DIR}")
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
# The assembly carries no sanitizer instrumentation and must not be built with it.
# (--noexecstack is an ELF note; PE objects have none.)
if(NOT WIN32)
  set_source_files_properties(${_blake3_asm} PROPERTIES COMPILE_OPTIONS "-Wa,--noexecstack")
endif()
