# Fakes of the outside servers that are Node programs (tests/fakes/<name>/).
# Fixed loopback ports are held by a CTest RESOURCE_LOCK, so `ctest -j` never
# runs two suites on one: a suite that starts the fake relay on its default
# address 127.0.0.2:8001 takes `relay_8001`; one that also binds the page's
# local game port takes `game_port_6000` (and `game_port_6001`).
find_program(MIREL_NODE node REQUIRED)
set(MIREL_FAKE_RELAY "${CMAKE_SOURCE_DIR}/tests/fakes/relay-server/main.mjs")

# The fake relay on its default address through real sockets: one
# registration, one join and one datagram through the tunnel.
add_test(NAME fake_relay_server
         COMMAND "${MIREL_NODE}" "${CMAKE_SOURCE_DIR}/tests/fakes/relay-server/check.mjs"
                 --token "${MIREL_RELAY_TOKEN}")
set_tests_properties(fake_relay_server PROPERTIES LABELS integration TIMEOUT 30 RESOURCE_LOCK relay_8001)
