# Sourced inside the Xvfb session of a smoke test (needs bin, work and fail): starts the program with the
# given arguments and sets pid and wid once its window titled "Trelvan" is visible.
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
