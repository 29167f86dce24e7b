# The Windows program's own tests, included from program.cmake.

# The built tandrel.exe read back on the build machine: subsystem, resources, manifest, version.
add_test(NAME tandrel_exe_resources_readback
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources/check_resources.sh
          ${CMAKE_OBJDUMP} $<TARGET_FILE:tandrel>
          ${PROJECT_SOURCE_DIR}/icons/icon.ico ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources/tandrel.manifest
          ${TANDREL_PRODUCT_NAME} ${PROJECT_VERSION})

# tandrel.exe started as a user would start it here, without a WebView2 Runtime, by a second
# program that finds its dialog, reads and answers it. Wine takes the user locale from LANG when
# a process starts, so each locale is its own run.
add_executable(windows_startup_tests tests/win32_startup_test.cpp startup_failure_win32.cpp)
target_include_directories(windows_startup_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(windows_startup_tests PRIVATE
  TANDREL_PROGRAM="$<TARGET_FILE:tandrel>" TANDREL_LOADER="${TANDREL_WEBVIEW2_LOADER}")
target_link_libraries(windows_startup_tests PRIVATE
  tandrel_app tandrel_shell_webview2 tandrel_test_support GTest::gtest_main tandrel_warnings)
add_dependencies(windows_startup_tests tandrel)
foreach(_locale zh-CN en-US)
  string(REPLACE "-" "_" _lang "${_locale}")
  add_test(NAME Win32StartupTest.${_locale} COMMAND windows_startup_tests)
  set_tests_properties(Win32StartupTest.${_locale} PROPERTIES
    ENVIRONMENT "LANG=${_lang}.UTF-8;LC_ALL=;TANDREL_TEST_USER_LOCALE=${_locale}"
    FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED" TIMEOUT 300)
endforeach()
