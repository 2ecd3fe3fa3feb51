#!/usr/bin/env bash
# The front end's own checks: the types (svelte-check over every .ts and
# .svelte file), the format (Prettier with the Svelte plugin, the settings of
# frontend/.prettierrc.json) and the tests (Vitest + jsdom). setup.sh has run
# npm ci already. Each check runs even when one before it failed, so one run
# names every kind of fault.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here/frontend" || exit 1
[[ -d node_modules ]] || npm ci --no-audit --no-fund || exit 1
status=0
echo "--- types (svelte-check)"
npm run --silent check -- --fail-on-warnings || status=1
echo "--- format (prettier --check)"
npm run --silent format:check || status=1
echo "--- tests (vitest)"
npm test || status=1
exit $status
