#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb at 1280x800 and 96 dpi, Qt Quick's software
# renderer, on a display number that no other suite, user or X server on this machine holds.
# Nothing of the caller's DISPLAY is used.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../../scripts/lib/xvfb.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/qim-xvfb.XXXXXX")
cleanup() { xvfb_stop; rm -rf "$dir"; }
trap cleanup EXIT
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY
xvfb_start 1280x800x24 "$dir/log" || { echo "xvfb-run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY="$XVFB_DISPLAY" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QT_XCB_GL_INTEGRATION=none
"$@"
