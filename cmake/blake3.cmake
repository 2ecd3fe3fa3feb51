# BLAKE3: the official C implementation with its x86-64 assembly, from the
# crate sources that Debian's librust-blake3-dev installs.
file(GLOB MIREL_BLAKE3_DIRS "/usr/share/cargo/registry/blake3-*/c")
list(SORT MIREL_BLAKE3_DIRS)
list(POP_BACK MIREL_BLAKE3_DIRS MIREL_BLAKE3_DIR)
if(NOT MIREL_BLAKE3_DIR OR NOT EXISTS "${MIREL_BLAKE3_DIR}/blake3.c")
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev (scripts/setup.sh)")
endif()
set(MIREL_BLAKE3_SOURCES
  "${MIREL_BLAKE3_DIR}/blake3.c" "${MIREL_BLAKE3_DIR}/blake3_dispatch.c"
  "${MIREL_BLAKE3_DIR}/blake3_portable.c")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT WIN32)
  list(APPEND MIREL_BLAKE3_SOURCES
    "${MIREL_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S" "${MIREL_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S"
    "${MIREL_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S" "${MIREL_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S")
  set(MIREL_BLAKE3_DEFS "")
else()
  set(MIREL_BLAKE3_DEFS BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(mirel_blake3 STATIC ${MIREL_BLAKE3_SOURCES})
target_include_directories(mirel_blake3 SYSTEM PUBLIC "${MIREL_BLAKE3_DIR}")
target_compile_definitions(mirel_blake3 PRIVATE ${MIREL_BLAKE3_DEFS})
set_target_properties(mirel_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
