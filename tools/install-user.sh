#!/usr/bin/env bash
# Installs the built program for the current user in the layout the program can update itself in:
#   $VORN_INSTALL_ROOT/<version>/   the program folder (VornArdis, vorn-miniapp, libvorncall.so,
#                                   libvornnet.so, libvorncodecs.so, libvornmedia.so)
#   $VORN_INSTALL_ROOT/current      a link to the version folder in use
# (default root ~/.local/lib/vornardis), with ~/.local/bin/vornardis and a menu entry starting
# current/VornArdis. Builds first when there is no build. Run again after a rebuild to replace
# the folder of the same version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-$root/build}
prefix=${VORN_INSTALL_ROOT:-$HOME/.local/lib/vornardis}
[ -x "$build/bin/VornArdis" ] || "$root/tools/setup.sh"
# The version the built program itself carries (CMake's project version), the one its updater
# compares offers with.
version=$("$build/bin/VornArdis" --version)
case $version in
  ''|*[!0-9.]*) echo "the program in $build gives no version" >&2; exit 1 ;;
esac

mkdir -p "$prefix"
if [ -e "$prefix/current" ] && [ ! -L "$prefix/current" ]; then
  echo "$prefix/current exists and is not a link; not touching it" >&2
  exit 1
fi
staging=$(mktemp -d "$prefix/.staging-XXXXXX")
trap 'rm -rf "$staging"' EXIT
install -m 755 "$build/bin/VornArdis" "$staging/VornArdis"
# The mini-apps' page host sits next to the program (absent in a build without the web engine).
[ -e "$build/bin/vorn-miniapp" ] && install -m 755 "$build/bin/vorn-miniapp" "$staging/vorn-miniapp"
[ -e "$build/bin/libvorncall.so" ] && install -m 644 "$build/bin/libvorncall.so" "$staging/libvorncall.so"
# The network module: without it the program reaches no service.
[ -e "$build/bin/libvornnet.so" ] && install -m 644 "$build/bin/libvornnet.so" "$staging/libvornnet.so"
[ -e "$build/bin/libvorncodecs.so" ] && install -m 644 "$build/bin/libvorncodecs.so" "$staging/libvorncodecs.so"
[ -e "$build/bin/libvornmedia.so" ] && install -m 644 "$build/bin/libvornmedia.so" "$staging/libvornmedia.so"
chmod 755 "$staging"
rm -rf "$prefix/$version"
mv "$staging" "$prefix/$version"
ln -sfn "$version" "$prefix/.current-new"
mv -T "$prefix/.current-new" "$prefix/current"

mkdir -p "$HOME/.local/bin" "${XDG_DATA_HOME:-$HOME/.local/share}/applications"
ln -sfn "$prefix/current/VornArdis" "$HOME/.local/bin/vornardis"
cat > "${XDG_DATA_HOME:-$HOME/.local/share}/applications/vornardis.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=ВорнАрдис
Comment=Мессенджер ВорнАрдис
Exec="$prefix/current/VornArdis"
Terminal=false
Categories=Network;InstantMessaging;
DESKTOP
echo "installed $version in $prefix (current -> $version)"
