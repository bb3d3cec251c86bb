# The setup program: its own native side (setup/src/) over the machine layer
# of platform/machine/, sharing nothing with the writer program's src/.
file(GLOB MACHINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/machine/*.cc)
add_library(quirel_machine STATIC ${MACHINE_SOURCES})
target_include_directories(quirel_machine PUBLIC ${CMAKE_SOURCE_DIR}/platform)
target_link_libraries(quirel_machine PUBLIC nlohmann_json::nlohmann_json PkgConfig::GIO Threads::Threads)
target_compile_options(quirel_machine PRIVATE ${QUIREL_WARNINGS})

file(GLOB SETUP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/setup/src/*.cc)
list(FILTER SETUP_SOURCES EXCLUDE REGEX ".*/setup/src/(main|window_page)\\.cc$")
add_library(quirel_setup_core STATIC ${SETUP_SOURCES})
target_include_directories(quirel_setup_core PUBLIC ${CMAKE_SOURCE_DIR}/setup/src)
target_link_libraries(quirel_setup_core PUBLIC quirel_machine)
target_compile_options(quirel_setup_core PRIVATE ${QUIREL_WARNINGS})

add_executable(quirel_setup ${CMAKE_SOURCE_DIR}/setup/src/main.cc)
target_link_libraries(quirel_setup PRIVATE quirel_setup_core)
target_compile_options(quirel_setup PRIVATE ${QUIREL_WARNINGS})
# With the page bundle built, the setup shows its window (GTK/WebKitGTK in
# platform/setup_gtk/ only); without it, every start ends as with no display.
if(TARGET quirel_pages)
  add_library(quirel_setup_gtk STATIC ${CMAKE_SOURCE_DIR}/platform/setup_gtk/setup_window.cc)
  target_include_directories(quirel_setup_gtk PUBLIC ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(quirel_setup_gtk PUBLIC quirel_page_scheme nlohmann_json::nlohmann_json)
  target_compile_options(quirel_setup_gtk PRIVATE ${QUIREL_WARNINGS})
  target_sources(quirel_setup PRIVATE ${CMAKE_SOURCE_DIR}/setup/src/window_page.cc)
  target_link_libraries(quirel_setup PRIVATE quirel_setup_gtk)
  target_compile_definitions(quirel_setup PRIVATE QUIREL_SETUP_WINDOW=1)
endif()

# Tests: the setup's own GoogleTest program, and the stand-in for an app's
# installer, uninstaller and running program.
add_executable(quirel_setup_fake ${CMAKE_SOURCE_DIR}/tests/setup/fake/fake_app.cc)
target_link_libraries(quirel_setup_fake PRIVATE quirel_machine)
target_compile_options(quirel_setup_fake PRIVATE ${QUIREL_WARNINGS})

file(GLOB SETUP_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/setup/*_test.cc)
add_executable(quirel_setup_tests ${SETUP_TESTS})
target_include_directories(quirel_setup_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/setup)
target_link_libraries(quirel_setup_tests PRIVATE quirel_setup_core GTest::gtest_main)
target_compile_options(quirel_setup_tests PRIVATE ${QUIREL_WARNINGS})
target_compile_definitions(quirel_setup_tests PRIVATE
  QUIREL_SETUP="$<TARGET_FILE:quirel_setup>"
  QUIREL_SETUP_FAKE="$<TARGET_FILE:quirel_setup_fake>")
add_dependencies(quirel_setup_tests quirel_setup quirel_setup_fake)
gtest_discover_tests(quirel_setup_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The packer that makes a packed setup from the bare program.
add_executable(quirel_setup_pack ${CMAKE_SOURCE_DIR}/setup/pack/main.cc)
target_link_libraries(quirel_setup_pack PRIVATE quirel_setup_core)
target_compile_options(quirel_setup_pack PRIVATE ${QUIREL_WARNINGS})
add_dependencies(quirel_setup_tests quirel_setup_pack)
target_compile_definitions(quirel_setup_tests PRIVATE QUIREL_SETUP_PACK="$<TARGET_FILE:quirel_setup_pack>")
