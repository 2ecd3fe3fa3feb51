# mirel_library(<name> <source>...): one library of the program's layers
# (src/CMakeLists.txt). Its headers are included by their path under src/
# ("util/log.hpp"), so that folder is its public include folder; it is
# compiled with the build's warnings. A static library, or with
# MIREL_LAYER_CHECK a shared one linked with --no-undefined: a static
# library's calls are resolved only where the program links all of them, a
# shared one's when it is linked, so a layer that calls code it does not link
# (one above it, or one it forgot) fails to build.
function(mirel_library name)
  if(MIREL_LAYER_CHECK)
    add_library(${name} SHARED ${ARGN})
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  else()
    add_library(${name} STATIC ${ARGN})
  endif()
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${MIREL_WARNINGS})
endfunction()
