#!/usr/bin/env bash
# Pod logs end to end in a real window under Xvfb, against the test API server: pick a namespace, tick two
# pods, "Load logs", then "Load previous logs" (the steps and checks are in podlog_smoke.py).
# Usage: podlog_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 "$here/podlog_smoke.py" "$bin" "$work"
