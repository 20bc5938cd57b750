#!/usr/bin/env bash
# An independent WebRTC implementation (the Node binding @roamhq/wrtc, its own libwebrtc build),
# for the call media test that calls the library from a peer that is not the library itself.
# Installed once into a cache folder outside the work tree; the test skips when it is missing.
set -euo pipefail

if [ "$(id -u)" = 0 ]; then
  cache=${VORN_WRTC_CACHE:-/var/cache/vornardis/wrtc-peer}
else
  cache=${VORN_WRTC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornardis/wrtc-peer}
fi
version=0.10.0

if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  # Node from Debian when the machine has none of its own.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null \
    || { echo "wrtc-peer: no npm; the independent-peer call test will be skipped"; exit 0; }
fi
if [ -f "$cache/node_modules/@roamhq/wrtc/package.json" ] \
   && grep -q "\"version\": \"$version\"" "$cache/node_modules/@roamhq/wrtc/package.json"; then
  exit 0
fi
mkdir -p "$cache"
# Errors stay visible: a registry this machine cannot reach or trust is then named in the log.
npm install --loglevel=error --no-audit --no-fund --prefix "$cache" "@roamhq/wrtc@$version" \
  || echo "wrtc-peer: npm install failed; the independent-peer call test will be skipped"
