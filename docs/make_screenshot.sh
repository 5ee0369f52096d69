#!/usr/bin/env bash
# Remakes docs/screenshot.png: the real Kiravo under Xvfb after a run on an example capture.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x build/app/kiravo ]] || ./test.sh
tests/e2e/run_under_xvfb.sh build/app/kiravo examples/engine_run_up.csv \
    --screenshot docs/screenshot.png
