#!/usr/bin/env bash
# Runs every test headless: installs and builds first (tools/setup.sh), then runs CTest with a
# private X server, a private runtime folder and whatever test services tools/test-env.d starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${VORN_BUILD_DIR:-$root/build}

scratch=$(mktemp -d)
trap 'for f in "$scratch"/*.cleanup; do [ -e "$f" ] && bash "$f"; done; rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export VORN_TEST_SCRATCH="$scratch"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Offscreen windows draw in software. Without this the offscreen platform opens GLX on the private
# X server for the web engine's shared context: Mesa's driver loads in every test program and, unloaded
# at exit, leaves allocations the leak checker cannot name.
export QT_QPA_OFFSCREEN_NO_GLX=1
export LC_ALL=C.UTF-8

# Test services (each script may write "$scratch/<name>.cleanup" to stop what it started).
for env in "$root"/tools/test-env.d/*.sh; do
  [ -e "$env" ] || continue
  # shellcheck disable=SC1090
  source "$env"
done

cd "$build"
status=0
xvfb-run -a -s '-screen 0 1280x800x24' \
  ctest --output-on-failure -j"${VORN_TEST_JOBS:-$(nproc)}" ${VORN_CTEST_ARGS:-} || status=$?
if [ "$status" -ne 0 ]; then
  # The failures once more, short, at the end of the log where they are read.
  echo "==== what failed"
  "$root/tools/failure-digest.sh" "$build"
fi
exit "$status"
