# The Win32 + WebView2 backend, over the WebView2 SDK that scripts/setup fetched. Included from
# shell/CMakeLists.txt for the Windows build when the SDK is there.
add_library(tandrel_shell_webview2 STATIC
  src/webview2/dialogs.cpp
  src/webview2/frame_window.cpp
  src/webview2/handlers.cpp
  src/webview2/loader.cpp
  src/webview2/main_loop.cpp
  src/webview2/text.cpp)
target_include_directories(tandrel_shell_webview2 PUBLIC src)
target_compile_definitions(tandrel_shell_webview2 PUBLIC UNICODE _UNICODE)
target_link_libraries(tandrel_shell_webview2
  PUBLIC tandrel_shell_core tandrel_platform WebView2::headers
  PRIVATE tandrel_warnings
  INTERFACE ole32 shell32 shlwapi user32 gdi32 uuid)

add_library(tandrel_shell STATIC src/webview2/webview2_backend.cpp)
target_link_libraries(tandrel_shell PUBLIC tandrel_shell_webview2 PRIVATE tandrel_warnings)
