#!/usr/bin/env bash
# Makes the program's shipped artwork and sound into this folder:
#   logo.png           the brand mark (a record with the "TG" monogram), transparent background;
#                      packaging/linux/scalable-icon.svg draws the same as a vector: keep in step
#   qrcode.png         QR code of the brand line's web address, shown on the guest screen and cards
#   Host_Check_In.png  QR code of the host check-in page, shown in the console header
#   tv_background.jpg  1920 x 1080 stage backdrop for the guest screen
#   win.wav            the winner chime
# Needs ImageMagick 6 or 7 (convert or magick), qrencode and sox. Run it from anywhere:
#   bash assets/make_assets.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

if command -v magick >/dev/null 2>&1; then IM=(magick); else IM=(convert); fi
for tool in qrencode sox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make_assets.sh: $tool is not installed" >&2; exit 1; }
done

# Keep in step with BRAND_LINE in common/palette.h.
BRAND_LINE="TALVIXGAMES.COM"
BRAND_URL="https://${BRAND_LINE}"
HOST_URL="https://${BRAND_LINE}/host"

PINK="#EC4899"
PURPLE="#9333EA"
CYAN="#00ffff"
NAVY="#0f172a"

# A bold sans face: Liberation/DejaVu on Linux, Helvetica/Arial elsewhere.
BOLD_FONT=""
for f in /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf \
         /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
         /Library/Fonts/Arial\ Bold.ttf /System/Library/Fonts/Supplemental/Arial\ Bold.ttf \
         /c/Windows/Fonts/arialbd.ttf; do
  if [[ -f "$f" ]]; then BOLD_FONT="$f"; break; fi
done
[[ -n "$BOLD_FONT" ]] || BOLD_FONT="Helvetica-Bold"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# ---------------------------------------------------------------------------------------------
# logo.png: drawn at 1024 x 1024 and reduced to 512 x 512 for smooth edges.
# ---------------------------------------------------------------------------------------------
S=1024
C=512

# The disc, its grooves and two soft cyan reflections.
grooves=()
for r in 232 256 280 304 328 352 376 400 424; do
  grooves+=(-draw "circle $C,$C $C,$((C - r))")
done
"${IM[@]}" -size ${S}x${S} xc:none \
  -fill "#0b1020" -stroke none -draw "circle $C,$C $C,52" \
  -fill none -stroke "#1e293b" -strokewidth 5 "${grooves[@]}" \
  -fill none -stroke "#273449" -strokewidth 2 -draw "circle $C,$C $C,$((C - 446))" \
  "$tmp/disc.png"

# Reflections: two opposite wedges, kept to the grooved band between label and rim.
"${IM[@]}" -size ${S}x${S} xc:black -fill white -stroke none \
  -draw "path 'M $C,$C L $((C + 330)),$((C - 330)) A 467,467 0 0,0 $((C + 120)),$((C - 451)) Z'" \
  -draw "path 'M $C,$C L $((C - 330)),$((C + 330)) A 467,467 0 0,0 $((C - 120)),$((C + 451)) Z'" \
  -fill black -draw "circle $C,$C $C,$((C - 214))" \
  \( -size ${S}x${S} xc:black -fill white -draw "circle $C,$C $C,$((C - 440))" \) \
  -compose Multiply -composite -blur 0x3 -evaluate Multiply 0.18 "$tmp/sheen_mask.png"
"${IM[@]}" -size ${S}x${S} xc:"$CYAN" "$tmp/sheen_mask.png" -alpha off -compose CopyOpacity -composite \
  "$tmp/sheen.png"

# Gradient rim around the disc and the pink-to-purple centre label.
"${IM[@]}" -size $((S * 3 / 2))x$((S * 3 / 2)) gradient:"$PINK"-"$PURPLE" -rotate -45 +repage -gravity center \
  -crop ${S}x${S}+0+0 +repage "$tmp/grad.png"
"${IM[@]}" -size ${S}x${S} xc:black -fill none -stroke white -strokewidth 26 \
  -draw "circle $C,$C $C,65" "$tmp/rim_mask.png"
