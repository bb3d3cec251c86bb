# The setup program: its own native side (setup/src/) over the machine layer
# of platform/machine/ and foundation/, sharing nothing with the writer
# program's src/.
file(GLOB MACHINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/machine/*.cc)
add_library(quirel_machine STATIC ${MACHINE_SOURCES})
target_include_directories(quirel_machine PUBLIC ${CMAKE_SOURCE_DIR}/platform)
target_link_libraries(quirel_machine PUBLIC quirel_foundation nlohmann_json::nlohmann_json PkgConfig::GIO Threads::Threads)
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

# Loaded into a removal by the setup tests: kills its process group at a
# chosen delete. Never sanitized, as it is loaded into the system's own tools
# too.
add_library(quirel_kill_at_delete SHARED ${CMAKE_SOURCE_DIR}/tests/setup/preload/kill_at_delete.c)
target_link_libraries(quirel_kill_at_delete PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(quirel_kill_at_delete PRIVATE ${QUIREL_WARNINGS} -fno-sanitize=all)
target_link_options(quirel_kill_at_delete PRIVATE -fno-sanitize=all)
add_dependencies(quirel_setup_tests quirel_kill_at_delete)
target_compile_definitions(quirel_setup_tests PRIVATE QUIREL_KILL_AT_DELETE_LIB="$<TARGET_FILE:quirel_kill_at_delete>")

# Quirel's own silent installer (setup/installer/): the bare program, which
# is also the uninstaller it leaves, and the packer that appends the files.
set(INSTALLER_DIR ${CMAKE_SOURCE_DIR}/setup/installer)
add_library(quirel_installer_core STATIC
  ${INSTALLER_DIR}/contents.cc ${INSTALLER_DIR}/desktop_files.cc ${INSTALLER_DIR}/quirel_install.cc)
target_include_directories(quirel_installer_core PUBLIC ${INSTALLER_DIR})
target_link_libraries(quirel_installer_core PUBLIC quirel_setup_core)
target_compile_options(quirel_installer_core PRIVATE ${QUIREL_WARNINGS})
add_executable(quirel_installer_bare ${INSTALLER_DIR}/main.cc)
target_link_libraries(quirel_installer_bare PRIVATE quirel_installer_core)
target_compile_options(quirel_installer_bare PRIVATE ${QUIREL_WARNINGS})
target_compile_definitions(quirel_installer_bare PRIVATE QUIREL_VERSION="${PROJECT_VERSION}")
add_executable(quirel_installer_pack ${INSTALLER_DIR}/pack_main.cc)
target_link_libraries(quirel_installer_pack PRIVATE quirel_installer_core)
target_compile_options(quirel_installer_pack PRIVATE ${QUIREL_WARNINGS})
target_link_libraries(quirel_setup_tests PRIVATE quirel_installer_core)
add_dependencies(quirel_setup_tests quirel_installer_bare quirel_installer_pack)
target_compile_definitions(quirel_setup_tests PRIVATE
  QUIREL_INSTALLER_BARE="$<TARGET_FILE:quirel_installer_bare>"
  QUIREL_INSTALLER_PACK="$<TARGET_FILE:quirel_installer_pack>"
  QUIREL_VERSION="${PROJECT_VERSION}")

# With the writer program built, the build makes build/quirel-installer
# (its program without debug sections, and its icon drawn from the mark) and
# packs it into build/quirel-setup-packed, the setup that installs Quirel.
if(TARGET quirel)
  pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
  add_executable(quirel_mark_png ${INSTALLER_DIR}/mark_png.cc)
  target_link_libraries(quirel_mark_png PRIVATE PkgConfig::PIXBUF)
  target_compile_options(quirel_mark_png PRIVATE ${QUIREL_WARNINGS})

  set(SETUP_FILES ${CMAKE_BINARY_DIR}/quirel-setup-files)
  set(SETUP_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/quirel-setup-files.mjs)
  # What is shipped carries no debug sections.
  foreach(shipped quirel quirel_installer_bare quirel_setup)
    add_custom_command(
      OUTPUT ${SETUP_FILES}/${shipped}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${SETUP_FILES}
      COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${shipped}> ${SETUP_FILES}/${shipped}
      DEPENDS ${shipped}
      COMMENT "Taking ${shipped} without its debug sections")
  endforeach()
  add_custom_command(
    OUTPUT ${SETUP_FILES}/quirel.svg ${SETUP_FILES}/quirel.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SETUP_FILES}
    COMMAND ${NODE} ${SETUP_SCRIPT} icon ${SETUP_FILES}/quirel.svg
    COMMAND quirel_mark_png ${SETUP_FILES}/quirel.svg ${SETUP_FILES}/quirel.png 128
    DEPENDS quirel_mark_png ${SETUP_SCRIPT} ${CMAKE_SOURCE_DIR}/shell/kit/mark.js
    COMMENT "Drawing Quirel's icon")
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/quirel-installer
    COMMAND quirel_installer_pack ${SETUP_FILES}/quirel_installer_bare ${CMAKE_BINARY_DIR}/quirel-installer
            quirel=${SETUP_FILES}/quirel quirel.svg=${SETUP_FILES}/quirel.svg
    DEPENDS quirel_installer_pack ${SETUP_FILES}/quirel_installer_bare ${SETUP_FILES}/quirel ${SETUP_FILES}/quirel.svg
    COMMENT "Making Quirel's installer")
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/quirel-setup-packed
    COMMAND ${NODE} ${SETUP_SCRIPT} package ${SETUP_FILES}/package.json ${PROJECT_VERSION}
            ${CMAKE_BINARY_DIR}/quirel-installer ${SETUP_FILES}/quirel.png
            quirel=${SETUP_FILES}/quirel quirel.svg=${SETUP_FILES}/quirel.svg
            uninstall=${SETUP_FILES}/quirel_installer_bare
    COMMAND quirel_setup_pack ${SETUP_FILES}/quirel_setup ${SETUP_FILES}/package.json
            ${CMAKE_BINARY_DIR}/quirel-setup-packed
    DEPENDS quirel_setup_pack ${SETUP_FILES}/quirel_setup ${CMAKE_BINARY_DIR}/quirel-installer ${SETUP_FILES}/quirel.png ${SETUP_SCRIPT}
    COMMENT "Packing Quirel's setup")
  add_custom_target(quirel_setup_packed ALL DEPENDS ${CMAKE_BINARY_DIR}/quirel-setup-packed)
  add_dependencies(quirel_setup_tests quirel_setup_packed)
  target_compile_definitions(quirel_setup_tests PRIVATE QUIREL_SETUP_PACKED="${CMAKE_BINARY_DIR}/quirel-setup-packed")
endif()
