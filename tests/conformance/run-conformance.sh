#!/usr/bin/env bash
# CTest entry: runs the official JavaScript client against a fresh stand-in.
# Exit 77 (skipped) only when node is not installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1"
tests="${2:-conformance.test.mjs}"
if ! command -v node >/dev/null 2>&1; then
    echo "SKIPPED: node is not installed; scripts/install-deps installs it"
    exit 77
fi
if [[ ! -d "$here/node_modules/@supabase/supabase-js" ]]; then
    echo "node_modules missing in $here: run scripts/install-deps (it installs the pinned client from package-lock.json)" >&2
    exit 1
fi
cd "$here"
QUORVEL_LOCALBACKEND="$server" exec node --test --test-reporter=spec "$tests"
