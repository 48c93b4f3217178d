#!/usr/bin/env bash
# Takes docs/fleet.md's pictures of the collector's pages: the page test
# renders them in headless Chromium against a real collector and copies its
# screenshots here. Run by hand after building: about 15 seconds.
#   docs/take-fleet-screenshots.sh [path/to/fleet_page_tests]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
test_program=${1:-$here/../build/tests/fleet/fleet_page_tests}
[ -x "$test_program" ] ||
    { echo "take-fleet-screenshots: no $test_program (cmake --build build)" >&2; exit 2; }
QUICKBENCH_FLEET_SCREENSHOTS=$here "$test_program"
echo "take-fleet-screenshots: fleet-page.png, fleet-machine.png and fleet-compare.png in $here"
