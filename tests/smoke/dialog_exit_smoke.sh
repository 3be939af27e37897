#!/usr/bin/env bash
# The file dialog's round trip and File -> Exit, each many times in a real window under Xvfb, with the pointer
# kept still after each press (steps in dialog_exit_smoke.py).
# Usage: dialog_exit_smoke.sh PATH_TO_TRELVAN_TEST_SITE [DIALOGS [RUNS]]
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

# -noreset: the server must not reset when its last client goes, or the next program may start during the reset.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 "$here/dialog_exit_smoke.py" "$bin" "$work" "${2:-50}" "${3:-50}"
