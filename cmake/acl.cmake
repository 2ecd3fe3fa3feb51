# Embeds the permission data of config/acl (catalogues and the grant list of
# window `main`) into mirel_acl as one generated source (src/acl/CMakeLists.txt).
# The lobby host and the replay service origin of the http scope are build
# configuration, filled in here.
set(MIREL_ACL_JSON core_catalogue fs_catalogue main_window)
foreach(name IN LISTS MIREL_ACL_JSON)
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${CMAKE_SOURCE_DIR}/config/acl/${name}.json")
endforeach()

# mirel_acl_data(<output .cpp> <replay origin>): the permission data with that
# replay origin (the real-window suites' program has a loopback one).
function(mirel_acl_data out replay_origin)
  foreach(name IN LISTS MIREL_ACL_JSON)
    file(READ "${CMAKE_SOURCE_DIR}/config/acl/${name}.json" json_text)
    string(REPLACE "@LOBBY_HOST@" "${MIREL_LOBBY_HOST}" json_text "${json_text}")
    string(REPLACE "@REPLAY_ORIGIN@" "${replay_origin}" json_text "${json_text}")
    string(TOUPPER "${name}" upper)
    set(MIREL_ACL_${upper} "${json_text}")
  endforeach()
  configure_file("${CMAKE_SOURCE_DIR}/cmake/acl_data.cpp.in" "${out}" @ONLY)
endfunction()

mirel_acl_data("${MIREL_GENERATED_DIR}/acl_data.cpp" "${MIREL_REPLAY_ORIGIN}")
