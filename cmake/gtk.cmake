# The windowed writer program: the GTK shell around the native core. A second
# build of it adds the commands the real-window tests call; the product never
# has them.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 fontconfig)
# The quirel:// scheme both windowed programs serve their pages on.
add_library(quirel_page_scheme STATIC ${CMAKE_SOURCE_DIR}/platform/pages/page_scheme.cc)
target_link_libraries(quirel_page_scheme PUBLIC quirel_pages PkgConfig::WEBKIT)
target_compile_options(quirel_page_scheme PRIVATE ${QUIREL_WARNINGS})
file(GLOB GTK_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/gtk/*.cc)
list(FILTER GTK_SHELL_SOURCES EXCLUDE REGEX ".*/platform/gtk/main\\.cc$")
add_library(quirel_gtk STATIC ${GTK_SHELL_SOURCES})
target_link_libraries(quirel_gtk PUBLIC quirel_core quirel_page_scheme)
target_compile_options(quirel_gtk PRIVATE ${QUIREL_WARNINGS})

add_executable(quirel ${CMAKE_SOURCE_DIR}/platform/gtk/main.cc)
target_link_libraries(quirel PRIVATE quirel_gtk)
target_compile_options(quirel PRIVATE ${QUIREL_WARNINGS})

add_executable(quirel-window-test ${CMAKE_SOURCE_DIR}/tests/window/support/test_main.cc
  ${CMAKE_SOURCE_DIR}/tests/window/support/full_disk.cc)
target_link_libraries(quirel-window-test PRIVATE quirel_gtk)
target_compile_options(quirel-window-test PRIVATE ${QUIREL_WARNINGS})

# The floor of the start-up benchmark, built on demand:
# `cmake --build build --target quirel_bare_window`.
add_executable(quirel_bare_window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/bare_window.c)
target_link_libraries(quirel_bare_window PRIVATE PkgConfig::WEBKIT)
target_compile_options(quirel_bare_window PRIVATE ${QUIREL_WARNINGS})
