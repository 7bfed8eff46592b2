#!/usr/bin/env bash
# One smoke session of the real program, run by scripts/smoke-wine.sh inside xvfb-run with the
# Wine prefix and loader in the environment:
#   session.sh <localwinpe.exe> <lwp-find-window.exe> <lwp-show-download-window.exe> <output folder>
#              [<screen DPI>]
# It starts the program, finds its window, starts a second copy (which must restore the first
# and end with 0), takes a screenshot, clicks "确定" (Wine shows no disk, so the program says so
# in its message box), answers the box, closes the main window and expects the exit code 0.
# Then, since the program never gets to its download window on Wine's machine, it opens that
# window's layout part-way through a file with the helper, screenshots it, checks that the bar
# is filled up to the helper's fraction and closes it.
# The DPI (96 unless given) is the one Wine's screen was set to: the windows' sizes and every
# point clicked or checked are the layouts' 96-DPI numbers scaled by it, as the kit scales them.
set -uo pipefail
exe=$1 finder=$2 show_download=$3 out=$4 dpi=${5:-96}
here=$(cd "$(dirname "$0")" && pwd)
main_class=localWinPE
main_title=本地WINPE安装程序

# On a failure, says what became of the program: its end and exit status when it ended, and what
# it and Wine wrote (a crash's fault, its address and module, the backtrace of Wine's debugger).
fail() {
  echo "smoke: FAILED: $*" >&2
  xwd -root -silent >"$out/failure.xwd" 2>/dev/null &&
    python3 "$here/xwd_to_png.py" "$out/failure.xwd" "$out/failure.png" && rm -f "$out/failure.xwd"
  if [ -n "${program:-}" ]; then
    if kill -0 "$program" 2>/dev/null; then
      echo "smoke: the program still runs" >&2
      kill "$program" 2>/dev/null
    else
      wait "$program"
      echo "smoke: the program ended with exit status $? (Windows' code modulo 256)" >&2
    fi
  fi
  if [ -s "$out/program.log" ]; then
    echo "smoke: what the program and Wine wrote (all of it in $out/program.log):" >&2
    # The fault and its address, the program's own last words, and the backtrace, whose frames
    # name the module of each address.
    awk '/Unhandled|localwinpe:|^err:/ { print; next }
         /^Backtrace:/ { frames = 24 }
         frames > 0 { print; frames-- }' "$out/program.log" >&2
  fi
  exit 1
}

# A length of a layout on this screen, rounded to the nearest pixel as the kit rounds it.
px() {
  echo $((($1 * dpi + 48) / 96))
}

find_window() {  # class title -> "left top right bottom visible iconic"
  "$WINELOADER" "$finder" find "$1" "$2" 2>/dev/null | tr -d '\r'
}

wait_window() {  # class title seconds: waits until the window is shown
  local deadline=$((SECONDS + $3)) found
  while [ $SECONDS -lt $deadline ]; do
    # Shown, not merely created: the window exists while its initialisation runs.
    found=$(find_window "$1" "$2") && [ "$(echo "$found" | cut -d' ' -f5)" = 1 ] &&
      { echo "$found"; return 0; }
    sleep 0.5
  done
  return 1
}

wait_gone() {  # class title seconds
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    find_window "$1" "$2" >/dev/null || return 0
    sleep 0.5
  done
  return 1
}

# Clicks a point of a window given as offsets from its top-left corner, in layout units.
click_at() {  # "left top ..." dx dy
  local rect=($1)
  xdotool mousemove --sync $((rect[0] + $(px $2))) $((rect[1] + $(px $3)))
  sleep 0.3
  xdotool click 1
}

# The X window that shows a Windows window of the given rect. Wine's layered windows are 32-bit
# ARGB X windows, whose pixels a dump of the root window does not show, so each is dumped alone.
x_window_at() {  # "left top right bottom ..."
  local rect=($1)
  local geometry="$((rect[2] - rect[0]))x$((rect[3] - rect[1]))+${rect[0]}+${rect[1]}"
  xwininfo -root -tree | awk -v g="$geometry" '{ for (i = 2; i <= NF; i++) if ($i == g) { print $1; exit } }'
}

