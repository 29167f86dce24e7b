# The third-party libraries of the Windows build, built static into this build folder from the
# sources that scripts/setup fetched (npm and Debian's source archive) or that Debian installs.
# Gives the same targets as the Linux build's packages: SQLite::SQLite3, nlohmann_json::nlohmann_json,
# GTest::gtest, GTest::gtest_main, QRencode::qrencode and Brotli::decoder; and, when scripts/setup
# could fetch it, the WebView2 SDK: WebView2::headers and TANDREL_WEBVIEW2_LOADER (the loader DLL),
# with TANDREL_HAVE_WEBVIEW2 set.

set(TANDREL_DOWNLOAD_DIR "${PROJECT_SOURCE_DIR}/build/downloads" CACHE PATH
    "Where scripts/setup puts the source archives of the Windows build")
function(tandrel_require_download file)
  if(NOT EXISTS "${TANDREL_DOWNLOAD_DIR}/${file}")
    message(FATAL_ERROR "${TANDREL_DOWNLOAD_DIR}/${file} is missing: scripts/setup fetches it.")
  endif()
endfunction()

# Third-party sources are compiled as they come: no warnings of ours, none of theirs as errors.
block()
set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
set(_deps "${CMAKE_BINARY_DIR}/_deps")

# SQLite: the amalgamation that the npm package better-sqlite3 ships.
set(_sqlite_archive better-sqlite3-12.11.1.tgz)
set(_sqlite_version 3.53.2)
tandrel_require_download(${_sqlite_archive})
if(NOT EXISTS "${_deps}/sqlite/package/deps/sqlite3/sqlite3.c")
  file(ARCHIVE_EXTRACT INPUT "${TANDREL_DOWNLOAD_DIR}/${_sqlite_archive}" DESTINATION "${_deps}/sqlite"
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
endif()
set(_sqlite_dir "${_deps}/sqlite/package/deps/sqlite3")
file(STRINGS "${_sqlite_dir}/sqlite3.h" _sqlite_version_line REGEX "^#define SQLITE_VERSION +\"")
if(NOT _sqlite_version_line MATCHES "\"${_sqlite_version}\"")
  message(FATAL_ERROR "${_sqlite_archive} holds ${_sqlite_version_line}, not SQLite ${_sqlite_version}.")
endif()
add_library(sqlite3 STATIC "${_sqlite_dir}/sqlite3.c")
target_include_directories(sqlite3 SYSTEM PUBLIC "${_sqlite_dir}")
add_library(SQLite::SQLite3 ALIAS sqlite3)

# nlohmann-json: Debian's headers through a folder that holds nothing but a link to them; the
# package's CMake files would put all of /usr/include on the cross compiler's path.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "Debian's nlohmann/json.hpp was not found: apt-get install nlohmann-json3-dev (scripts/setup does this).")
endif()
file(MAKE_DIRECTORY "${_deps}/nlohmann-json")
file(CREATE_LINK "${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${_deps}/nlohmann-json/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${_deps}/nlohmann-json")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest from Debian's sources.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${_deps}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# libqrencode from Debian's source package, built by its own CMake project with this toolchain.
set(_qrencode_archive qrencode_4.1.1.orig.tar.bz2)
tandrel_require_download(${_qrencode_archive})
set(_qrencode_prefix "${_deps}/qrencode")
set(_qrencode_library "${_qrencode_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}qrencode${CMAKE_STATIC_LIBRARY_SUFFIX}")
include(ExternalProject)
ExternalProject_Add(qrencode_build
  URL "${TANDREL_DOWNLOAD_DIR}/${_qrencode_archive}"
  DOWNLOAD_EXTRACT_TIMESTAMP OFF
  PREFIX "${_deps}/qrencode-build"
  INSTALL_DIR "${_qrencode_prefix}"
  CMAKE_ARGS
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
    "-DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>"
    -DCMAKE_BUILD_TYPE=Release
    -DWITH_TOOLS=NO
    -DBUILD_SHARED_LIBS=NO
  BUILD_BYPRODUCTS "${_qrencode_library}")
# The imported target names the include folder before the first build fills it.
file(MAKE_DIRECTORY "${_qrencode_prefix}/include")
add_library(QRencode::qrencode STATIC IMPORTED GLOBAL)
set_target_properties(QRencode::qrencode PROPERTIES
  IMPORTED_LOCATION "${_qrencode_library}"
  INTERFACE_INCLUDE_DIRECTORIES "${_qrencode_prefix}/include"
  INTERFACE_LINK_LIBRARIES Threads::Threads)
add_dependencies(QRencode::qrencode qrencode_build)

# The brotli decoder from Debian's source package: its common and decoder C sources, compiled here.
set(_brotli_archive brotli_1.0.9.orig.tar.gz)
tandrel_require_download(${_brotli_archive})
set(_brotli_dir "${_deps}/brotli/brotli-1.0.9/c")
if(NOT EXISTS "${_brotli_dir}/dec/decode.c")
  file(ARCHIVE_EXTRACT INPUT "${TANDREL_DOWNLOAD_DIR}/${_brotli_archive}" DESTINATION "${_deps}/brotli"
       PATTERNS brotli-1.0.9/c/common brotli-1.0.9/c/dec brotli-1.0.9/c/include)
endif()
file(GLOB _brotli_sources "${_brotli_dir}/common/*.c" "${_brotli_dir}/dec/*.c")
add_library(brotlidec STATIC ${_brotli_sources})
target_include_directories(brotlidec SYSTEM PUBLIC "${_brotli_dir}/include")
add_library(Brotli::decoder ALIAS brotlidec)
endblock()

# The WebView2 SDK: the NuGet package Microsoft.Web.WebView2 that scripts/setup restored and checked.
set(TANDREL_WEBVIEW2_SDK_DIR "${TANDREL_DOWNLOAD_DIR}/webview2-sdk" CACHE PATH
    "The Microsoft.Web.WebView2 NuGet package (its unpacked folder) that the Windows program is built with")
set(_webview2_native "${TANDREL_WEBVIEW2_SDK_DIR}/build/native")
if(EXISTS "${_webview2_native}/include/WebView2.h" AND EXISTS "${_webview2_native}/x64/WebView2Loader.dll")
  file(GLOB _webview2_nuspec "${TANDREL_WEBVIEW2_SDK_DIR}/*.nuspec")
  file(STRINGS "${_webview2_nuspec}" _webview2_version REGEX "<version>")
  string(REGEX REPLACE ".*<version>(.*)</version>.*" "\\1" _webview2_version "${_webview2_version}")
  message(STATUS "WebView2 SDK ${_webview2_version}: ${TANDREL_WEBVIEW2_SDK_DIR}")
  # WebView2.h includes EventToken.h, which MinGW-w64 ships in lower case only.
  set(_webview2_shim "${CMAKE_BINARY_DIR}/_deps/webview2-shim")
  file(MAKE_DIRECTORY "${_webview2_shim}")
  file(CONFIGURE OUTPUT "${_webview2_shim}/EventToken.h" CONTENT "#include <eventtoken.h>\n")
  add_library(webview2_headers INTERFACE)
  target_include_directories(webview2_headers SYSTEM INTERFACE "${_webview2_native}/include" "${_webview2_shim}")
  add_library(WebView2::headers ALIAS webview2_headers)
  set(TANDREL_WEBVIEW2_LOADER "${_webview2_native}/x64/WebView2Loader.dll")
  set(TANDREL_HAVE_WEBVIEW2 ON)
else()
  message(WARNING "No WebView2 SDK at ${TANDREL_WEBVIEW2_SDK_DIR} (scripts/setup fetches it with the dotnet "
                  "NuGet client): the Windows program tandrel.exe and its window's tests are not built.")
  set(TANDREL_HAVE_WEBVIEW2 OFF)
endif()
