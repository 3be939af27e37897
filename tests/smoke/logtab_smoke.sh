#!/usr/bin/env bash
# Log tabs end to end in a real window under Xvfb: a file named on the command line shows its lines and
# follows lines appended to it; a word typed into the search box paints its matches and shows its label in the
# toolbar; a second start opens another file; Ctrl+O opens a third one through the desktop's file dialog; Ctrl+W
# closes the active tab. Screenshots are measured for the tab, the rows of text and the search's colour.
# Usage: logtab_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig SPDLOG_LEVEL=debug GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$work/stderr" ] && cat "$work/stderr" >&2; exit 1; }

# The window sits at 160,140 on the 1920 x 1080 screen; the tab bar is its top 60 points, then the toolbar (whose
# selected toggles share the active tab's colour) and the table header; the rows start 106 points down.
lines_of() { for i in $(seq "$2" "$3"); do echo "2024-01-01T10:00:00.$(printf %03d "$i")Z $1 line $i"; done; }

source "$here/x11.sh"
start() {
  start_program "$@"
  xdotool mousemove 800 600
}

key_focus_wait=0.5 key_hold=0.2

close() {
  python3 "$here/close_window.py" "$wid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "the program did not end after its window was closed"; fi
  wait "$pid" || fail "the program ended with status $?"
}

lines_of alpha 1 5 >"$work/a.log"
lines_of beta 1 3 >"$work/b.log"
lines_of gamma 1 7 >"$work/c.log"

start "$work/a.log"
wait_rows 5
t=$(tabs)
echo "smoke: a.log: tab at $t, 5 rows"
[ "$(echo "$t" | wc -w)" = 1 ] || fail "expected one active tab, found: $t"
first_tab=${t%%-*}

lines_of alpha 6 12 >>"$work/a.log"
wait_rows 12
echo "smoke: 7 lines appended to a.log appeared"

# A word typed into the search box (Ctrl+F, pointer over the pane) and Enter: the table paints its matches in the
# search's colour, and the strip of the toolbar shows the search's glyph in that colour, then its name and count.
lines_of omega 13 14 >>"$work/a.log"
wait_rows 14
cp "$work/shot.png" "$work/before.png"
found=""
# Keys sent while a loaded X server is busy can be lost; the box is emptied on focus, so typing again is harmless.
for attempt in 1 2 3; do
  keys_to "$wid" ctrl+f
  sleep 0.5
  xdotool type --delay 30 omega
  sleep 0.3
  keys_to "$wid" Return
  for _ in $(seq 1 20); do
    shot
    found=$(python3 "$here/shot_colors.py" new "$work/before.png" "$work/shot.png" 160 246 1600 674)
    [ -n "$found" ] && [ "${found#* }" -ge 200 ] && break 2
    sleep 0.25
  done
  echo "smoke: the search's matches are not painted yet (attempt $attempt)"
done
[ -n "$found" ] && [ "${found#* }" -ge 200 ] || fail "no matches painted in a new colour after the search: '$found'"
color=${found%% *}
read -r tinted text <<<"$(python3 "$here/shot_colors.py" label "$work/before.png" "$work/shot.png" "$color" 160 200 1600 26)"
[ "$tinted" -ge 3 ] || fail "the toolbar shows no new glyph in the search's colour $color"
[ "$text" -ge 30 ] || fail "the toolbar shows no new label of glyph, name and count ($text columns, colour $color)"
echo "smoke: search 'omega': colour $color, ${found#* } px of it in the table; the toolbar's new label: $text columns, $tinted px in that colour"
close

start "$work/b.log"
wait_rows 3
[ "$(tabs)" = "$t" ] || fail "the second start's tab is not where the first one was: $(tabs)"
echo "smoke: a second start shows b.log"

open_through_dialog "$work/c.log"
wait_rows 7
t2=$(tabs)
[ "${t2%%-*}" -gt "$first_tab" ] || fail "the file from the dialog is not the second, active tab: $t2"
echo "smoke: Ctrl+O opened c.log in a second tab at $t2"

keys_to "$wid" ctrl+w
wait_rows 3
[ "$(tabs)" = "$t" ] || fail "after Ctrl+W the first tab is not the active one: $(tabs)"
# The second Ctrl+W is a quick tap while the program is busy: stopped, it finds the press and the release
# waiting together at its next frame, and must still see the keys held down in that frame.
xdotool windowfocus "$wid"; sleep 0.5
kill -STOP "$pid"
xdotool keydown ctrl keydown w keyup w keyup ctrl
sleep 0.2
kill -CONT "$pid"
for _ in $(seq 1 40); do shot; [ -z "$(tabs)" ] && break; sleep 0.25; done
[ -z "$(tabs)" ] || fail "a Ctrl+W tapped while the program was busy was lost: a tab is still open: $(tabs)"
echo "smoke: Ctrl+W closed both tabs, the second one tapped while the program was busy"
close

log=$(ls "$work"/data/trelvan/logs/trelvan_*.log | tail -n1)
[ "$(grep -c "Closing log view" "$log")" = 2 ] || fail "the two closed tabs did not log their closing"
grep -q "Loading log from path: $work/b.log" "$log" || fail "the log lacks the command-line file"
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work"
