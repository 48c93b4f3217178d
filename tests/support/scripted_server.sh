# For the scripts that start the real programs against the tests' own
# collector (scripted_server.h), sourced:
#
#   start_collector SERVER DIRECTORY REPLY...
#
# starts SERVER in DIRECTORY with the replies, waits until it listens and
# sets $url to its address and $collector_pid to its process, which the
# caller ends.
start_collector() {
    local server=$1 directory=$2
    shift 2
    mkdir -p "$directory"
    "$server" "$directory" "$@" &
    collector_pid=$!
    for _ in $(seq 100); do
        [ -f "$directory/port" ] && break
        sleep 0.1
    done
    if [ ! -f "$directory/port" ]; then
        echo "the scripted collector did not start" >&2
        return 1
    fi
    url=http://127.0.0.1:$(cat "$directory/port")
}
