#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg into a temporary root and
# starts the program from there: its main window must open idle, and close
# with code 0.
#   package_test.sh BUILD_DIR E2E_TEST_BINARY
set -euo pipefail
build=$1
e2e=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

(cd "$build" && cpack -G DEB -B "$root/package" >/dev/null)
deb=$(echo "$root"/package/quickbench_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libx11-6 fonts-wqy-microhei libsqlite3-0 libcpp-httplib0.11 libcurl4 libpq5 \
    ca-certificates; do
    [[ $depends == *"$needed"* ]] || { echo "package does not depend on $needed: $depends" >&2; exit 1; }
done

# An empty package database: the dependencies are this machine's, not the root's.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root -i "$deb" >/dev/null 2>&1
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quickbench)" = "install ok installed" ]

"$root/usr/bin/quickbench-results" --version | grep -q '^quickbench-results '
"$root/usr/bin/quickbench-fleet" --version | grep -q '^quickbench-fleet '
[ -f "$root/lib/systemd/system/quickbench-fleet.service" ] ||
    [ -f "$root/usr/lib/systemd/system/quickbench-fleet.service" ] ||
    { echo "the package has no quickbench-fleet.service" >&2; exit 1; }

QUICKBENCH_PROGRAM="$root/usr/bin/quickbench" "$e2e" \
    --gtest_filter='WholeRun.OpensIdleAndClosesWithCodeZero'
