#!/usr/bin/env bash
# The program started where no X display can be opened, in each way that
# happens: it says so in one line naming DISPLAY and exits with a failure code
# of its own, not a toolkit's abort; --version needs no display at all. A Qt
# platform inherited from the caller must not matter: QT_QPA_PLATFORM is
# unset, unless a case sets its own (the graphics test needs X11 even when
# the user chose Wayland for the dialogs).
set -u
program=$1
status=0
fail() {
    echo "$*" >&2
    status=1
}

# environment | what env is given | the DISPLAY the message names
cases=(
    "no DISPLAY|-u DISPLAY -u WAYLAND_DISPLAY|"
    "an unreachable DISPLAY|-u WAYLAND_DISPLAY DISPLAY=:65000|:65000"
    "a Wayland display only|-u DISPLAY WAYLAND_DISPLAY=wayland-0|"
    "a Wayland display only, Wayland chosen|-u DISPLAY WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland|"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name settings shown <<<"$row"
    read -ra settings <<<"$settings"

    err=$(env -u QT_QPA_PLATFORM "${settings[@]}" "$program" 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" -eq 0 ] || [ "$rc" -ge 128 ]; then
        fail "$name: exit code $rc, expected a failure code below 128"
    fi
    expected="quickbench: no graphical display available (DISPLAY=\"$shown\"); DISPLAY must name a running X display"
    [ "$err" = "$expected" ] || fail "$name: unexpected error output: $err"

    out=$(env -u QT_QPA_PLATFORM "${settings[@]}" "$program" --version 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] || fail "$name: --version ended with $rc"
    grep -qx 'quickbench [0-9.]* (.*)' <<<"$out" || fail "$name: --version printed: $out"
done
exit $status
