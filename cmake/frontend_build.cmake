# Runs as `cmake -P`: installs the front end's npm packages when they are
# missing or older than the lock file, then builds the front end into OUT_DIR.
# Inputs: FRONTEND_DIR, OUT_DIR, NPM, HOSTS_FILE (the JSON object of the
# page's hosts, cmake/hosts.cmake) and RELAYS_FILE (the relay presets).
# The program's and the real-window suites' front ends are built from the one
# front-end folder by two targets that -j runs at once: npm ci and Vite's
# .svelte-kit folder are shared, so one build waits for the other.
file(LOCK "${FRONTEND_DIR}/.build.lock" GUARD PROCESS TIMEOUT 1800)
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
# The page's hosts are the build's (frontend/src/lib/config/hosts.ts).
file(READ "${HOSTS_FILE}" hosts_json)
set(ENV{VITE_MIREL_HOSTS} "${hosts_json}")
# The relay picker shows the very presets the backend's probe was built with.
file(READ "${RELAYS_FILE}" relays_json)
set(ENV{VITE_MIREL_RELAYS} "${relays_json}")
execute_process(COMMAND "${NPM}" run build
                WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front end's build failed")
endif()
