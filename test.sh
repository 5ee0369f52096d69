#!/usr/bin/env bash
# Installs what is missing, builds an optimised Kiravo in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
kiravo_install "${KIRAVO_BUILD_PACKAGES[@]}" "${KIRAVO_TEST_PACKAGES[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"
