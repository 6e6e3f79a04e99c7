#!/usr/bin/env bash
# Builds the viewer and opens it on the virtual camera (VZ30_DRIVER=usb and
# VZ30_USB_ID=vvvv:pppp for a real one); `scripts/run.sh deskcap` runs the recorder. Without a display it runs under a virtual
# X server (xvfb-run), where nobody sees it: use a desktop session to look at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
program=${1:-deskview}
case "$program" in
  deskview) binary=build/viewer/deskview ;;
  deskcap) binary=build/recorder/deskcap ;;
  *) echo "usage: scripts/run.sh [deskview|deskcap]" >&2; exit 2 ;;
esac
cmake --build build -j "$(nproc)" --target "$program"
export VZ30_DRIVER=${VZ30_DRIVER:-virtual}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display; running $program under xvfb-run (1280x1024)" >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$binary"
fi
exec "$binary"
