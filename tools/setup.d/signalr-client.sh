#!/usr/bin/env bash
# The official SignalR JavaScript client, for the hub conformance test of the stand-in service.
# Installed once into a cache folder outside the work tree; the test skips when it is missing.
set -euo pipefail

if [ "$(id -u)" = 0 ]; then
  cache=${VORN_SIGNALR_CACHE:-/var/cache/vornardis/signalr-client}
else
  cache=${VORN_SIGNALR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornardis/signalr-client}
fi
version=10.0.11

if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  # Node from Debian when the machine has none of its own.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null \
    || { echo "signalr-client: no npm; the conformance test will be skipped"; exit 0; }
fi
if [ -f "$cache/node_modules/@microsoft/signalr/package.json" ] \
   && grep -q "\"version\": \"$version\"" "$cache/node_modules/@microsoft/signalr/package.json"; then
  exit 0
fi
mkdir -p "$cache"
# Errors stay visible: a registry this machine cannot reach or trust is then named in the log.
npm install --loglevel=error --no-audit --no-fund --prefix "$cache" "@microsoft/signalr@$version" \
  || echo "signalr-client: npm install failed; the conformance test will be skipped"
