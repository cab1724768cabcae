#!/usr/bin/env bash
# Takes the README's picture of the main window: builds Kelvo, starts a copy of
# it on a copy of the demo archive under a virtual X server, searches for
# 387-123, clicks the first hit and saves the window as docs/main-window.png.
# The user's own settings and search-path list are not touched.
#
# With --preview, the hit clicked is the drawing print 387-123-05_a.pdf, Alt+P
# opens the preview beside the window, and both are saved as
# docs/main-window-preview.png.
#
#   readme-screenshot.sh [--preview] [query]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$here/build}
preview=
if [ "${1:-}" = --preview ]; then
  preview=1
  shift
fi
out=${KELVO_SCREENSHOT:-$here/docs/main-window${preview:+-preview}.png}
query=${1:-387-123}

"$here/scripts/install-deps.sh" xvfb xauth xdotool imagemagick ${preview:+x11-utils}
KELVO_BUILD_DIR=$build "$here/scripts/build.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo.XXXX")
xvfb_pid=
kelvo_pid=
cleanup() {
  [ -n "$kelvo_pid" ] && kill "$kelvo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program reads suchpfad.txt beside itself, so it runs from a folder of its
# own, next to a copy of the archive.
mkdir -p "$work/program" "$work/config/Kelvo"
cp "$build/kelvo" "$build/kelvo-thumbnailer" "$work/program/"
cp -r --preserve=timestamps "$here/samples" "$work/srv"
for d in "$work"/srv/*/; do printf '%s\n' "${d%/}"; done > "$work/program/suchpfad.txt"
print="$work/srv/Zeichnungen/387/387-123-05_a.pdf"
# An empty query box to type into, and the copy frame shown with the hit.
cat > "$work/config/Kelvo/Kelvo.conf" <<EOF
[Optionen]
combo1.Text=
Text2.Text=$work/Ziel/
Check1.Value=1
EOF

# Room for the preview beside the main window.
screen=1024x768x24
[ -n "$preview" ] && screen=1920x1080x24
Xvfb -displayfd 3 -screen 0 "$screen" -wr -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$work/program/kelvo" 2>/dev/null &
kelvo_pid=$!
window=$(xdotool search --sync --onlyvisible --name 'Suchmaske')
sleep 1

# Places in the window, in pixels: the query box and the first row of the hit list.
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 120 53 click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 "$query"
xdotool key Return
sleep 2
xdotool mousemove --window "$window" 100 131 click 1
sleep 1
if [ -n "$preview" ]; then
  # The preview follows the arrow keys: down the list until it shows the print.
  xdotool key --clearmodifiers alt+p
  for _ in $(seq 40); do
    xdotool search --onlyvisible --name "^Vorschau - ${print##*/}\$" >/dev/null && break
    xdotool key Down
    sleep 0.3
  done
  sleep 2
fi
# Away from the list, so that no row is drawn as hovered.
xdotool mousemove --window "$window" 640 20
sleep 0.5

mkdir -p "$(dirname "$out")"
if [ -n "$preview" ]; then
  # Both windows: the screen cut to the box around the main window and the preview.
  import -window root "$work/screen.png"
  box=$(for w in "$window" $(xdotool search --onlyvisible --name '^Vorschau'); do
          xwininfo -id "$w" -frame | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                                           /Width/ { w = $NF } /Height/ { h = $NF } END { print x, y, x + w, y + h }'
        done | awk 'NR == 1 || $1 < l { l = $1 } NR == 1 || $2 < t { t = $2 } $3 > r { r = $3 } $4 > b { b = $4 }
                    END { printf "%dx%d+%d+%d", r - l, b - t, l, t }')
  convert "$work/screen.png" -crop "$box" +repage "$work/shot.png"
else
  import -window "$window" "$work/shot.png"
fi
# A window of a few flat colours keeps all of them in an 8-bit palette.
convert "$work/shot.png" -strip -colors 256 "PNG8:$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
