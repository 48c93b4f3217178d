#!/usr/bin/env bash
# Takes the pictures of the Windows program's four windows from one whole run
# of quickbench.exe under Wine, on a private virtual X server and in a Wine
# prefix of its own, started by a real click. Run by hand after
# scripts/build-windows: about four minutes, and the disk tests want 1000 MiB
# free below TMPDIR.
#   docs/take-windows-screenshots.sh [path/to/quickbench.exe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/screenshot-support.sh"
program=$(program_at "${1:-$here/../build-windows/quickbench.exe}" "scripts/build-windows")
on_private_display "$here/../tests/wine/wine-run.sh" "$0" "$program"

start_program wine "$program"
take_pictures windows-
