#!/usr/bin/env bash
# Installs and builds, starts the stand-in service with its demo data, then the program against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${VORN_BUILD_DIR:-$root/build}

"$build/bin/vorn-devserver" --port 8765 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
# Wait until the stand-in answers (it prints the demo sign-in code on start).
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null && break
  sleep 0.1
done
"$build/bin/VornArdis" "$@"
