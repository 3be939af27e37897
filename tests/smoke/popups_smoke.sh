#!/usr/bin/env bash
# Every menu, context menu, combo and popup of the real program opened once in a real window under Xvfb, against
# the test API server; quick Ctrl chords and File -> Exit with the pointer kept still (steps in popups_smoke.py).
# Usage: popups_smoke.sh PATH_TO_TRELVAN_TEST_SITE
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 "$here/popups_smoke.py" "$bin" "$work"
