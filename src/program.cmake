# The program `tandrel`: start-up, configuration and page grants over the command layer and the
# shell. Included from src/CMakeLists.txt when the window is built (on Windows: with the WebView2 SDK).
add_library(tandrel_page_grants STATIC page_grants.cpp)
target_include_directories(tandrel_page_grants PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tandrel_page_grants PUBLIC tandrel_shell_core tandrel_core PRIVATE tandrel_warnings)

# The page comes from dist/, which `npm run build` in ui/ writes (scripts/build runs it first).
set(TANDREL_PAGE_DIR "${PROJECT_SOURCE_DIR}/dist" CACHE PATH "The built page folder embedded into the program")
if(NOT EXISTS "${TANDREL_PAGE_DIR}/index.html")
  message(WARNING "${TANDREL_PAGE_DIR} has no index.html yet: the program will not build until the page is "
                  "built (npm run build in ui/, which scripts/build runs).")
endif()
tandrel_embed_page_assets("${CMAKE_CURRENT_BINARY_DIR}/page_assets.cpp" "${TANDREL_PAGE_DIR}" page_assets)
tandrel_embed_window_icon("${CMAKE_CURRENT_BINARY_DIR}/default_window_icon.cpp"
  "${PROJECT_SOURCE_DIR}/icons/icon.ico" default_window_icon)

add_library(tandrel_app_context STATIC
  app_context.cpp
  "${CMAKE_CURRENT_BINARY_DIR}/page_assets.cpp"
  "${CMAKE_CURRENT_BINARY_DIR}/default_window_icon.cpp")
target_include_directories(tandrel_app_context PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tandrel_app_context
  PUBLIC tandrel_shell tandrel_page_grants tandrel_app
  PRIVATE tandrel_warnings)

add_executable(tandrel main.cpp run.cpp)
target_link_libraries(tandrel PRIVATE tandrel_app_context tandrel_app tandrel_shell tandrel_core tandrel_warnings)
if(WIN32)
  # A windowed program with its resources, in a folder of its own beside WebView2Loader.dll: the
  # folder a user copies and runs, and a zip of it.
  set(TANDREL_PROGRAM_DIR "${CMAKE_BINARY_DIR}/${TANDREL_PRODUCT_NAME}")
  set(TANDREL_PROGRAM_ZIP "${CMAKE_BINARY_DIR}/${TANDREL_PRODUCT_NAME}-${PROJECT_VERSION}-windows-x64.zip")
  set_target_properties(tandrel PROPERTIES WIN32_EXECUTABLE ON RUNTIME_OUTPUT_DIRECTORY "${TANDREL_PROGRAM_DIR}")
  target_sources(tandrel PRIVATE startup_failure_win32.cpp)
  target_link_libraries(tandrel PRIVATE tandrel_windows_resources)
  add_custom_command(TARGET tandrel POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${TANDREL_WEBVIEW2_LOADER}" "${TANDREL_PROGRAM_DIR}/"
    VERBATIM)
  add_custom_command(OUTPUT "${TANDREL_PROGRAM_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${TANDREL_PROGRAM_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E tar cf "${TANDREL_PROGRAM_ZIP}" --format=zip "${TANDREL_PRODUCT_NAME}/tandrel.exe"
            "${TANDREL_PRODUCT_NAME}/WebView2Loader.dll"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    DEPENDS tandrel "${TANDREL_WEBVIEW2_LOADER}"
    COMMENT "Packing ${TANDREL_PROGRAM_ZIP}"
    VERBATIM)
  add_custom_target(tandrel_zip ALL DEPENDS "${TANDREL_PROGRAM_ZIP}")
else()
  target_sources(tandrel PRIVATE startup_failure_posix.cpp)
endif()

if(WIN32)
  include(windows_program_tests.cmake)
  return()
endif()

# Their tests live with the shell's.
add_executable(program_config_tests
  ${PROJECT_SOURCE_DIR}/shell/tests/page_grants_test.cpp
  ${PROJECT_SOURCE_DIR}/shell/tests/app_context_test.cpp)
target_compile_definitions(program_config_tests PRIVATE
  PAGE_DIR="${TANDREL_PAGE_DIR}" ICON_FILE="${PROJECT_SOURCE_DIR}/icons/icon.ico")
target_link_libraries(program_config_tests PRIVATE
  tandrel_app_context tandrel_page_grants tandrel_asset_pack GTest::gtest_main tandrel_warnings)
gtest_discover_tests(program_config_tests DISCOVERY_TIMEOUT 60)

# The whole job in the real window, driven through WebKitWebDriver under a virtual display; the
# screenshots land in window-test/ of the build folder.
add_test(NAME program_window_test
  COMMAND xvfb-run -a -s "-screen 0 1280x900x24" ${NODE_EXECUTABLE} --test
          ${PROJECT_SOURCE_DIR}/shell/tests/program_window.test.mjs)
set_tests_properties(program_window_test PROPERTIES LABELS window TIMEOUT 240
  ENVIRONMENT "TANDREL_PROGRAM=$<TARGET_FILE:tandrel>;TANDREL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/window-test")
