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
