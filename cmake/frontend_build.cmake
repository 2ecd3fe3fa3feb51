# Runs as `cmake -P`: installs the front end's npm packages when they are
# missing or older than the lock file, then builds the front end into OUT_DIR.
# Inputs: FRONTEND_DIR, OUT_DIR, NPM and the hosts LOBBY_HOST, STAGING_HOST,
# the replay service origin REPLAY_ORIGIN, the live feed address LIVE_FEED_URL,
# GRAVATAR_HOST, the provider addresses ATPROTO_DEFAULT_PROVIDER,
# PROVIDER_BLACKSKY and PROVIDER_EUROSKY, the web hosts BLUESKY_WEB_HOST, BLACKSKY_WEB_HOST,
# MU_WEB_HOST, PUBLIC_WEB_HOST, GRAVATAR_WEB_HOST, RELAYS_FILE and the relay
# registration token RELAY_TOKEN.
set(lock "${FRONTEND_DIR}/package-lock.json")
set(modules "${FRONTEND_DIR}/node_modules")
if(NOT EXISTS "${modules}" OR "${lock}" IS_NEWER_THAN "${modules}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${FRONTEND_DIR}")
  endif()
  file(TOUCH "${modules}")
endif()

# A clean output folder: a file removed from the front end must not stay embedded.
file(REMOVE_RECURSE "${OUT_DIR}")
set(ENV{MIREL_FRONTEND_OUT} "${OUT_DIR}")
set(ENV{VITE_MIREL_LOBBY_HOST} "${LOBBY_HOST}")
set(ENV{VITE_MIREL_STAGING_HOST} "${STAGING_HOST}")
set(ENV{VITE_MIREL_REPLAY_ORIGIN} "${REPLAY_ORIGIN}")
set(ENV{VITE_MIREL_LIVE_FEED_URL} "${LIVE_FEED_URL}")
set(ENV{VITE_MIREL_GRAVATAR_HOST} "${GRAVATAR_HOST}")
set(ENV{VITE_MIREL_ATPROTO_DEFAULT_PROVIDER} "${ATPROTO_DEFAULT_PROVIDER}")
set(ENV{VITE_MIREL_PROVIDER_BLACKSKY} "${PROVIDER_BLACKSKY}")
set(ENV{VITE_MIREL_PROVIDER_EUROSKY} "${PROVIDER_EUROSKY}")
set(ENV{VITE_MIREL_BLUESKY_WEB_HOST} "${BLUESKY_WEB_HOST}")
set(ENV{VITE_MIREL_BLACKSKY_WEB_HOST} "${BLACKSKY_WEB_HOST}")
set(ENV{VITE_MIREL_MU_WEB_HOST} "${MU_WEB_HOST}")
set(ENV{VITE_MIREL_PUBLIC_WEB_HOST} "${PUBLIC_WEB_HOST}")
set(ENV{VITE_MIREL_GRAVATAR_WEB_HOST} "${GRAVATAR_WEB_HOST}")
set(ENV{VITE_MIREL_RELAY_TOKEN} "${RELAY_TOKEN}")
# The relay picker shows the very presets the backend's probe was built with.
file(READ "${RELAYS_FILE}" relays_json)
set(ENV{VITE_MIREL_RELAYS} "${relays_json}")
execute_process(COMMAND "${NPM}" run build
                WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front end's build failed")
endif()