"${IM[@]}" -size ${S}x${S} xc:black -fill white -stroke none \
  -draw "circle $C,$C $C,$((C - 200))" "$tmp/label_mask.png"
"${IM[@]}" "$tmp/grad.png" "$tmp/rim_mask.png" -alpha off -compose CopyOpacity -composite "$tmp/rim.png"
"${IM[@]}" "$tmp/grad.png" "$tmp/label_mask.png" -alpha off -compose CopyOpacity -composite "$tmp/label.png"

# A thin cyan ring between the grooves and the label.
"${IM[@]}" -size ${S}x${S} xc:none -fill none -stroke "$CYAN" -strokewidth 7 \
  -draw "circle $C,$C $C,$((C - 212))" "$tmp/inner_ring.png"

# The monogram, with a faint shadow so it stays legible at icon size.
"${IM[@]}" -size ${S}x${S} xc:none -font "$BOLD_FONT" -pointsize 250 -gravity center \
  -fill "rgba(15,23,42,0.55)" -annotate +6+14 "TG" -blur 0x6 \
  -fill white -annotate +0+6 "TG" "$tmp/text.png"

# A small cyan eighth note tucked on the rim, top right.
"${IM[@]}" -size ${S}x${S} xc:none -fill "$CYAN" -stroke none \
  -draw "ellipse 812,300 46,34 -25,335" \
  -draw "rectangle 846,112 864,296" \
  -draw "path 'M 846,112 C 910,132 950,170 920,250 C 930,190 900,170 864,164 Z'" \
  -stroke "$NAVY" -strokewidth 10 -fill none -draw "ellipse 812,300 52,40 0,360" \
  "$tmp/note.png"

"${IM[@]}" "$tmp/disc.png" "$tmp/sheen.png" -compose Over -composite \
  "$tmp/rim.png" -compose Over -composite \
  "$tmp/inner_ring.png" -compose Over -composite \
  "$tmp/label.png" -compose Over -composite \
  "$tmp/text.png" -compose Over -composite \
  "$tmp/note.png" -compose Over -composite \
  -filter Lanczos -resize 512x512 -strip PNG32:logo.png

# ---------------------------------------------------------------------------------------------
# QR codes: dark modules on white with the standard four-module quiet zone, high error
# correction for the brand code (printed and shown large) and medium for the host code, whose
# modules must stay two pixels wide at its 80 x 80 size in the console header.
# ---------------------------------------------------------------------------------------------
qrencode -l H -m 4 -s 16 -o "$tmp/qr_brand.png" "$BRAND_URL"
qrencode -l M -m 4 -s 16 -o "$tmp/qr_host.png" "$HOST_URL"
"${IM[@]}" "$tmp/qr_brand.png" -fill "$NAVY" -opaque black -strip PNG24:qrcode.png
"${IM[@]}" "$tmp/qr_host.png" -fill "$NAVY" -opaque black -strip PNG24:Host_Check_In.png

# ---------------------------------------------------------------------------------------------
# tv_background.jpg: navy stage, purple glow from below, soft light beams from the top corners
# and a scatter of faint dots; the middle stays calm for the titles drawn over it.
# ---------------------------------------------------------------------------------------------
W=1920
H=1080
"${IM[@]}" -size ${W}x${H} gradient:"#1b1036"-"$NAVY" "$tmp/bg_base.png"

# Purple floor glow.
# (Large soft shapes are blurred at a quarter of the size and then enlarged: same look, far quicker.)
"${IM[@]}" -size $((W / 4))x$((H / 4)) xc:black -fill "#4c1d95" -draw "ellipse 240,295 288,83 0,360" \
  -blur 0x30 -resize ${W}x${H}! "$tmp/bg_glow.png"

# Beams fanning out from two spots above the stage.
"${IM[@]}" -size ${W}x${H} xc:black -fill "#2e2160" \
  -draw "polygon 180,-20 260,-20 760,1080 420,1080" \
  -draw "polygon 1740,-20 1660,-20 1160,1080 1500,1080" \
  -fill "#0b3a48" \
  -draw "polygon 40,-20 100,-20 80,1080 -260,1080" \
  -draw "polygon 1880,-20 1820,-20 1840,1080 2180,1080" \
  -blur 0x40 "$tmp/bg_beams.png"

