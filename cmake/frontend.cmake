# The front end: built with npm into the build folder and embedded into the
# program as the asset set (target `mirel_assets`).
option(MIREL_BUILD_FRONTEND "Build the front end with npm and embed it" ON)

# Outside addresses the page links to or logs on at: build configuration,
# handed to the front end's build as VITE_MIREL_* variables.
set(MIREL_ATPROTO_DEFAULT_PROVIDER "https://bsky.social" CACHE STRING
    "ATProto hosting provider of an empty provider field, and the picker's first preset (https)")
set(MIREL_PROVIDER_BLACKSKY "https://blacksky.app" CACHE STRING "Blacksky hosting provider address (https)")
set(MIREL_PROVIDER_EUROSKY "https://eurosky.social" CACHE STRING "Eurosky hosting provider address (https)")
foreach(_provider MIREL_ATPROTO_DEFAULT_PROVIDER MIREL_PROVIDER_BLACKSKY MIREL_PROVIDER_EUROSKY)
  if(NOT ${_provider} MATCHES "^https://")
    message(FATAL_ERROR "${_provider} must begin with https://")
  endif()
endforeach()
set(MIREL_BLUESKY_WEB_HOST "bsky.app" CACHE STRING "Bluesky web app host (profile and app-password pages)")
set(MIREL_BLACKSKY_WEB_HOST "blacksky.community" CACHE STRING "Blacksky web site host (profile and app-password pages)")
set(MIREL_MU_WEB_HOST "mu.eurosky.social" CACHE STRING "Mu web site host (profile pages of Eurosky accounts)")
set(MIREL_PUBLIC_WEB_HOST "mirel.app" CACHE STRING "The project's public web site host")
set(MIREL_GRAVATAR_WEB_HOST "gravatar.com" CACHE STRING "Gravatar web site host (the settings screen's info link)")
# The relay's host registration token ("host|" followed by it): 8 characters
# of the Base64 alphabet; the relays in use must accept it.
set(MIREL_RELAY_TOKEN "bWlyZWwx" CACHE STRING "Relay host registration token (8 Base64 characters)")
string(LENGTH "${MIREL_RELAY_TOKEN}" _relay_token_length)
if(NOT MIREL_RELAY_TOKEN MATCHES "^[A-Za-z0-9+/=]+$" OR NOT _relay_token_length EQUAL 8)
  message(FATAL_ERROR "MIREL_RELAY_TOKEN must be 8 characters of A-Z a-z 0-9 + / =")
endif()

set(MIREL_FRONTEND_DIR "${CMAKE_SOURCE_DIR}/frontend")
set(MIREL_FRONTEND_OUT "${CMAKE_BINARY_DIR}/frontend-dist")

add_subdirectory("${CMAKE_SOURCE_DIR}/tools" "${CMAKE_BINARY_DIR}/tools")

# mirel_add_frontend(<assets> <build target> <output dir> <replay origin> <live feed>):
# builds the front end with these two addresses into <output dir> (target
# <build target>) and embeds it as the object library <assets>, whose strong
# definition of embedded_asset_table() replaces the empty weak one of
# mirel_core. The program's set is `mirel_assets`; the real-window suites'
# program has one with loopback addresses (tests/e2e).
function(mirel_add_frontend assets build_target out replay_origin live_feed)
  set(stamp "${out}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -DFRONTEND_DIR=${MIREL_FRONTEND_DIR} -DOUT_DIR=${out}
            -DNPM=${MIREL_NPM} -DLOBBY_HOST=${MIREL_LOBBY_HOST} -DSTAGING_HOST=${MIREL_STAGING_HOST}
            -DREPLAY_ORIGIN=${replay_origin} -DLIVE_FEED_URL=${live_feed}
            -DGRAVATAR_HOST=${MIREL_GRAVATAR_HOST}
            -DRELAYS_FILE=${MIREL_RELAYS_FILE} -DPROVIDER_BLACKSKY=${MIREL_PROVIDER_BLACKSKY}
            -DPROVIDER_EUROSKY=${MIREL_PROVIDER_EUROSKY} -DATPROTO_DEFAULT_PROVIDER=${MIREL_ATPROTO_DEFAULT_PROVIDER}
            -DBLUESKY_WEB_HOST=${MIREL_BLUESKY_WEB_HOST}
            -DBLACKSKY_WEB_HOST=${MIREL_BLACKSKY_WEB_HOST} -DMU_WEB_HOST=${MIREL_MU_WEB_HOST}
            -DPUBLIC_WEB_HOST=${MIREL_PUBLIC_WEB_HOST} -DGRAVATAR_WEB_HOST=${MIREL_GRAVATAR_WEB_HOST}
            -DRELAY_TOKEN=${MIREL_RELAY_TOKEN}
            -P "${CMAKE_SOURCE_DIR}/cmake/frontend_build.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${MIREL_FRONTEND_INPUTS} "${CMAKE_SOURCE_DIR}/cmake/frontend_build.cmake" "${MIREL_RELAYS_FILE}"
    COMMENT "Building the front end (${build_target})"
    USES_TERMINAL VERBATIM)
  add_custom_target(${build_target} ALL DEPENDS "${stamp}")

  file(MAKE_DIRECTORY "${out}-embedded")
  set(assets_cpp "${out}-embedded/embedded_assets.cpp")
  add_custom_command(
    OUTPUT "${assets_cpp}"
    COMMAND mirel_asset_embedder "${out}" "${assets_cpp}"
    DEPENDS "${stamp}" mirel_asset_embedder
    COMMENT "Embedding the front end's build output (${build_target})"
    VERBATIM)
  # The window icon comes with it.
  set(icons_cpp "${out}-embedded/icon_assets.cpp")
  add_custom_command(
    OUTPUT "${icons_cpp}"
    COMMAND mirel_asset_embedder "${CMAKE_SOURCE_DIR}/icons" "${icons_cpp}"
            mirel::assets::icon_asset_table
    DEPENDS ${MIREL_ICON_FILES} mirel_asset_embedder
    VERBATIM)
  add_library(${assets} OBJECT "${assets_cpp}" "${icons_cpp}")
  target_include_directories(${assets} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  # The stamp's command must run in one target only: the Makefile generators
  # would otherwise run the front end's build twice at once under -j, and the
  # second Vite process refuses to start while the first holds its lock.
  add_dependencies(${assets} ${build_target})
endfunction()

if(MIREL_BUILD_FRONTEND)
  find_program(MIREL_NPM npm REQUIRED)
  file(GLOB_RECURSE MIREL_FRONTEND_INPUTS CONFIGURE_DEPENDS
    "${MIREL_FRONTEND_DIR}/src/*" "${MIREL_FRONTEND_DIR}/static/*")
  list(APPEND MIREL_FRONTEND_INPUTS
    "${MIREL_FRONTEND_DIR}/package.json" "${MIREL_FRONTEND_DIR}/package-lock.json"
    "${MIREL_FRONTEND_DIR}/svelte.config.js" "${MIREL_FRONTEND_DIR}/vite.config.ts"
    "${MIREL_FRONTEND_DIR}/tsconfig.json")
  list(FILTER MIREL_FRONTEND_INPUTS EXCLUDE REGEX "\\.test\\.ts$")
  file(GLOB MIREL_ICON_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/icons/*")
  mirel_add_frontend(mirel_assets mirel_frontend "${MIREL_FRONTEND_OUT}"
                     "${MIREL_REPLAY_ORIGIN}" "${MIREL_LIVE_FEED_URL}")
endif()
