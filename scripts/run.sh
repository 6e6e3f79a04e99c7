#!/usr/bin/env bash
# Builds the programs and runs the device-link demo on the virtual camera.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vz-linkdemo
export VZ30_DRIVER=${VZ30_DRIVER:-virtual}
exec build/tools/linkdemo/vz-linkdemo
