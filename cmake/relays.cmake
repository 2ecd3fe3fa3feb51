# The relay presets are build configuration kept in one JSON file, read here
# for the backend's latency probe and imported by the front end's relay picker,
# so the two lists cannot drift. Writes ${MIREL_GENERATED_DIR}/relay_presets.hpp.
set(MIREL_RELAYS_FILE "${CMAKE_SOURCE_DIR}/config/relays.json" CACHE FILEPATH
    "Relay presets (ids, host names, port) shared with the front end")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MIREL_RELAYS_FILE}")

file(READ "${MIREL_RELAYS_FILE}" _relays_json)
string(JSON MIREL_RELAY_PORT GET "${_relays_json}" port)
string(JSON MIREL_RELAY_COUNT LENGTH "${_relays_json}" presets)
if(NOT MIREL_RELAY_PORT MATCHES "^[0-9]+$" OR MIREL_RELAY_PORT LESS 1 OR MIREL_RELAY_PORT GREATER 65535)
  message(FATAL_ERROR "${MIREL_RELAYS_FILE}: port must be 1..65535")
endif()
if(MIREL_RELAY_COUNT LESS 1)
  message(FATAL_ERROR "${MIREL_RELAYS_FILE}: no presets")
endif()

set(MIREL_RELAY_HOSTS_CXX "")
math(EXPR _relay_last "${MIREL_RELAY_COUNT} - 1")
foreach(_i RANGE ${_relay_last})
  string(JSON _id GET "${_relays_json}" presets ${_i} id)
  string(JSON _host GET "${_relays_json}" presets ${_i} host)
  # The front end draws the code as a flag class name; nothing else of the
  # picker's keys (label) matters here.
  string(JSON _country ERROR_VARIABLE _country_err GET "${_relays_json}" presets ${_i} country_code)
  if(_country_err OR NOT _country MATCHES "^[a-z][a-z]$")
    message(FATAL_ERROR "${MIREL_RELAYS_FILE}: preset ${_i} needs a country_code of two lower-case letters")
  endif()
  # Plain host names only: the text goes into C++ source and onto the network.
  if(NOT _host MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "${MIREL_RELAYS_FILE}: preset ${_i} has no plain host name: ${_host}")
  endif()
  if(NOT _host MATCHES "^${_id}(\\.|$)")
    message(FATAL_ERROR "${MIREL_RELAYS_FILE}: host ${_host} does not begin with its id ${_id}")
  endif()
  string(APPEND MIREL_RELAY_HOSTS_CXX "    \"${_host}\",\n")
endforeach()

configure_file("${CMAKE_SOURCE_DIR}/config/relay_presets.hpp.in"
               "${MIREL_GENERATED_DIR}/relay_presets.hpp" @ONLY)
