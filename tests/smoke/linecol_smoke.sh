#!/usr/bin/env bash
# A followed file of 1,000,000 lines in a real window under Xvfb, read back from screenshots at the default zoom and
# at the largest step: the Line column shows 1000000 whole (seven digits, its zeros of one width, left of the
# column's border) in the last row, which is fully inside the window. At the largest step the active tab (its
# height and its title) is three times as large. A drag of the table's scroll bar with the real pointer moves the
# view away from the end, and back. The screenshots are kept beside the test as linecol_zoom1.png and
# linecol_zoom3.png.
# Usage: linecol_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"
shots=$PWD

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3; shots=$4
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$work/stderr" ] && tail -n 20 "$work/stderr" >&2; exit 1; }

# The window sits at 160,140 on the 1920 x 1080 screen, 1600 x 800; the lower half of it, down to 5 pixels above
# its bottom edge, is table rows at any zoom.
table() { python3 "$here/shot_linecol.py" "$work/shot.png" 160 540 1600 396; }
tab() { python3 "$here/shot_tab.py" "$work/shot.png" 160 140 1600 190; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

source "$here/x11.sh"

# Waits until the last row shows $1 digits in the Line column; leaves the measures in $m.
wait_digits() {
  for _ in $(seq 1 240); do shot; m=$(table); [ "$(field digits "$m")" = "$1" ] && return 0; sleep 0.5; done
  fail "expected $1 digits in the last row's Line column, found: $m"
}

# The number of the last row whole, and the row fully inside the window.
check_last_row() {
  local zeros right border bottom limit heights z
  zeros=$(field zeros "$m"); right=$(field right "$m"); border=$(field border "$m")
  bottom=$(field bottom "$m"); limit=$(field limit "$m"); heights=$(field heights "$m")
  IFS=, read -ra z <<<"$zeros"
  [ "${#z[@]}" = 6 ] || fail "$1: not six zeros after the one: $m"
  for w in "${z[@]}"; do [ $((w - z[0])) -le 1 ] && [ $((z[0] - w)) -le 1 ] || fail "$1: a zero is cut: $m"; done
  [ "$right" -lt "$border" ] || fail "$1: the number reaches the column's border: $m"
  [ "$bottom" -lt "$limit" ] || fail "$1: the last row is not inside the window: $m"
  [ "${heights%,*}" = "${heights#*,}" ] || fail "$1: the last row is shorter than the one above: $m"
  echo "smoke: $1: 1000000 whole in the last row ($m)"
}

awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "2024-01-01T10:00:00.000Z service line %d\n", i }' >"$work/big.log"
# The pointer waits off the window: a table keeps its rows still under the pointer instead of following the end.
away() { xdotool mousemove 20 1060; }
start_program "$work/big.log"
away
wait_digits 7
check_last_row "default zoom"
cp "$work/shot.png" "$shots/linecol_zoom1.png"
read -r tab_h tab_w label_w <<<"$(tab)"
[ "$tab_h" -gt 0 ] || fail "no active tab in the bar"
# The toolbar's "Scroll to bottom" toggle, on while following: the first selected toggle of the row.
follow=$(python3 "$here/shot_regions.py" "$work/shot.png" 160 211 1600 1 tabs | cut -d' ' -f1)
[ -n "$follow" ] || fail "the toolbar shows no selected \"Scroll to bottom\" toggle"

# The table's scroll bar, dragged with the real pointer from its handle at the end to the middle and back.
bar_x=$((1760 - 14))
grip=$(python3 "$here/shot_linecol.py" handle "$work/shot.png" "$bar_x" 540 400)
[ "$grip" != none ] || fail "no scroll bar handle in the lower half of the table"
xdotool mousemove "$bar_x" "$grip"; sleep 0.3
xdotool mousedown 1; sleep 0.2
for y in $(seq $((grip - 30)) -50 600); do xdotool mousemove "$bar_x" "$y"; sleep 0.1; done
sleep 0.3
xdotool mouseup 1; sleep 0.2
xdotool mousemove 900 600
wait_digits 6
echo "smoke: dragging the scroll bar moved the view from the end ($m)"
grip=$(python3 "$here/shot_linecol.py" handle "$work/shot.png" "$bar_x" 540 400)
[ "$grip" != none ] || fail "no scroll bar handle after the drag"
xdotool mousemove "$bar_x" "$grip"; sleep 0.3
xdotool mousedown 1; sleep 0.2
for y in $(seq $((grip + 50)) 50 1000); do xdotool mousemove "$bar_x" "$y"; sleep 0.1; done
sleep 0.3
xdotool mouseup 1; sleep 0.2
xdotool mousemove 900 600
wait_digits 7
echo "smoke: dragging it back down showed the last line again"
# Following again, from the toolbar.
xdotool mousemove $(((${follow%-*} + ${follow#*-}) / 2)) 211; sleep 0.2; xdotool click 1; sleep 0.3
away

# The largest zoom step: more presses than there are steps, each one step.
for _ in 1 2 3 4 5; do keys_to "$wid" ctrl+equal ctrl+equal ctrl+equal ctrl+equal ctrl+equal; done
sleep 1
big=""
for _ in $(seq 1 120); do
  shot; read -r h w l <<<"$(tab)"
  [ "$h" -ge $((tab_h * 29 / 10)) ] && { big=1; break; }
  sleep 0.5
done
[ -n "$big" ] || fail "the tab did not grow to three times its height: $h px against $tab_h"
[ "$l" -ge $((label_w * 27 / 10)) ] && [ "$l" -le $((label_w * 33 / 10)) ] ||
  fail "the tab's title did not scale with the zoom: $l px against $label_w"
[ "$w" -ge $((tab_w * 27 / 10)) ] && [ "$w" -le $((tab_w * 33 / 10)) ] ||
  fail "the tab's width did not scale with the zoom: $w px against $tab_w"
echo "smoke: largest zoom step: the tab is $h x $w px (was $tab_h x $tab_w), its title $l px (was $label_w)"
wait_digits 7
check_last_row "largest zoom step"
cp "$work/shot.png" "$shots/linecol_zoom3.png"

python3 "$here/close_window.py" "$wid"
for _ in $(seq 1 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "the program did not end after its window was closed"; fi
wait "$pid" || fail "the program ended with status $?"
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work" "$shots"
