#!/usr/bin/env bash
# Installs what is missing, builds Kiravo in build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
kiravo_install "${KIRAVO_BUILD_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc 2>/dev/null || echo 2)"
if [[ ! -x build/app/kiravo ]]; then
    echo "The window is not built yet; the analysis is: try build/bench/kiravo-bench examples/engine_run_up.csv"
    exit 0
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display: Kiravo is a desktop program and needs one." >&2
    echo "On a machine without a screen, run it under Xvfb (Debian package xvfb):" >&2
    echo "  xvfb-run -a build/app/kiravo" >&2
    exit 1
fi
exec build/app/kiravo "$@"
