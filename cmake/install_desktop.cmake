# Runs inside `cmake --install` (see cmake/install.cmake), where
# CMAKE_INSTALL_PREFIX is the prefix of this installation: writes the link
# MIREL_PROGRAM_LINK -> MIREL_PROGRAM_TARGET (relative, so a staged DESTDIR
# tree keeps working where it is moved) and the desktop entry MIREL_DESKTOP_FILE
# from MIREL_DESKTOP_TEMPLATE with Exec set to the link's absolute path.
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(_link "${_root}/${MIREL_PROGRAM_LINK}")
get_filename_component(_link_dir "${_link}" DIRECTORY)
file(MAKE_DIRECTORY "${_link_dir}")
message(STATUS "Installing: ${_link} -> ${MIREL_PROGRAM_TARGET}")
file(CREATE_LINK "${MIREL_PROGRAM_TARGET}" "${_link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_link}")

# Exec is one quoted argument (the prefix may hold spaces): inside the quotes
# \ " ` $ are escaped, then % and the string value's own backslash.
set(_exec "${CMAKE_INSTALL_PREFIX}/${MIREL_PROGRAM_LINK}")
foreach(_c "\\" "\"" "`" "$")
  string(REPLACE "${_c}" "\\${_c}" _exec "${_exec}")
endforeach()
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
file(READ "${MIREL_DESKTOP_TEMPLATE}" _entry)
string(REPLACE "@MIREL_DESKTOP_EXEC@" "\"${_exec}\"" _entry "${_entry}")
set(_desktop "${_root}/${MIREL_DESKTOP_FILE}")
message(STATUS "Installing: ${_desktop}")
file(WRITE "${_desktop}" "${_entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_desktop}")
