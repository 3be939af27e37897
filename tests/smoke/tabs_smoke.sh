#!/usr/bin/env bash
# Twenty file tabs in a real window under Xvfb: far more than the tab bar holds. The newest tab is scrolled into
# view; the arrow button at the left end brings the first one back, and stepping right (the button at the right end
# where the next tab is cut) reaches and activates every tab in turn, each showing its own file (file k has k
# lines). Ctrl+W then still closes the active tab. The second file comes through the file dialog, the others are
# dropped on the window, as from a file manager: a dialog's round trip takes seconds.
# Usage: tabs_smoke.sh PATH_TO_TRELVAN PATH_TO_DROP_FILES
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"
drop=$(readlink -f "$2")

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3; drop=$4
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig SPDLOG_LEVEL=debug GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$work/stderr" ] && cat "$work/stderr" >&2; exit 1; }

# The window sits at 160,140 on the 1920 x 1080 screen, 1600 points wide; the tab bar is in its top 60 points.
left=160; right=1760; button=20
click() { xdotool mousemove "$1" "$2"; sleep 0.1; xdotool click 1; sleep 0.15; xdotool mousemove 800 700; }

source "$here/x11.sh"

for k in $(seq 1 20); do
  for i in $(seq 1 "$k"); do echo "2024-01-01T10:00:00.$(printf %03d "$i")Z service number $k line $i"; done \
    >"$work/service-$(printf %02d "$k").log"
done

start_program "$work/service-01.log"
xdotool mousemove 800 700
wait_rows 1
open_through_dialog "$work/service-02.log"
wait_rows 2
for k in $(seq 3 20); do
  # Dropped where the pointer rests, so that for the program the pointer stays where it was.
  "$drop" "$wid" 800 700 "$work/service-$(printf %02d "$k").log" || fail "dropping file $k on the window failed"
  wait_rows "$k"
done
# The frame that shows a new tab's rows may still draw the row of tabs where it was: the tab is brought into view
# in the frame after, which the program asks for itself. So the tabs are read once that frame had its chance.
for _ in $(seq 1 20); do
  t=$(tabs)
  [ "$(echo "$t" | wc -w)" = 1 ] && [ "${t##*-}" -le $((right - button)) ] && break
  sleep 0.25
  check_running
  shot
done
echo "smoke: 20 files open, the newest tab active at $t"
[ "$(echo "$t" | wc -w)" = 1 ] || fail "expected one active tab, found: $t"
[ "${t##*-}" -le $((right - button)) ] || fail "the newest tab is not scrolled into view: $t"

# The row of the tab bar holding the tabs: the lines of the bar where the active tab's colour shows.
y=$(python3 "$here/shot_regions.py" "$work/shot.png" 160 140 1600 61 tabrows | cut -d' ' -f1 | cut -d- -f1)
[ -n "$y" ] || fail "no active tab found in the bar"
y=$((y + 4))

for _ in $(seq 1 25); do click $((left + button / 2)) "$y"; done
click $((left + button + 30)) "$y"
wait_rows 1
echo "smoke: the left button scrolled back to the first tab, now active at $(tabs)"
for k in $(seq 2 20); do
  t=$(tabs)
  [ -n "$t" ] || fail "the active tab $((k - 1)) is out of view"
  x=$((${t##*-} + 40))
  if [ "$x" -ge $((right - button - 10)) ]; then
    click $((right - button / 2)) "$y"
    x=$((right - button - 40))
  fi
  click "$x" "$y"
  wait_rows "$k"
done
echo "smoke: every tab was brought into view and activated in turn, the last at $(tabs)"

keys_to "$wid" ctrl+w
for _ in $(seq 1 40); do shot; n=$(rows); [ "$n" != 20 ] && [ -n "$(tabs)" ] && break; sleep 0.25; done
[ "$n" != 20 ] || fail "Ctrl+W did not close the active tab"
echo "smoke: Ctrl+W closed the active tab; now $(tabs) shows $n rows"
python3 "$here/close_window.py" "$wid"
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "the program did not end after its window was closed"; fi
wait "$pid" || fail "the program ended with status $?"
log=$(ls "$work"/data/trelvan/logs/trelvan_*.log | tail -n1)
[ "$(grep -c "Closing log view" "$log")" = 1 ] || fail "the closed tab did not log its closing once"
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work" "$drop"
