# `cmake --build <build> --target release`: the update package of this build
# as the updater installs it, its signature and the update server's answer,
# in <build>/release/ (cmake/make_release.cmake.in says how).
set(MIREL_RELEASE_URL_BASE "${MIREL_UPDATE_HOST}/download" CACHE STRING
    "Where the update packages are served: the update answer's url is <this>/<package file name>")
set(MIREL_RELEASE_NOTES "" CACHE STRING "Release notes of the update answer")

# The architecture as the updater names it in the endpoint ({{arch}}).
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _arch)
if(_arch MATCHES "^(x86_64|amd64)$")
  set(MIREL_RELEASE_ARCH x86_64)
elseif(_arch MATCHES "^(aarch64|arm64)$")
  set(MIREL_RELEASE_ARCH aarch64)
elseif(_arch MATCHES "^i[3-6]86$")
  set(MIREL_RELEASE_ARCH i686)
elseif(_arch MATCHES "^arm")
  set(MIREL_RELEASE_ARCH armv7)
else()
  set(MIREL_RELEASE_ARCH "${_arch}")
endif()

find_program(MIREL_MINISIGN minisign)
find_program(MIREL_TAR tar)
find_program(MIREL_BASE64 base64)
set(MIREL_RELEASE_SCRIPT "${CMAKE_BINARY_DIR}/release/make_release.cmake")
configure_file("${CMAKE_SOURCE_DIR}/cmake/make_release.cmake.in" "${MIREL_RELEASE_SCRIPT}" @ONLY)
# minisign asks for the key's password on the terminal.
add_custom_target(release
  COMMAND "${CMAKE_COMMAND}" -P "${MIREL_RELEASE_SCRIPT}"
  COMMENT "Making the update package of ${MIREL_PRODUCT_NAME} ${PROJECT_VERSION}"
  USES_TERMINAL VERBATIM)
add_dependencies(release mirel-lobby)
