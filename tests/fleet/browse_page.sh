#!/usr/bin/env bash
# One of the collector's pages in headless Chromium, the network closed but
# for loopback: its rendered document, a screenshot, the number of colours
# in it, and the URLs of the requests the page made.
#   browse_page.sh SCRATCH NAME URL WIDTHxHEIGHT
# writes SCRATCH/NAME.html, .png, .colours and .requests
set -euo pipefail
scratch=$1
name=$2
url=$3
size=${4/x/,}
source "$(dirname "$0")/../support/chromium.sh"

browse "$url" "$name-dom" --dump-dom > "$scratch/$name.html" ||
    { cat "$scratch/chromium-$name-dom.log" >&2; exit 1; }
browse "$url" "$name-shot" --window-size="$size" --screenshot="$scratch/$name.png" > /dev/null ||
    { cat "$scratch/chromium-$name-shot.log" >&2; exit 1; }
{
    page_requests "$name-dom" http://127.0.0.1
    page_requests "$name-shot" http://127.0.0.1
} | sort -u > "$scratch/$name.requests"
convert "$scratch/$name.png" -format '%k' info: > "$scratch/$name.colours"
