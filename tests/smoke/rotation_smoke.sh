#!/usr/bin/env bash
# A followed file rotated both ways in a real window under Xvfb: copied and truncated in place, then renamed
# away and created again under its name, with lines written all along. Every line appears once, the new ones
# after the old, and the log says nothing was lost to a read error.
# Usage: rotation_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig SPDLOG_LEVEL=debug GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$work/stderr" ] && cat "$work/stderr" >&2; exit 1; }

# Lines $2..$3 named $1, one second apart, so the table's time order is the order they were written in.
lines_of() { for i in $(seq "$2" "$3"); do echo "2024-01-01T10:00:$(printf %02d "$i").000Z $1 line $i"; done; }
source "$here/x11.sh"

lines_of first 1 5 >"$work/app.log"
start_program "$work/app.log"
xdotool mousemove 800 900
wait_rows 5
echo "smoke: 5 lines shown"

# Copied away and truncated in place, while the writer goes on.
cp "$work/app.log" "$work/app.log.1"
: >"$work/app.log"
lines_of truncated 6 8 >>"$work/app.log"
sleep 0.3
lines_of truncated 9 10 >>"$work/app.log"
wait_rows 10
echo "smoke: after copy and truncate: 10 rows"

# Renamed away; the writer finishes its last line in the old file, then starts a new one under the name.
mv "$work/app.log" "$work/app.log.2"
lines_of renamed 11 11 >>"$work/app.log.2"
lines_of created 12 14 >"$work/app.log"
sleep 0.3
lines_of created 15 16 >>"$work/app.log"
wait_rows 16
echo "smoke: after rename and create: 16 rows"
sleep 1
shot
[ "$(rows)" = 16 ] || fail "the rows changed after the rotation settled: $(rows)"
[ -n "${TRELVAN_SMOKE_SHOT:-}" ] && cp "$work/shot.png" "$TRELVAN_SMOKE_SHOT"

python3 "$here/close_window.py" "$wid"
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "the program did not end after its window was closed"; fi
wait "$pid" || fail "the program ended with status $?"
log=$(ls "$work"/data/trelvan/logs/trelvan_*.log | tail -n1)
! grep -q "Failed to read file" "$log" || fail "the log reports a read error"
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work"
