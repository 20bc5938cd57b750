#!/usr/bin/env bash
# Installs and builds, starts the stand-in service with its demo data, then the program against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${VORN_BUILD_DIR:-$root/build}

"$build/bin/vorn-devserver" --port 8765 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
sleep 0.5
"$build/bin/VornArdis" "$@"
