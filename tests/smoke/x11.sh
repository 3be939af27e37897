# Sourced inside the Xvfb session of a smoke test (needs bin, here, work and fail): the program's start, keys,
# screenshots and the file dialog.

# Starts the program with the given arguments and sets pid and wid once its window titled "Trelvan" is visible.
start_program() {
  "$bin" "$@" 2>>"$work/stderr" &
  pid=$!
  wid=""
  for _ in $(seq 1 400); do
    wid=$(xdotool search --onlyvisible --name '^Trelvan$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window titled Trelvan appeared"
}

# Keys go to the focused window; without a window manager the focus is set by hand. Each chord is held for a while,
# as a person holds it (key_focus_wait and key_hold set the pauses).
keys_to() {
  xdotool windowfocus "$1"; sleep "${key_focus_wait:-0.3}"; shift
  local chord keys i
  for chord in "$@"; do
    IFS=+ read -ra keys <<<"$chord"
    for i in "${keys[@]}"; do xdotool keydown "$i"; done
    sleep "${key_hold:-0.15}"
    for ((i = ${#keys[@]} - 1; i >= 0; i--)); do xdotool keyup "${keys[i]}"; done
  done
}

# The whole screen, and what it shows of the window at 160,140: the runs of the active tab's colour in the tab bar
# (its top 60 points) and the number of text rows in the left part of the table (from 106 points down).
shot() { import -window root "$work/shot.png"; }
tabs() { python3 "$here/shot_regions.py" "$work/shot.png" 160 140 1600 60 tabs; }
rows() { python3 "$here/shot_regions.py" "$work/shot.png" 160 246 400 674 rows | wc -w; }

# Fails at once, with the program's exit status, when it is no longer running.
check_running() {
  kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  wait "$pid" || status=$?
  fail "the program ended unexpectedly with status $status"
}

# Waits until `rows` reports $1 text rows.
wait_rows() {
  local n=""
  for _ in $(seq 1 60); do check_running; shot; n=$(rows); [ "$n" = "$1" ] && return 0; sleep 0.25; done
  fail "expected $1 rows of text, found $n (the active tab at: $(tabs))"
}

# Opens the file $1 through the desktop's file dialog that Ctrl+O brings up: the path goes into its location field.
# That field may take a Return to accept its own completion of the name, so Return is pressed again while the
# dialog stays.
open_through_dialog() {
  local before dialog="" attempt
  before=$(xdotool search --onlyvisible --name . 2>/dev/null | sort)
  keys_to "$wid" ctrl+o
  # GTK starts on first use, which takes a while on a loaded machine.
  for _ in $(seq 1 300); do
    dialog=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name . 2>/dev/null | sort) | head -n1)
    [ -n "$dialog" ] && break
    check_running
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "Ctrl+O showed no file dialog (for $1)"
  sleep 1.5
  keys_to "$dialog" ctrl+l
  sleep 0.8
  xdotool type --delay 10 "$1"
  sleep 0.8
  for attempt in 1 2 3; do
    xdotool windowfocus "$dialog" 2>/dev/null || return 0
    sleep 0.3
    xdotool key Return
    for _ in $(seq 1 50); do
      xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$dialog" || return 0
      sleep 0.1
    done
    echo "smoke: the file dialog is still open after Return (attempt $attempt)"
  done
  shot
  fail "the file dialog stayed open with $1 in its location field"
}
