# The readers of bytes that come from outside (replay files, update packages)
# and the few helpers they use, as one library of their own: the program links
# it through mirel_core, and the sanitizer and fuzz builds of the parsers
# (presets parsers-asan and parsers-fuzz, MIREL_PARSERS_ONLY) build it alone,
# so those builds compile exactly what the program does.
file(GLOB MIREL_PARSER_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/replay_stream/*.cpp")
list(APPEND MIREL_PARSER_SOURCES
  "${CMAKE_SOURCE_DIR}/src/services/updater/tar_gz.cpp"
  "${CMAKE_SOURCE_DIR}/src/util/unicode.cpp"
  "${CMAKE_SOURCE_DIR}/src/util/read_file.cpp"
  "${CMAKE_SOURCE_DIR}/src/util/regular_file.cpp")

pkg_check_modules(PARSER_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(PARSER_ZLIB REQUIRED IMPORTED_TARGET zlib)
add_library(mirel_parsers STATIC ${MIREL_PARSER_SOURCES})
target_include_directories(mirel_parsers PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_options(mirel_parsers PRIVATE ${MIREL_WARNINGS})
target_link_libraries(mirel_parsers PUBLIC PkgConfig::PARSER_GLIB PkgConfig::PARSER_ZLIB)

if(NOT MIREL_PARSERS_ONLY)
  return()
endif()

if(NOT MIREL_BUILD_TESTS STREQUAL "OFF")
  find_package(GTest REQUIRED)
  enable_testing()
  file(GLOB MIREL_PARSER_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/unit/replay_stream/*.cpp")
  add_executable(mirel_parser_tests ${MIREL_PARSER_TESTS})
  target_include_directories(mirel_parser_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(mirel_parser_tests PRIVATE ${MIREL_WARNINGS})
  target_link_libraries(mirel_parser_tests PRIVATE mirel_parsers GTest::gtest GTest::gtest_main)
  add_test(NAME parser_tests COMMAND mirel_parser_tests)
endif()

# libFuzzer targets: the library is instrumented for coverage, only the
# targets link the fuzzer's main.
option(MIREL_FUZZ "Build the parsers' libFuzzer targets (clang)" OFF)
if(MIREL_FUZZ)
  target_compile_options(mirel_parsers PRIVATE -fsanitize=fuzzer-no-link)
  foreach(name replay_reader tar_gz)
    add_executable(${name}_fuzz "${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_fuzz.cpp")
    target_compile_options(${name}_fuzz PRIVATE ${MIREL_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE mirel_parsers)
  endforeach()
endif()
