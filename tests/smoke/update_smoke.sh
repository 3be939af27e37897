#!/usr/bin/env bash
# The update window, Settings and File -> Exit end to end in a real window under Xvfb, with the maker's site and
# the cluster both at the test API server (the steps and checks are in update_smoke.py).
# Usage: update_smoke.sh PATH_TO_TRELVAN_TEST_SITE
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 "$here/update_smoke.py" "$bin" "$work"
