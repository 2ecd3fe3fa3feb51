# The replay service's origin and the live record feed's address: build
# configuration, checked here. Each is https (wss), or plain http (ws) only
# for a loopback host (localhost, 127.0.0.0/8, [::1]), the tests' fakes. The
# origin feeds the page's http scope, kReplayOrigin and the front end; the
# feed address goes to the front end only.
set(MIREL_REPLAY_ORIGIN "https://replay.mirel.app" CACHE STRING
    "Replay service origin: scheme, host and port, no path (https; http only on loopback)")
set(MIREL_LIVE_FEED_URL "wss://jetstream2.us-east.bsky.network/subscribe" CACHE STRING
    "Live record feed (Jetstream) subscribe endpoint (wss; ws only on loopback)")

# <secure>: the scheme that is always allowed; <plain>: the one allowed on loopback.
function(mirel_check_address var secure plain allow_path)
  set(value "${${var}}")
  set(host_re "([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])")
  if(allow_path)
    set(path_re "(/[A-Za-z0-9._~!$&'()*+,;=:@%/-]*)?")
  else()
    set(path_re "")
  endif()
  if(NOT value MATCHES "^(${secure}|${plain})://${host_re}(:([0-9]+))?${path_re}$")
    if(allow_path)
      message(FATAL_ERROR "${var} must be ${secure}://<host>[:<port>][/<path>] without query: '${value}'")
    else()
      message(FATAL_ERROR "${var} must be ${secure}://<host>[:<port>] without path: '${value}'")
    endif()
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  set(host "${CMAKE_MATCH_2}")
  set(port "${CMAKE_MATCH_5}")
  if(NOT port STREQUAL "" AND (port LESS 1 OR port GREATER 65535))
    message(FATAL_ERROR "${var} has no valid port: '${value}'")
  endif()
  if(scheme STREQUAL plain)
    string(TOLOWER "${host}" lower)
    if(NOT (lower STREQUAL "localhost" OR lower STREQUAL "[::1]" OR lower MATCHES "^127\\.[0-9.]*$"))
      message(FATAL_ERROR "${var} must use ${secure}:// (${plain}:// only for a loopback host): '${value}'")
    endif()
  endif()
endfunction()

mirel_check_address(MIREL_REPLAY_ORIGIN https http OFF)
mirel_check_address(MIREL_LIVE_FEED_URL wss ws ON)
