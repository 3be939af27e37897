#!/usr/bin/env bash
# Column sets end to end in a real window under Xvfb: a right click on a line, "Configure custom columns", the
# name typed, "Generate regex", "Apply": the table shows the generated visible columns with their values and
# app.ron holds the set; on the next start the set is offered in the column menu's "Custom columns" submenu and
# applies to the new tab.
# Usage: columns_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig SPDLOG_LEVEL=debug GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$work/stderr" ] && tail -n 20 "$work/stderr" >&2; exit 1; }

# The window sits at 160,140 on the 1920 x 1080 screen; the table's header is at 232, its rows start at 246.
header() { python3 "$here/shot_regions.py" "$work/shot.png" 160 232 800 14 ends; }
row_ends() { python3 "$here/shot_regions.py" "$work/shot.png" 160 246 800 64 ends; }
# A click held for a while, as a person clicks; the program may be between frames.
click() { xdotool mousemove "$1" "$2"; sleep 0.3; xdotool mousedown "${3:-1}"; sleep 0.2; xdotool mouseup "${3:-1}"; sleep 0.6; }
# The program's log is written through a buffer: read it once the program has ended.
last_log() { ls "$work"/data/trelvan/logs/trelvan_*.log | tail -n1; }
applied="Applying column set Web: columns Line, Matches, Level, HttpMethod, Message"

source "$here/x11.sh"
close() {
  python3 "$here/close_window.py" "$wid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "the program did not end after its window was closed"; fi
  wait "$pid" || fail "the program ended with status $?"
}

cat >"$work/web.log" <<'LOG'
2024-01-01T10:00:00.001Z INFO [main] GET orders 200 took 12ms
2024-01-01T10:00:00.002Z WARN [pool-1] POST users 201 took 40ms
2024-01-01T10:00:00.003Z ERROR [main] DELETE items 500 took 3ms
LOG

start_program "$work/web.log"
xdotool windowfocus "$wid"; sleep 0.3
for _ in $(seq 1 40); do shot; [ "$(row_ends | wc -w)" = 3 ] && break; sleep 0.25; done
[ "$(row_ends | wc -w)" = 3 ] || fail "the three lines are not shown: $(row_ends)"
header_before=$(header); rows_before=$(row_ends)

# The context menu of the first line, its one button, then the editor centred in the window.
click 600 256 3
click 675 269
sleep 0.5
click 923 385
xdotool type --delay 60 Web
sleep 0.5
# "Generate regex" is the lower of the two buttons right of the regex field. The field ends where the editor's
# scroll bar leaves room, so the button's icon is found in the screenshot, in its row left of the bar.
shot
generate=$(python3 "$here/shot_regions.py" "$work/shot.png" 1240 536 105 16 cols | awk '{print $NF}')
[ -n "$generate" ] || fail "no button right of the regex field"
click $(( (${generate%-*} + ${generate#*-}) / 2 )) 543
xdotool mousemove 900 650; sleep 0.2
for _ in $(seq 1 10); do xdotool click 5; sleep 0.1; done
sleep 0.5
click 582 727    # "Apply", at the foot of the scrolled window
for _ in $(seq 1 20); do shot; [ "$(header)" != "$header_before" ] && [ "$(row_ends)" != "$rows_before" ] && break; sleep 0.25; done
[ "$(header)" != "$header_before" ] || fail "the table's header did not change"
[ "$(row_ends)" != "$rows_before" ] || fail "the rows did not change after applying"
echo "smoke: applied the generated set: header $(header), rows $(row_ends)"
close
grep -q "$applied" "$(last_log)" || fail "the log does not show the set applied with the generated columns"

ron=$work/data/trelvan/app.ron
grep -q 'name:\\"Web\\"' "$ron" || fail "app.ron holds no set named Web"
grep -q '(?<Level>' "$ron" || fail "app.ron lacks the generated expression"
echo "smoke: app.ron holds the set"

start_program "$work/web.log"
for _ in $(seq 1 40); do shot; [ "$(row_ends | wc -w)" = 3 ] && break; sleep 0.25; done
header_before=$(header)
click 178 211    # "Select columns"
xdotool mousemove 215 283; sleep 1.2   # "Custom columns"
click 317 284    # the set's name
for _ in $(seq 1 20); do shot; [ "$(header)" != "$header_before" ] && break; sleep 0.25; done
[ "$(header)" != "$header_before" ] || fail "the stored set did not change the new tab's header"
close
grep -q "$applied" "$(last_log)" || fail "the second start's log does not show the stored set applied"
echo "smoke: the stored set applied to a new tab from the submenu"
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work"
