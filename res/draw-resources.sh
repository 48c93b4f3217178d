#!/usr/bin/env bash
# Draws the program's pictures: bitmap 135 (start button face), bitmap 141
# (score labels), icon 134, and the icon as ARGB literals for the graphics
# window. Run by hand after a change; the outputs are committed.
# Needs ImageMagick and fonts-wqy-microhei.
set -euo pipefail
cd "$(dirname "$0")"

font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
yellow='#ffe600'
top_blue='#3f86e8'
bottom_blue='#0a2c74'

# Bitmap 135: 200 x 50, 24 bits, 立即测试 centred on a blue gradient.
convert -size 200x50 "gradient:${top_blue}-${bottom_blue}" \
    -font "$font" -pointsize 30 -fill "$yellow" -gravity center -annotate +0+0 '立即测试' \
    -alpha off -type TrueColor BMP3:bitmap135.bmp

# Bitmap 141: 257 x 279, 24 bits, five labels. Each label sits on the centre
# line of its score field's row; the rows are the fields' y and height in
# dialog units (12 units high), mapped to pixels as the dialogs map them at
# 96 DPI: round(units * 13 / 8).
rows_du=(19 51 84 113 144)
labels=('CPU综合得分' '内存综合得分' '硬盘综合得分' '显示综合得分' '总体得分')
height=279
args=()
for i in "${!rows_du[@]}"; do
    y=${rows_du[$i]}
    row_top=$(((y * 13 + 4) / 8))
    row_bottom=$((((y + 12) * 13 + 4) / 8))
    # Offset of the row's centre from the picture's centre, in half pixels
    # rounded down to whole ones.
    offset=$(((row_top + row_bottom - height) / 2))
    sign=+
    [ "$offset" -lt 0 ] && sign=
    args+=(-annotate "+0${sign}${offset}" "${labels[$i]}")
done
convert -size "257x${height}" "gradient:${top_blue}-${bottom_blue}" \
    -font "$font" -pointsize 20 -fill "$yellow" -gravity center "${args[@]}" \
    -alpha off -type TrueColor BMP3:bitmap141.bmp

# Icon 134: 32 x 32, 16 colours: a yellow bolt on a blue rounded square.
convert -size 32x32 xc:none \
    -fill "$bottom_blue" -draw 'roundrectangle 1,1 30,30 6,6' \
    -fill "$top_blue" -draw 'roundrectangle 3,3 28,28 5,5' \
    -fill "$yellow" -stroke '#7a5a00' -strokewidth 1 \
    -draw 'polygon 18,4 8,18 15,18 12,28 24,13 17,13 21,4' \
    -colors 16 PNG8:icon134.png
convert icon134.png -colors 16 icon134.ico

# The icon as 1024 0xAARRGGBB literals, row by row from the top, for the
# graphics window's _NET_WM_ICON property.
convert icon134.png -depth 8 RGBA:- | od -An -v -tx1 -w4 |
    awk '{ printf "0x%s%s%s%s,%s", $4, $1, $2, $3, (NR % 8 == 0 ? "\n" : " ") }' >icon134_argb.inc
