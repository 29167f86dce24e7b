# The WebView2 backend's own tests, under Wine, where no WebView2 Runtime exists: its handlers over
# fakes of the SDK's interfaces, and its Win32 window and main loop for real.
add_executable(webview2_tests
  webview2_handlers_test.cpp
  webview2_window_test.cpp
  "${CMAKE_CURRENT_BINARY_DIR}/fixture_page_assets.cpp")
target_compile_definitions(webview2_tests PRIVATE FIXTURE_PAGE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixture_page")
target_link_libraries(webview2_tests PRIVATE
  tandrel_shell_webview2 tandrel_test_support nlohmann_json::nlohmann_json GTest::gtest_main tandrel_warnings)
gtest_discover_tests(webview2_tests DISCOVERY_TIMEOUT 60)
