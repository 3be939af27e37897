#!/usr/bin/env bash
# Scripts the embedded fonts lack, in a real window under Xvfb: a file with a Japanese name and a line of Chinese,
# Japanese and Korean shows both from the system's fonts, at the default zoom and after quick zoom presses. A text
# of different letters drawn as replacement marks has a single glyph shape, repeated; real letters have many.
# Usage: scripts_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig SPDLOG_LEVEL=debug GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$work/stderr" ] && cat "$work/stderr" >&2; exit 1; }
source "$here/x11.sh"

name=$'\u65e5\u672c\u8a9e\u30ed\u30b0'
printf '%s\n' $'\u4e2d\u6587\u65e5\u672c\u8a9e\ud55c\uad6d\uc5b4\u30ed\u30b0\u6f22\u5b57' >"$work/$name"

# The title (5 letters and the close glyph) and the row (11 letters after the line's number) must show most of
# their letters' shapes; replacement marks would show 2 or 3.
# At zoom $2 the tab bar is the window's top 60 points and the rows start 106 points down.
check() {
  local tab row bar rows_y
  bar=$(python3 -c "print(round(60 * $2))") rows_y=$(python3 -c "print(140 + round(106 * $2))")
  tab=$(python3 "$here/shot_glyphs.py" "$work/shot.png" 160 140 1600 "$bar" tab)
  row=$(python3 "$here/shot_glyphs.py" "$work/shot.png" 160 "$rows_y" 1600 $((800 - rows_y + 140)) band)
  echo "smoke: $1: tab title $tab, row $row (glyphs shapes)"
  [ "${tab#* }" -ge 5 ] || fail "$1: the tab title shows replacement marks ($tab)"
  [ "${row#* }" -ge 9 ] || fail "$1: the row shows replacement marks ($row)"
}

start_program "$work/$name"
xdotool mousemove 800 600
wait_rows 1
sleep 0.5
shot
cp "$work/shot.png" "$work/zoom1.png"
check "default zoom" 1

# Quick zoom presses: the last size is drawn, whole, without more input.
xdotool windowfocus "$wid"; sleep 0.3
for _ in 1 2 3 4 5; do xdotool key --delay 40 ctrl+equal; done
sleep 1
shot
cp "$work/shot.png" "$work/zoom_in.png"
check "five steps in" 1.5

python3 "$here/close_window.py" "$wid"
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the program did not end after its window was closed"; }
wait "$pid" || fail "the program ended with status $?"
log=$(ls "$work"/data/trelvan/logs/trelvan_*.log | tail -n1)
grep -q "System font .* draws" "$log" || fail "the log names no system font for the letters the embedded fonts lack"
if grep -q "No font of the system draws" "$log"; then fail "$(grep "No font of the system draws" "$log")"; fi
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work"
