#!/usr/bin/env bash
# Line details, bookmarks and "Save log to disk" of a pod log end to end in a real window under Xvfb, against the
# test API server (the steps and checks are in podlog_tools_smoke.py).
# Usage: podlog_tools_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 "$here/podlog_tools_smoke.py" "$bin" "$work"
