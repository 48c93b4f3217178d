#!/usr/bin/env bash
# Runs a command in a Wayland session as most Linux desktops start one: a
# compositor (weston, headless) with Xwayland beside it, a runtime directory
# of its own, DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE set as such a
# session sets them, and no Qt platform chosen. The compositor and its X
# server are ended afterwards, after a failure or an interrupt too. The exit
# code is the command's.
#   wayland_session.sh COMMAND [ARGUMENT...]
set -u

# 0700, as a session's runtime directory must be; the compositor's socket
# goes there.
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
compositor=
command=

# True while the process runs (a zombie has ended).
running() {
    local state
    read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]
}

end_session() {
    [ -n "$command" ] && kill "$command" 2>/dev/null
    if [ -n "$compositor" ]; then
        # The compositor ends its own helpers and Xwayland; whatever of its
        # process group is left once it has ended (or after 5 seconds) is
        # killed, and gone once the system has reaped it.
        kill -TERM "$compositor" 2>/dev/null
        for _ in $(seq 50); do
            running "$compositor" || break
            sleep 0.1
        done
        kill -KILL -- "-$compositor" 2>/dev/null
        wait "$compositor" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 -- "-$compositor" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -rf "$runtime"
}
trap end_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xwayland's sockets go where every X server's go; weston does not make the
# directory where no X server has yet.
mkdir -p -m 1777 /tmp/.X11-unix

# In a session of its own, so that everything it starts can be found again.
setsid weston --backend=headless-backend.so --width=1024 --height=768 --xwayland \
    --socket=wayland-0 --idle-time=0 --no-config --log="$runtime/weston.log" \
    </dev/null >/dev/null 2>&1 &
compositor=$!

# Xwayland's display is the first one free; the compositor logs which it took.
display=
for _ in $(seq 300); do
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\)$/\1/p' \
        "$runtime/weston.log" 2>/dev/null)
    [ -n "$display" ] && break
    running "$compositor" || break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "wayland_session.sh: weston did not start Xwayland; its log:" >&2
    cat "$runtime/weston.log" >&2 2>/dev/null
    exit 1
fi

export WAYLAND_DISPLAY=wayland-0 DISPLAY=$display XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM
"$@" &
command=$!
wait "$command"
status=$?
command=
exit $status
