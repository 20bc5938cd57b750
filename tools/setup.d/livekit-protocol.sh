#!/usr/bin/env bash
# LiveKit's published signalling definitions (npm @livekit/protocol), for the test that checks the
# bytes of our own signalling codec against them. Installed once into a cache folder outside the
# work tree; the test skips when it is missing.
set -euo pipefail

if [ "$(id -u)" = 0 ]; then
  cache=${VORN_LIVEKIT_PROTOCOL_CACHE:-/var/cache/vornardis/livekit-protocol}
else
  cache=${VORN_LIVEKIT_PROTOCOL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornardis/livekit-protocol}
fi
version=1.54.1

if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null \
    || { echo "livekit-protocol: no npm; the codec conformance test will be skipped"; exit 0; }
fi
if [ -f "$cache/node_modules/@livekit/protocol/package.json" ] \
   && grep -q "\"version\": \"$version\"" "$cache/node_modules/@livekit/protocol/package.json"; then
  exit 0
fi
mkdir -p "$cache"
npm install --loglevel=error --no-audit --no-fund --prefix "$cache" "@livekit/protocol@$version" \
  || echo "livekit-protocol: npm install failed; the codec conformance test will be skipped"
