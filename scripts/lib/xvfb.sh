# Sourced by the scripts and the test wrapper: starts Xvfb on a display number of its own.
#
# The number is chosen by us, from :100 up, never by the server: "-displayfd" skips the X lock
# file, and inside a private network namespace every such server would pick :0 and replace the
# shared socket file of whatever display already lives there. With an explicit number the lock
# file in /tmp arbitrates across namespaces and users: a number taken by anyone is refused, and we
# try the next one. Readiness comes by SIGUSR1, which an X server sends its parent once it accepts
# clients when it starts with that signal ignored. The server never resets (-noreset), so a test's
# last client leaving does not wipe the display under the next one.
#
#   xvfb_start WIDTHxHEIGHTxDEPTH LOGFILE
# sets XVFB_PID and XVFB_DISPLAY (":N") and returns 0, or prints the server's last words and
# returns 1. xvfb_stop ends the server.

xvfb_start() {
  local screen=$1 log=$2 first=${QIM_XVFB_FIRST_DISPLAY:-100} n tries
  XVFB_PID= XVFB_DISPLAY=
  for ((n = first; n < first + 200; n++)); do
    # A live lock of someone else's: skip without starting a server that would only be refused.
    # The X server keeps its lock at this fixed place whatever TMPDIR says; that shared place is
    # what lets servers of other users and namespaces see each other's numbers.
    if [ -e "/tmp/.X$n-lock" ] && kill -0 "$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null)" 2>/dev/null; then
      continue
    fi
    _xvfb_ready=
    trap '_xvfb_ready=1' USR1
    (trap '' USR1; exec Xvfb ":$n" -screen 0 "$screen" -dpi 96 -nolisten tcp -noreset) >"$log" 2>&1 &
    XVFB_PID=$!
    for ((tries = 0; tries < 400; tries++)); do
      [ -n "$_xvfb_ready" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.025
    done
    # A server says it is ready again after every reset; a late word must not end the caller.
    trap : USR1
    if [ -n "$_xvfb_ready" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
      XVFB_DISPLAY=":$n"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
    # Only a taken number is worth another try; anything else would fail on every number.
    grep -qiE 'already active|listening sockets|lock' "$log" || break
  done
  echo "xvfb: no display could be started (numbers from :$first); the server said:" >&2
  cat "$log" >&2
  return 1
}

xvfb_stop() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}
