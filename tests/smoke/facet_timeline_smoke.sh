#!/usr/bin/env bash
# The timeline and the facet pane of a pod-log tab in a real window under Xvfb, against the test API server
# (the steps and checks are in facet_timeline_smoke.py).
# Usage: facet_timeline_smoke.sh PATH_TO_TRELVAN [SHOTS_DIR]
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 "$here/facet_timeline_smoke.py" "$bin" "$work" "${2:-}"
