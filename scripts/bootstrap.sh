#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Idempotent: does nothing when everything is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  libusb-1.0-0-dev libumockdev-dev umockdev
  poppler-utils fonts-liberation xvfb xauth
  dpkg-dev desktop-file-utils
  openbox xdotool xcompmgr x11-apps x11-utils x11-xserver-utils imagemagick python3
  tesseract-ocr tesseract-ocr-eng weston qt6-wayland
  libpipewire-0.3-dev libspa-0.2-dev pipewire pipewire-bin pipewire-v4l2
  gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-plugins-base
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "bootstrap: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists yet; refresh them once before installing.
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
