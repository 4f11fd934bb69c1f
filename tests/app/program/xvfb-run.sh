#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb at 1280x800 and 96 dpi, Qt Quick's software
# renderer, and a display number chosen by the server, so that tests side by side never share one.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/qim-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
cleanup() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/log" >&2; echo "xvfb-run.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "xvfb-run.sh: no display after 5 s" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QT_XCB_GL_INTEGRATION=none
"$@"
