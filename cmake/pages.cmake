# The page bundle: esbuild turns shell/ and core/ into build/pages/, and a
# generated source packs every file into the programs with .incbin, so pages
# are always served from the program itself.
set(PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/shell/*
  ${CMAKE_SOURCE_DIR}/core/*)
find_program(NODE node REQUIRED)
set(PAGES_PACK ${CMAKE_BINARY_DIR}/generated/pages_pack.cc)
set(PAGES_STAMP ${CMAKE_BINARY_DIR}/generated/pages.stamp)
add_custom_command(
  OUTPUT ${PAGES_STAMP} ${PAGES_PACK}
  COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/scripts/build-pages.mjs ${PAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -DIN_DIR=${PAGES_DIR} -DOUT=${PAGES_PACK} -P ${CMAKE_SOURCE_DIR}/cmake/pack_pages.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${PAGES_STAMP}
  DEPENDS ${PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/scripts/build-pages.mjs ${CMAKE_SOURCE_DIR}/scripts/jszip-bundling.mjs
          ${CMAKE_SOURCE_DIR}/cmake/pack_pages.cmake
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling and packing the pages")
add_library(quirel_pages STATIC ${PAGES_PACK} ${CMAKE_SOURCE_DIR}/platform/pages/pages.cc)
target_include_directories(quirel_pages PUBLIC ${CMAKE_SOURCE_DIR}/platform)
# .incbin reads the files at assembly time: a changed page must reassemble.
set_source_files_properties(${PAGES_PACK} PROPERTIES OBJECT_DEPENDS ${PAGES_STAMP})
