# The installation under a prefix the player owns (default ~/.local), laid out
# so the updater can replace the program in place:
#   lib/mirel-lobby/               the program; its folder is the resource folder
#   lib/mirel-lobby/emulator/      the emulator builds' folder, with a text naming them
#   bin/mirel-lobby                a link to the program
#   share/applications/, share/icons/hicolor/, share/metainfo/
# Component `mirel_program` is what an update package holds (cmake/release.cmake);
# the rest belongs to the installation only, never to an update.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Installation prefix" FORCE)
endif()

set(MIREL_INSTALL_APPDIR "lib/${MIREL_PRODUCT_NAME}")
set(MIREL_WINDOW_TITLE "Mirel Lobby")
# The window's WM_CLASS: the program sets its name and class to the identifier
# (shell/linux/gtk_shell.cpp), so the desktop entry's id, its StartupWMClass
# and the Wayland app id are one name.
set(MIREL_WM_CLASS "${MIREL_IDENTIFIER}")
set(MIREL_RELEASE_DATE "" CACHE STRING
    "Date of this release (YYYY-MM-DD) in the metainfo and the update answer; empty: the day of configuring (SOURCE_DATE_EPOCH when set)")
if(MIREL_RELEASE_DATE STREQUAL "")
  string(TIMESTAMP MIREL_RELEASE_DATE "%Y-%m-%d" UTC)
elseif(NOT MIREL_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "MIREL_RELEASE_DATE must be YYYY-MM-DD: '${MIREL_RELEASE_DATE}'")
endif()

install(TARGETS mirel-lobby RUNTIME DESTINATION "${MIREL_INSTALL_APPDIR}" COMPONENT mirel_program)

set(_install_out "${CMAKE_BINARY_DIR}/install-files")
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/emulator-README.txt.in"
               "${_install_out}/emulator/README.txt" @ONLY)
install(FILES "${_install_out}/emulator/README.txt"
        DESTINATION "${MIREL_INSTALL_APPDIR}/emulator" COMPONENT mirel_desktop)

# The desktop entry's Exec is the installed link's absolute path, which is
# known only when installing (cmake --install --prefix): its placeholder stays
# in the configured entry and cmake/install_desktop.cmake fills it.
set(MIREL_DESKTOP_EXEC "@MIREL_DESKTOP_EXEC@")
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/app.mirel.lobby.desktop.in"
               "${_install_out}/${MIREL_IDENTIFIER}.desktop.in" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/app.mirel.lobby.metainfo.xml.in"
               "${_install_out}/${MIREL_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${_install_out}/${MIREL_IDENTIFIER}.metainfo.xml"
        DESTINATION share/metainfo COMPONENT mirel_desktop)

# The icon at each size of icons/ (files named <w>x<h>.png; @2x ones are the
# doubled size of the hicolor theme's <w>x<h>@2 folder).
file(GLOB _icons "${CMAKE_SOURCE_DIR}/icons/*.png")
foreach(_icon ${_icons})
  get_filename_component(_name "${_icon}" NAME_WE)
  if(_name MATCHES "^([0-9]+x[0-9]+)(@2x)?$")
    set(_size "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2)
      string(APPEND _size "@2")
    endif()
    install(FILES "${_icon}" DESTINATION "share/icons/hicolor/${_size}/apps"
            RENAME "${MIREL_IDENTIFIER}.png" COMPONENT mirel_desktop)
  endif()
endforeach()

install(CODE "
  set(MIREL_PROGRAM_LINK \"bin/${MIREL_PRODUCT_NAME}\")
  set(MIREL_PROGRAM_TARGET \"../${MIREL_INSTALL_APPDIR}/${MIREL_PRODUCT_NAME}\")
  set(MIREL_DESKTOP_TEMPLATE \"${_install_out}/${MIREL_IDENTIFIER}.desktop.in\")
  set(MIREL_DESKTOP_FILE \"share/applications/${MIREL_IDENTIFIER}.desktop\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_desktop.cmake\")
" COMPONENT mirel_desktop)

include("${CMAKE_SOURCE_DIR}/cmake/release.cmake")
