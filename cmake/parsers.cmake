# The sanitizer and fuzz builds of the readers of bytes that come from outside
# (presets parsers-asan and parsers-fuzz, MIREL_PARSERS_ONLY): the top level
# builds only the libraries of src/CMakeLists.txt that come before its stop,
# the very ones the program links (mirel_replay_stream, mirel_tar_gz and
# mirel_util_base), and this file adds their tests or fuzz targets.
if(NOT MIREL_BUILD_TESTS STREQUAL "OFF")
  find_package(GTest REQUIRED)
  enable_testing()
  add_executable(mirel_parser_tests "${CMAKE_SOURCE_DIR}/tests/unit/replay_stream/reader_test.cpp")
  target_include_directories(mirel_parser_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(mirel_parser_tests PRIVATE ${MIREL_WARNINGS})
  target_link_libraries(mirel_parser_tests PRIVATE mirel_replay_stream GTest::gtest GTest::gtest_main)
  add_test(NAME parser_tests COMMAND mirel_parser_tests)
endif()

# libFuzzer targets: the libraries are instrumented for coverage, only the
# targets link the fuzzer's main.
option(MIREL_FUZZ "Build the parsers' libFuzzer targets (clang)" OFF)
if(MIREL_FUZZ)
  foreach(lib mirel_util_base mirel_replay_stream mirel_tar_gz)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  foreach(name replay_reader tar_gz)
    add_executable(${name}_fuzz "${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_fuzz.cpp")
    target_compile_options(${name}_fuzz PRIVATE ${MIREL_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  endforeach()
  target_link_libraries(replay_reader_fuzz PRIVATE mirel_replay_stream)
  target_link_libraries(tar_gz_fuzz PRIVATE mirel_tar_gz)
endif()
