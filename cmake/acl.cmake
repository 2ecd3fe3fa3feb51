# Embeds the permission data of config/acl (catalogues and the grant list of
# window `main`) into mirel_core as one generated source. The lobby host and
# the replay service origin of the http scope are build configuration, filled
# in here.
set(MIREL_ACL_JSON core_catalogue fs_catalogue main_window)
foreach(name IN LISTS MIREL_ACL_JSON)
  set(json_file "${CMAKE_SOURCE_DIR}/config/acl/${name}.json")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${json_file}")
  file(READ "${json_file}" json_text)
  string(REPLACE "@LOBBY_HOST@" "${MIREL_LOBBY_HOST}" json_text "${json_text}")
  string(REPLACE "@REPLAY_ORIGIN@" "${MIREL_REPLAY_ORIGIN}" json_text "${json_text}")
  string(TOUPPER "${name}" upper)
  set(MIREL_ACL_${upper} "${json_text}")
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/cmake/acl_data.cpp.in" "${MIREL_GENERATED_DIR}/acl_data.cpp" @ONLY)
target_sources(mirel_core PRIVATE "${MIREL_GENERATED_DIR}/acl_data.cpp")
