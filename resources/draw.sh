#!/bin/sh
# Draws the program's pictures with ImageMagick. The PNG and ICO files are
# committed, so a build never needs this; run it again after changing a shape.
set -eu
cd "$(dirname "$0")"
bold=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
regular=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf

# One radio wave round cx,cy: a band of radius r and width w over the
# quarter circle that opens to the right, as a filled path (this
# ImageMagick fills thick stroked arcs, so the band is drawn as an outline).
wave() {
    awk -v cx="$1" -v cy="$2" -v r="$3" -v w="$4" 'BEGIN {
        o = (r + w / 2) * 0.7071; i = (r - w / 2) * 0.7071
        printf "path \047M %.1f,%.1f A %.1f,%.1f 0 0,1 %.1f,%.1f L %.1f,%.1f A %.1f,%.1f 0 0,0 %.1f,%.1f Z\047",
            cx + o, cy - o, r + w / 2, r + w / 2, cx + o, cy + o,
            cx + i, cy + i, r - w / 2, r - w / 2, cx + i, cy - i
    }'
}

# Logo banner, 405 x 74: the reader's name on a blue band, waves at the right.
convert -size 74x405 gradient:'#1f5fbf'-'#0b2a6b' -rotate 90 \
    -font "$bold" -pointsize 46 -fill white -annotate +14+54 "Q7265" \
    -font "$regular" -pointsize 13 -fill '#cfe0ff' -annotate +172+33 "RF TOKEN READER" \
    -annotate +172+52 "Serial exchange utility" \
    -fill '#ffd84a' -stroke none -draw "circle 330,37 336,37" \
    -stroke none -fill '#ffd84a' -draw "$(wave 330 37 12 4)" -draw "$(wave 330 37 23 4)" -draw "$(wave 330 37 34 4)" \
    -depth 8 -strip logo.png

# About picture, 164 x 197: a token card in front of the waves.
convert -size 164x197 gradient:'#ffffff'-'#d8e4f6' \
    -fill '#1f5fbf' -stroke '#0b2a6b' -strokewidth 3 -draw "roundrectangle 22,70 126,182 10,10" \
    -fill '#ffd84a' -stroke '#8a6d00' -strokewidth 2 -draw "roundrectangle 40,96 72,122 4,4" \
    -strokewidth 1 -draw "line 40,109 72,109" -draw "line 56,96 56,122" \
    -fill none -stroke '#cfe0ff' -strokewidth 3 -draw "line 40,150 108,150" -draw "line 40,162 92,162" \
    -stroke none -fill '#0b2a6b' -draw "$(wave 74 52 14 6)" -draw "$(wave 74 52 28 6)" -draw "$(wave 74 52 42 6)" \
    -depth 8 -strip picture.png

# Program icon: a blue tile with a yellow source and white waves. Drawn large
# and scaled, so every size has the same shape.
convert -size 256x256 xc:none \
    -fill '#1f5fbf' -stroke '#0b2a6b' -strokewidth 10 -draw "roundrectangle 10,10 246,246 40,40" \
    -fill '#ffd84a' -stroke none -draw "circle 70,128 94,128" \
    -stroke none -fill white -draw "$(wave 70 128 56 20)" -draw "$(wave 70 128 100 20)" -draw "$(wave 70 128 144 20)" \
    -depth 8 -strip icon-256.png
for size in 16 48 64 128; do
    convert icon-256.png -resize ${size}x${size} -depth 8 -strip icon-$size.png
done
# The 32-pixel icon keeps to 16 colours, as the executable's icon does.
convert icon-256.png -resize 32x32 -channel A -threshold 50% +channel +dither -colors 16 \
    -define png:color-type=3 -define png:bit-depth=4 -strip icon-32.png
convert icon-16.png icon-32.png icon-48.png q7265-demo.ico
