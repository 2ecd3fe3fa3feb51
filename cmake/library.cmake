# mirel_library(<name> <source>...): one static library of the program's
# layers (src/CMakeLists.txt). Its headers are included by their path under
# src/ ("util/log.hpp"), so that folder is its public include folder; it is
# compiled with the build's warnings.
function(mirel_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${MIREL_WARNINGS})
endfunction()