screenshot() {  # name "left top right bottom ..."
  local id
  id=$(x_window_at "$2")
  [ -n "$id" ] || fail "no X window for the screenshot $1"
  xwd -id "$id" -silent >"$out/$1.xwd" || fail "xwd"
  python3 "$here/xwd_to_png.py" "$out/$1.xwd" "$out/$1.png" || fail "screenshot conversion"
  rm -f "$out/$1.xwd"
}

"$WINELOADER" "$exe" 2>"$out/program.log" &
program=$!

main=$(wait_window $main_class $main_title 90) || fail "no window of class $main_class titled $main_title"
read -r l t r b visible iconic <<<"$main"
echo "smoke: main window at $l,$t-$r,$b visible=$visible ($dpi DPI)"
[ "$visible" = 1 ] || fail "the main window is not visible"
# The layout's size: 443 x 337 at 96 DPI without the system frame.
[ $((r - l)) = $(px 443) ] && [ $((b - t)) = $(px 337) ] ||
  fail "the main window is $((r - l)) x $((b - t)) at $dpi DPI"
sleep 2
screenshot main "$main"

# A second copy restores the first and ends with 0.
"$WINELOADER" "$finder" minimize $main_class $main_title || fail "could not minimise"
sleep 1
[ "$(find_window $main_class $main_title | cut -d' ' -f6)" = 1 ] || fail "the window did not minimise"
timeout 60 "$WINELOADER" "$exe"
second=$?
[ $second = 0 ] || fail "the second copy ended with $second"
sleep 1
main=$(find_window $main_class $main_title) || fail "the first window is gone"
[ "$(echo "$main" | cut -d' ' -f6)" = 0 ] || fail "the second copy did not restore the first window"
kill -0 $program 2>/dev/null || fail "the first copy ended"
echo "smoke: a second copy restored the first and ended with 0"

# "确定": the button's middle in main.xml (the row at y 290, 42 high; 130 wide, centred).
click_at "$main" 221 311
box=$(wait_window TipYesDialog '*' 30) || fail "no message box after the confirm click"
echo "smoke: message box at ${box}"
sleep 2
screenshot message "$box"
# Its "确定" (tipYes.xml: the 42-pixel row above the 5-pixel foot, 130 wide, centred).
click_at "$box" 206 260
wait_gone TipYesDialog '*' 20 || fail "the message box stayed after its confirm button"

# The close button, top right of the title row.
main=$(find_window $main_class $main_title) || fail "the main window went with the box"
click_at "$main" 423 20
deadline=$((SECONDS + 30))
while kill -0 $program 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
kill -0 $program 2>/dev/null && fail "the program still runs after its close button"
wait $program
code=$?
[ $code = 0 ] || fail "the program ended with $code"
echo "smoke: closed with exit code 0"

# The download window at 40 % of a file.
fraction=0.4
"$WINELOADER" "$show_download" $fraction &
program=$!
down=$(wait_window TIPDOWN '*' 60) || fail "no download window (class TIPDOWN)"
read -r l t r b visible iconic <<<"$down"
echo "smoke: download window at $l,$t-$r,$b"
[ $((r - l)) = $(px 443) ] && [ $((b - t)) = $(px 337) ] ||
  fail "the download window is $((r - l)) x $((b - t)) at $dpi DPI"
sleep 2
screenshot download-progress "$down"
# The bar in tipDown.xml: under the label (150 down, 35 high) with 14 more above it, 15 in from
# the left, 400 x 6.
python3 "$here/check_progress.py" "$out/download-progress.png" $fraction $(px 15) $(px 199) \
  $(px 415) $(px 205) ||
  fail "the download window's bar does not show $fraction"
"$WINELOADER" "$finder" close TIPDOWN '*' || fail "could not close the download window"
deadline=$((SECONDS + 30))
while kill -0 $program 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
kill -0 $program 2>/dev/null && fail "the download window's helper still runs after its close"
wait $program
code=$?
[ $code = 0 ] || fail "the download window's helper ended with $code"
echo "smoke: the download window's bar showed $fraction; screenshots in $out"