# Keep the centre quiet: a soft mask that fades the beams and dots away from the middle.
"${IM[@]}" -size $((W / 4))x$((H / 4)) xc:white -fill black -draw "ellipse 240,130 160,83 0,360" \
  -blur 0x40 -resize ${W}x${H}! "$tmp/bg_calm.png"
"${IM[@]}" "$tmp/bg_beams.png" "$tmp/bg_calm.png" -compose Multiply -composite "$tmp/bg_beams_calm.png"

# Faint dots, placed by a fixed seed so the output is repeatable.
dots=()
seed=20240611
for i in $(seq 1 120); do
  seed=$(((seed * 1103515245 + 12345) % 2147483648))
  x=$((seed % W))
  seed=$(((seed * 1103515245 + 12345) % 2147483648))
  y=$((seed % H))
  seed=$(((seed * 1103515245 + 12345) % 2147483648))
  r=$((1 + seed % 4))
  dots+=(-draw "circle $x,$y $((x + r)),$y")
done
"${IM[@]}" -size ${W}x${H} xc:black -fill "#6e64b0" -stroke none "${dots[@]}" -blur 0x1.2 \
  "$tmp/bg_calm.png" -compose Multiply -composite "$tmp/bg_dots.png"

# A thin pink-to-cyan stage edge near the bottom.
"${IM[@]}" -size ${W}x${H} xc:black \( -size 4x${W} gradient:"$PINK"-"$CYAN" -rotate 90 \) \
  -geometry +0+1000 -compose Over -composite -blur 0x3 -evaluate Multiply 0.55 "$tmp/bg_edge.png"

"${IM[@]}" -seed 7 "$tmp/bg_base.png" \
  "$tmp/bg_glow.png" -compose Screen -composite \
  "$tmp/bg_beams_calm.png" -compose Screen -composite \
  "$tmp/bg_dots.png" -compose Screen -composite \
  "$tmp/bg_edge.png" -compose Screen -composite \
  -attenuate 0.4 +noise Uniform \
  -strip -sampling-factor 4:2:0 -interlace JPEG -quality 84 tv_background.jpg

# ---------------------------------------------------------------------------------------------
# win.wav: a bright rising arpeggio (C major up to the octave, then a held chord), 44.1 kHz,
# 16-bit, stereo, about 1.45 s.
# ---------------------------------------------------------------------------------------------
note() { # name duration frequency
  sox -n -r 44100 -b 16 -c 1 "$tmp/$1.wav" synth "$2" pluck "$3" synth "$2" sine mix "$3" \
    fade q 0.005 "$2" 0.12 gain -6
}
note n1 0.22 523.25
note n2 0.22 659.25
note n3 0.22 783.99
note n4 0.85 1046.50
sox -n -r 44100 -b 16 -c 1 "$tmp/chord.wav" synth 0.85 sine 659.25 sine 783.99 \
  fade q 0.01 0.85 0.6 gain -18
sox -m -v 1 "$tmp/n4.wav" -v 1 "$tmp/chord.wav" "$tmp/n4c.wav"
# Notes overlap slightly so the arpeggio rings rather than steps.
sox "$tmp/n1.wav" "$tmp/n1p.wav" pad 0 1.3
sox "$tmp/n2.wav" "$tmp/n2p.wav" pad 0.16 0.74
sox "$tmp/n3.wav" "$tmp/n3p.wav" pad 0.32 0.58
sox "$tmp/n4c.wav" "$tmp/n4p.wav" pad 0.48 0.0
sox -V1 -m "$tmp/n1p.wav" "$tmp/n2p.wav" "$tmp/n3p.wav" "$tmp/n4p.wav" \
  -r 44100 -b 16 -c 2 win.wav \
  reverb 30 50 60 trim 0 1.45 fade q 0 1.45 0.35 norm -3

echo "made: logo.png qrcode.png Host_Check_In.png tv_background.jpg win.wav in $here"
