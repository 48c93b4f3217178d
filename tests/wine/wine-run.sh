#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own, made for this run
# and removed after it:
#
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]   the program's exit code is passed on
#   wine-run.sh COMMAND [ARGUMENTS...]       any other command runs with the prefix
#                                            in its environment (WINEPREFIX), to use
#                                            several programs in one prefix
#   wine-run.sh --make-template DIRECTORY    prepares a prefix for runs to copy
#
# With QUICKBENCH_WINE_TEMPLATE naming a prepared prefix, a run copies it
# (0.1 s) instead of preparing its own (wineboot, 5 to 10 s), and keeps its
# prefix beside it. Console programs need no display; GUI programs run under
# xvfb-run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompts for Mono or Gecko

# Wine settles in the home directory (desktop links, menu entries): give it a
# private one, which also makes it work where HOME is unset or not writable,
# as for root in a fresh chroot.
use_private_home() {  # use_private_home DIRECTORY
    export HOME=$1/home
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
    mkdir -p "$HOME"
}

# Ends this prefix's wineserver and its processes, never another prefix's.
# The server writes the registry out as it goes.
stop_prefix() {  # stop_prefix PREFIX
    WINEPREFIX=$1 wineserver -k 2>/dev/null || true
}

# A fresh prefix with the settings of every run; Wine's words only when it
# fails.
make_prefix() {  # make_prefix PREFIX
    local log=$HOME/wineboot.log
    mkdir -p "$1"
    # Drive Z: is the host's root.
    if ! { WINEPREFIX=$1 wineboot -i &&
           WINEPREFIX=$1 wine regedit "Z:${here//\//\\}\\prefix.reg"; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "wine-run.sh: cannot prepare a Wine prefix in $1" >&2
        return 1
    fi
}

# A copy of a prepared prefix. The system's program files (nearly all of its
# 600 MB) are only ever read, so they are hard links to the template's; the
# registry, settings files and folders are the copy's own.
copy_prefix() {  # copy_prefix TEMPLATE PREFIX
    local program='.*\.\(dll\|exe\|drv\|sys\|ocx\|acm\|cpl\|vxd\|nls\|tlb\)'
    mkdir -p "$2"
    (
        cd "$1"
        find . -type d -print0 | (cd "$2" && xargs -0 mkdir -p)
        find . -type f -iregex "$program" -print0 | xargs -0 -r cp -l --parents -t "$2"
        find . ! -type d ! -iregex "$program" -print0 | xargs -0 -r cp -a --parents -t "$2"
    )
}

if [ "${1:-}" = --make-template ]; then
    [ $# -eq 2 ] || { echo "usage: wine-run.sh --make-template DIRECTORY" >&2; exit 2; }
    template=$(realpath -m "$2")
    rm -rf "$template"
    mkdir -p "$template"
    use_private_home "$template"
    make_prefix "$template/prefix"
    stop_prefix "$template/prefix"
    exit 0
fi

[ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM [ARGUMENTS...]" >&2; exit 2; }

# Beside the template: hard links need the same file system, and the hidden
# attribute needs one with extended attributes, which the build tree has and
# a tmpfs may lack.
template=${QUICKBENCH_WINE_TEMPLATE:-}
if [ -n "$template" ] && [ -f "$template/prefix/system.reg" ]; then
    scratch=$(mktemp -d "$template.run.XXXXXX")
else
    template=
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/quickbench-wine.XXXXXX")
fi
export WINEPREFIX=$scratch/prefix
trap 'stop_prefix "$WINEPREFIX"; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
use_private_home "$scratch"
if [ -n "$template" ]; then
    copy_prefix "$template/prefix" "$WINEPREFIX"
else
    make_prefix "$WINEPREFIX"
fi

program=$1
shift
status=0
case $program in
    *.exe | *.EXE) wine "$program" "$@" || status=$? ;;
    *) "$program" "$@" || status=$? ;;
esac
exit $status
