#!/usr/bin/env bash
# The front end's own tests (Vitest + jsdom). setup.sh has run npm ci already.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here/frontend"
[[ -d node_modules ]] || npm ci --no-audit --no-fund
npm test
