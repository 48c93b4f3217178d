#!/usr/bin/env bash
# Takes the README's pictures of the Linux program's four windows from one
# whole run on a private virtual X server, started by a real click. Run by
# hand after building: about three minutes, and the disk tests want 1000 MiB
# free below TMPDIR.
#   docs/take-screenshots.sh [path/to/quickbench]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/screenshot-support.sh"
program=$(program_at "${1:-$here/../build/app/quickbench}" "cmake --build build")
on_private_display "$0" "$program"

start_program "$program"
take_pictures ""
