#!/usr/bin/env bash
# Installs the build into a temporary root and starts the installed programs:
# the main window must open idle and close with code 0, and quickbench-results
# and quickbench-fleet must answer; its service is installed beside it.
#   install_test.sh BUILD_DIR E2E_TEST_BINARY
set -euo pipefail
build=$1
e2e=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
for file in usr/bin/quickbench usr/bin/quickbench-results usr/bin/quickbench-fleet \
            usr/share/applications/quickbench.desktop \
            usr/share/icons/hicolor/32x32/apps/quickbench.png \
            usr/lib/systemd/system/quickbench-fleet.service \
            usr/share/doc/quickbench/quickbench-fleet.env; do
    [ -f "$root/$file" ] || { echo "not installed: /$file" >&2; exit 1; }
done
grep -qx 'Exec=quickbench' "$root/usr/share/applications/quickbench.desktop"
grep -qx 'Icon=quickbench' "$root/usr/share/applications/quickbench.desktop"
# The service starts the program where the package puts it.
grep -q '^ExecStart=/usr/bin/quickbench-fleet serve ' \
    "$root/usr/lib/systemd/system/quickbench-fleet.service"

"$root/usr/bin/quickbench-results" --version | grep -q '^quickbench-results '
"$root/usr/bin/quickbench-fleet" --version | grep -q '^quickbench-fleet '

QUICKBENCH_PROGRAM="$root/usr/bin/quickbench" "$e2e" \
    --gtest_filter='WholeRun.OpensIdleAndClosesWithCodeZero'
