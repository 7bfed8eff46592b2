#!/usr/bin/env bash
# The demo's run, once the host build exists (scripts/demo.sh builds it first): publishes a demo
# WinPE package on a local HTTPS server (nginx, test certificate authority), runs the program on
# the default simulated machine (UEFI, GPT, Windows 10 on C:, EFI system partition without a
# letter, a real BCD store) with a user who confirms the installation and restarts later, shows
# the transcript and the snapshots, reads the new boot entry back from the store with
# python3-hivex, and stops the server. The run is made again on screens of 144 and 192 DPI for
# the pictures of every window at 150 % and 200 %.
set -euo pipefail
source "$(dirname "$0")/env.sh"

host="$LWP_BUILD/host"
runner="$host/app/localwinpe-sim"
server="$host/app/localwinpe-demo-server"
out="$LWP_BUILD/demo"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

rm -rf "$out"
mkdir -p "$out/package" "$out/snapshots"

# The package: stand-ins for the WinPE image, its RAM disk boot file and the EFI boot manager
# files, with contents that differ byte by byte so a damaged transfer cannot pass its CRC-32.
"$python" - "$out/package" <<'PY'
import os, random, sys
sizes = {"WINPE.WIM": 24 << 20, "BOOT.SDI": 3 << 20, "bootmgr.efi": 1 << 20, "bootmgfw.efi": 1 << 20}
rng = random.Random(20261215)
for name, size in sizes.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(rng.randbytes(size))
PY

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    echo "demo: package server stopped"
  fi
}
trap stop_server EXIT

echo "demo: starting the package server (nginx on 127.0.0.1) with the demo package"
(cd "$out/package" && exec "$server" --title "WINPE.WIM=WinPE 系统镜像" \
   --title "BOOT.SDI=RAM 磁盘引导文件" --title "bootmgr.efi=启动管理器" \
   --title "bootmgfw.efi=固件启动管理器" WINPE.WIM BOOT.SDI bootmgr.efi bootmgfw.efi \
   >"$out/server.args" 2>"$out/server.log") &
server_pid=$!
for _ in $(seq 1 300); do
  [ -s "$out/server.args" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$out/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$out/server.args" ] || { echo "demo: the package server did not start" >&2; exit 1; }
read -r -a server_args <"$out/server.args"

cat >"$out/user.txt" <<'USER'
# The demo's user: reads the window, confirms the installation, watches the download (a picture
# half-way, with its progress bar), chooses to restart later, acknowledges the message and
# closes the program.
localWinPE: wait 1, click btnConfirm, wait 1, click closebtn
TipDialog: wait 2, click btnConfirm
TIPDOWN: until labTip (5, snapshot 03-TIPDOWN-downloading.png
TipDialog: wait 2, click btnCancel
TipYesDialog: wait 1, click btnConfirm
USER

# The EFI system partition of the default machine, which holds the store.
store='\\?\Volume{683447c1-0cc8-4f11-9d4e-abbd1fcfb980}\EFI\Microsoft\Boot\BCD'

echo "demo: running the program on the default machine"
echo "----------------------------------------------------------------------------------------"
status=0
"$runner" --user "$out/user.txt" --snapshots "$out/snapshots" "${server_args[@]}" \
  --package "$out/package" --copy-out "$store=$out/BCD" | tee "$out/transcript.txt" || status=$?
echo "----------------------------------------------------------------------------------------"
if [ "$status" -ne 0 ]; then
  echo "demo: the program ended with status $status" >&2
  exit "$status"
fi

# The same job on screens set to 150 % and 200 %, each on a new default machine, for the
# pictures of every window at that DPI (snapshots/144dpi/, snapshots/192dpi/); their
# transcripts are kept beside the first.
for dpi in 144 192; do
  echo "demo: the same run on a screen of $dpi DPI"
  status=0
  "$runner" --dpi "$dpi" --user "$out/user.txt" --snapshots "$out/snapshots/${dpi}dpi" \
    "${server_args[@]}" --package "$out/package" >"$out/transcript-${dpi}dpi.txt" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "demo: at $dpi DPI the program ended with status $status ($out/transcript-${dpi}dpi.txt)" >&2
    exit "$status"
  fi
done
stop_server

# The program said the next start enters WinPE: the model of the next start (docs/next-start.md)
# must say so too, with the package's image, and the start after it must be the one before.
next=$(sed -n 's/^# next start: //p' "$out/transcript.txt" | tail -n 1)
after=$(sed -n 's/^# start after: //p' "$out/transcript.txt" | tail -n 1)
before=$(sed -n 's/^# before the run, start after: //p' "$out/transcript.txt" | tail -n 1)
case "$next" in
  "WinPE "*"(the package's image)") ;;
  *) echo "demo: the program says the next start enters WinPE, but the next start is: $next" >&2
     exit 1 ;;
esac
if [ "$after" != "$before" ]; then
  echo "demo: after WinPE the PC starts $after, not $before as before" >&2
  exit 1
fi
echo
echo "demo: the model of the next start agrees: $next; then $after"
echo
echo "demo: the store after the run, read back with python3-hivex:"
"$python" "$LWP_ROOT/scripts/demo-show-entry.py" "$out/BCD"
echo
echo "demo: transcript  $out/transcript.txt"
echo "demo: snapshots   $out/snapshots/ (96 DPI; 144dpi/ and 192dpi/ beside them)"
(cd "$out/snapshots" && find . -name '*.png' | sed 's|^\./||' | sort) | sed 's/^/                    /'
echo "demo: done"
