#!/usr/bin/env bash
# Builds the Debian package of deskview and deskcap: a Release build of what the
# package holds, then CPack's DEB generator, leaving one .deb in dist/.
#
#   VZ30_USB_ID=vvvv:pppp scripts/package.sh
#
# VZ30_USB_ID is the camera's USB id as lsusb prints it: the programs' default and the
# id of the udev rule that gives the user at the seat the camera. Without it the
# package has neither.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/bootstrap.sh

usb_id=${VZ30_USB_ID:-}
if [[ -z "$usb_id" ]]; then
  echo "package.sh: VZ30_USB_ID is not set: the package gets no camera id and no udev rule" >&2
fi

build=build-package
# Only the programs and their desktop files are built; installing must not wait for
# the tests and benchmarks (the "all" target).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ30_USB_ID="$usb_id" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target deskview deskcap vz_desktop_files

rm -rf dist "$build/_CPack_Packages"
mkdir -p dist
(cd "$build" && cpack -G DEB -B "$root/dist" >/dev/null)
rm -rf dist/_CPack_Packages
debs=(dist/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "package.sh: expected one .deb in dist/" >&2; exit 1; }
echo "package.sh: ${debs[0]}"
dpkg-deb --field "${debs[0]}" Package Version Depends
