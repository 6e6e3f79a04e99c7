#!/bin/sh
# Installs the build into a scratch prefix, as `cmake --install` does for a user or
# the package, and checks what a desktop needs: both programs, menu entries that
# desktop-file-validate accepts, the icon they name, the manual pages and, for a build
# with a camera id, the udev rule that gives that camera to the user at the seat.
#   install_check.sh <build folder> <camera id or empty>
set -eu
build=$1
usb_id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install_check: $*" >&2; exit 1; }

for program in deskview deskcap; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
  entry=$prefix/share/applications/$program.desktop
  [ -f "$entry" ] || fail "$program.desktop missing"
  desktop-file-validate "$entry" || fail "$program.desktop is not valid"
  grep -qx "Exec=$program" "$entry" || fail "$program.desktop does not start $program"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16 32 48 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "icon $icon at $size missing"
  done
  gzip -dc "$prefix/share/man/man1/$program.1.gz" | grep -q "VZ30_USB_ID" || fail "man page of $program"
done

rules=$prefix/lib/udev/rules.d/70-deskview-camera.rules
if [ -n "$usb_id" ]; then
  vendor=$(echo "$usb_id" | cut -d: -f1 | tr A-F a-f)
  product=$(echo "$usb_id" | cut -d: -f2 | tr A-F a-f)
  grep -q "ATTR{idVendor}==\"$vendor\", ATTR{idProduct}==\"$product\", TAG+=\"uaccess\"" "$rules" ||
    fail "udev rule for $usb_id missing or wrong"
else
  [ ! -e "$rules" ] || fail "a udev rule without a camera id"
fi
echo "install_check: ok"
