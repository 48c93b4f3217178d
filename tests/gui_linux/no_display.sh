#!/usr/bin/env bash
# Without a display the program must say so in one line and exit with a
# failure code of its own, not abort in the toolkit.
set -u
program=$1
status=0
for display in unset ':65000'; do
    if [ "$display" = unset ]; then
        err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1 >/dev/null)
    else
        err=$(env -u WAYLAND_DISPLAY DISPLAY="$display" "$program" 2>&1 >/dev/null)
    fi
    rc=$?
    lines=$(printf '%s\n' "$err" | grep -c .)
    if [ "$rc" -eq 0 ] || [ "$rc" -ge 128 ]; then
        echo "DISPLAY $display: exit code $rc, expected a failure code below 128" >&2
        status=1
    fi
    if [ "$lines" -ne 1 ] || ! grep -q 'no graphical display available.*DISPLAY must name' <<<"$err"; then
        echo "DISPLAY $display: unexpected error output: $err" >&2
        status=1
    fi
done
exit $status
