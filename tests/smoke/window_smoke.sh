#!/usr/bin/env bash
# The real program in a real window under Xvfb: the window appears with its title, centred at 1600 x 800,
# draws something, idles without CPU and without GTK loaded, writes its log file, saves app.ron when its window is closed, and the
# next start restores the stored size. Usage: window_smoke.sh PATH_TO_TRELVAN
set -euo pipefail

source "$(dirname "$0")/common.sh" "$1"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1; here=$2; work=$3
export HOME=$work/home XDG_DATA_HOME=$work/data KUBECONFIG=$work/no-kubeconfig SPDLOG_LEVEL=debug
fail() { echo "smoke: FAIL: $*" >&2; exit 1; }

# Starts the program; sets pid and wid once its window is visible.
source "$here/x11.sh"
start() {
  local t0 t1
  t0=$(date +%s%N)
  start_program
  t1=$(date +%s%N)
  echo "smoke: window visible $(( (t1 - t0) / 1000000 )) ms after the start"
}

geometry() { xdotool getwindowgeometry --shell "$wid" | tr '\n' ' '; }

# Closes the window like a window manager's close button and waits for the program to end.
close() {
  python3 "$here/close_window.py" "$wid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "the program did not end after its window was closed"; fi
  wait "$pid" || fail "the program ended with status $?"
}

start
sleep 1
g=$(geometry)
echo "smoke: first start: $g"
[[ $g == *"WIDTH=1600 HEIGHT=800"* ]] || fail "window is not 1600 x 800: $g"
[[ $g == *"X=160 Y=140"* ]] || fail "window is not centred on the 1920 x 1080 screen: $g"

import -window root "$work/shot.png"
read -r mean dev < <(convert "$work/shot.png" -crop 1600x800+160+140 +repage -format "%[fx:mean] %[fx:standard_deviation]\n" info:)
echo "smoke: window area mean $mean, deviation $dev"
awk -v m="$mean" -v d="$dev" 'BEGIN { exit !(m > 0.02 && d > 0) }' || fail "the screenshot of the window is blank"

a=$(awk '{print $14 + $15}' "/proc/$pid/stat"); sleep 3; b=$(awk '{print $14 + $15}' "/proc/$pid/stat")
echo "smoke: CPU ticks while idle for 3 s: $((b - a))"
[ $((b - a)) -le 10 ] || fail "the idle window used $((b - a)) CPU ticks in 3 s"
# GTK comes with the first file dialog (tabs_smoke opens one), not with the start.
if grep -q 'libgtk-3' "/proc/$pid/maps"; then fail "GTK was loaded at start"; fi

xdotool windowmove "$wid" 0 0
xdotool windowsize "$wid" 1200 700
sleep 0.5
close

logs=("$work"/data/trelvan/logs/trelvan_*.log)
[ -f "${logs[0]}" ] || fail "no log file in $work/data/trelvan/logs"
name=$(basename "${logs[0]}")
[[ $name =~ ^trelvan_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.log$ ]] || fail "log file name $name"
line_re='^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} [+-][0-9]{2}:[0-9]{2}\] (ERROR|WARN|INFO|DEBUG|TRACE) \[[^]]+\] [^ ]+:[0-9]+: '
grep -q "First frame drawn" "${logs[0]}" || fail "the log file lacks the first-frame record"
while IFS= read -r line; do [[ $line =~ $line_re ]] || fail "log line format: $line"; done <"${logs[0]}"
grep -h "First frame drawn" "${logs[0]}" | sed 's/.*: /smoke: /'
[ -f "$work/data/trelvan/app.ron" ] || fail "closing the window saved no app.ron"
grep -q '"config"' "$work/data/trelvan/app.ron" || fail "app.ron lacks the settings"
grep -q '"window"' "$work/data/trelvan/app.ron" || fail "app.ron lacks the window geometry"

start
sleep 1
g=$(geometry)
echo "smoke: second start: $g"
[[ $g == *"WIDTH=1200 HEIGHT=700"* ]] || fail "the stored size was not restored: $g"
[[ $g == *"X=360 Y=190"* ]] || fail "the restored window is not centred: $g"
close
if [ -s "$work/stderr" ]; then echo "smoke: standard error:"; cat "$work/stderr"; fi
echo "smoke: 1 passed, 0 failed"
INNER

xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/inner.sh" "$bin" "$here" "$work"
