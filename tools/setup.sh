#!/usr/bin/env bash
# Installs what the build needs (Debian packages, the PIC libwebrtc) and builds everything.
# Safe to run again: installed packages and cached builds are kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=$(grep -v '^\s*#' tools/apt-packages.txt | awk 'NF {print $1}' | sort -u)
missing=$(for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
done)
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "== installing: $(echo $missing)"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# Further set-up steps of the subsystems (e.g. the PIC libwebrtc for vorncall).
for step in tools/setup.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  bash "$step"
done

build=${VORN_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja ${VORN_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"${VORN_JOBS:-$(nproc)}"
