#!/usr/bin/env bash
# The idle cost of the window: frames presented and CPU ticks over SECONDS with no input, for two builds of the
# program in turn (A B A B ...), each once with no tab and once with an empty file's tab (its spinner).
# Usage: idle_window.sh PROGRAM_A PROGRAM_B [SECONDS=20] [ROUNDS=3]
# Prints one line per run: "mode program round frames ticks"; ticks are of the whole process (100 a second).
set -euo pipefail
[ "${IDLE_WINDOW_INNER:-}" = 1 ] || exec env IDLE_WINDOW_INNER=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"

a=$(readlink -f "$1") b=$(readlink -f "$2") secs=${3:-20} rounds=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/swap_counter.so" "$(dirname "$0")/swap_counter.c" -ldl
: > "$work/empty.log"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run() {  # mode program round
  local mode=$1 prog=$2 round=$3 home="$work/home-$RANDOM"
  mkdir -p "$home"
  local args=()
  [ "$mode" = empty-tab ] && args=("$work/empty.log")
  # No kubeconfig; the version check meets a loopback proxy that refuses at once, so nothing leaves the machine.
  HOME="$home" XDG_DATA_HOME="$home/data" KUBECONFIG="$home/none" https_proxy=http://127.0.0.1:1 \
    HTTPS_PROXY=http://127.0.0.1:1 SWAP_COUNT_FILE="$work/frames" LD_PRELOAD="$work/swap_counter.so" \
    "$prog" "${args[@]}" 2>/dev/null &
  local pid=$!
  for _ in $(seq 1 100); do xdotool search --onlyvisible --name '^Trelvan$' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 5  # start-up frames, fonts of the other sizes, the failed version check
  local f0 t0 f1 t1
  f0=$(cut -d" " -f1 "$work/frames") t0=$(ticks "$pid")
  sleep "$secs"
  f1=$(cut -d" " -f1 "$work/frames") t1=$(ticks "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  echo "$mode $prog $round $((f1 - f0)) $((t1 - t0))"
}

echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for mode in no-tab empty-tab; do
    run "$mode" "$a" "$round"
    run "$mode" "$b" "$round"
  done
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
