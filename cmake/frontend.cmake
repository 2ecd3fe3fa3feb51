# The front end: built with npm into the build folder and embedded into the
# program as the asset set (target `mirel_assets`).
option(MIREL_BUILD_FRONTEND "Build the front end with npm and embed it" ON)

set(MIREL_FRONTEND_DIR "${CMAKE_SOURCE_DIR}/frontend")
set(MIREL_FRONTEND_OUT "${CMAKE_BINARY_DIR}/frontend-dist")

add_subdirectory("${CMAKE_SOURCE_DIR}/tools" "${CMAKE_BINARY_DIR}/tools")

# mirel_add_frontend(<assets> <build target> <output dir> <replay origin> <live feed>):
# builds the front end with these two addresses and the other hosts of
# config/hosts.json (cmake/hosts.cmake) into <output dir> (target
# <build target>) and embeds it as the object library <assets>, whose strong
# definition of embedded_asset_table() replaces the empty weak one of
# mirel_asset_provider. The program's set is `mirel_assets`; the real-window
# suites' program has one with loopback addresses (tests/e2e).
function(mirel_add_frontend assets build_target out replay_origin live_feed)
  set(stamp "${out}.stamp")
  # Written only when it changes, so a new configure rebuilds nothing.
  set(hosts_file "${out}.hosts.json")
  mirel_frontend_hosts_json(hosts_json "MIREL_REPLAY_ORIGIN=${replay_origin}"
                            "MIREL_LIVE_FEED_URL=${live_feed}")
  file(CONFIGURE OUTPUT "${hosts_file}" CONTENT "${hosts_json}\n" @ONLY)
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -DFRONTEND_DIR=${MIREL_FRONTEND_DIR} -DOUT_DIR=${out}
            -DNPM=${MIREL_NPM} -DHOSTS_FILE=${hosts_file} -DRELAYS_FILE=${MIREL_RELAYS_FILE}
            -P "${CMAKE_SOURCE_DIR}/cmake/frontend_build.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${MIREL_FRONTEND_INPUTS} "${CMAKE_SOURCE_DIR}/cmake/frontend_build.cmake" "${MIREL_RELAYS_FILE}"
            "${hosts_file}"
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
    "${MIREL_FRONTEND_DIR}/tsconfig.json" "${MIREL_FRONTEND_DIR}/scripts/preload-page.mjs")
  list(FILTER MIREL_FRONTEND_INPUTS EXCLUDE REGEX "\\.test\\.ts$")
  file(GLOB MIREL_ICON_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/icons/*")
  mirel_add_frontend(mirel_assets mirel_frontend "${MIREL_FRONTEND_OUT}"
                     "${MIREL_REPLAY_ORIGIN}" "${MIREL_LIVE_FEED_URL}")
endif()
