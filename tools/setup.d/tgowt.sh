#!/usr/bin/env bash
# Builds libwebrtc (Debian's libtgowt) as position-independent code, so that vorncall can link it
# into a shared library. Debian ships it only as a PIE static archive. The result is cached by
# package version outside the work tree and rebuilt only when that version is missing.
#
#   VORN_TGOWT_CACHE   parent folder of the cache (default /var/cache/vornardis as root,
#                      else ${XDG_CACHE_HOME:-~/.cache}/vornardis)
#   VORN_TGOWT_JOBS    parallel compile jobs (default: min(8, nproc))
set -euo pipefail

if [ -n "${VORN_TGOWT_CACHE:-}" ]; then
  cache=$VORN_TGOWT_CACHE
elif [ "$(id -u)" = 0 ]; then
  cache=/var/cache/vornardis
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/vornardis
fi
jobs=${VORN_TGOWT_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
mkdir -p "$cache"

# Release flavour: libwebrtc's debug checks are off (with them, a failed sound device or any
# other internal check aborts the host program). Users of the archive must define NDEBUG too,
# since class layouts depend on it; the folder name says which flavour it holds.
flavour=ndebug
# The folder is complete only once its marker exists; a finished build is never touched again.
is_built() { [ -n "$1" ] && [ -f "$cache/tgowt-$1-$flavour/.complete" ]; }

# Fast path: the machine's own package lists already name the version we have.
candidate=$(apt-cache policy libtgowt-dev 2>/dev/null | awk '/Candidate:/ {print $2}')
[ "$candidate" = "(none)" ] && candidate=""
if is_built "$candidate"; then
  echo "libtgowt $candidate (PIC) cached in $cache/tgowt-$candidate-$flavour"
  exit 0
fi

# One build at a time: several set-up runs may start together on a shared machine.
exec 9>"$cache/.tgowt.lock"
flock 9
if is_built "$candidate"; then
  echo "libtgowt $candidate (PIC) cached in $cache/tgowt-$candidate-$flavour"
  exit 0
fi

# Source packages come through a private apt configuration: deb-src twins of the machine's own
# enabled sources, with lists of their own, so the machine's apt set-up stays as it is.
work=$(mktemp -d "$cache/tgowt-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$apt_dir/cache/archives/partial"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done
: > "$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >> "$apt_dir/sources.list"
done
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
# A source without a deb-src side (a vendor repository) only warns; what matters is that Debian's has it.
apt-get "${apt_opts[@]}" update -qq || true
version=$(apt-cache "${apt_opts[@]}" showsrc libtgowt 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1)
if [ -z "$version" ]; then
  echo "tgowt.sh: no source package libtgowt found in the machine's apt sources" >&2
  exit 1
fi
if is_built "$version"; then
  echo "libtgowt $version (PIC) cached in $cache/tgowt-$version-$flavour"
  exit 0
fi

echo "building libtgowt $version with position-independent code ($jobs jobs)"
# dpkg-source unpacks the source package.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
(cd "$work" && apt-get "${apt_opts[@]}" source -qq libtgowt="$version" >/dev/null)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libtgowt-*' | head -1)
[ -n "$src" ] || { echo "tgowt.sh: unpacking the source package failed" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -qq --no-install-recommends "$src" >/dev/null

# Options as Debian's own build (protobuf, dlopen'ed PipeWire), plus PIC and the real ALSA/PulseAudio
# device modules.
dest=$cache/tgowt-$version-$flavour
rm -rf "$dest" "$dest.partial"
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O2 -g0 -DNDEBUG -fstack-protector-strong" \
  -DCMAKE_CXX_FLAGS="-O2 -g0 -DNDEBUG -fstack-protector-strong" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_INSTALL_PREFIX="$dest.partial" \
  -DBUILD_SHARED_LIBS=OFF \
  -DTG_OWT_USE_PROTOBUF=ON \
  -DTG_OWT_DLOPEN_PIPEWIRE=ON \
  -DTG_OWT_BUILD_AUDIO_BACKENDS=ON >"$work/configure.log" 2>&1 || { tail -50 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -80 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
echo "$version" > "$dest.partial/.complete"
mv "$dest.partial" "$dest"
echo "libtgowt $version (PIC) built into $dest"
