#!/usr/bin/env bash
# Checks, from their files alone, that the given Windows programs can reach every function they
# call (tools/pe/check_pe.py): system DLLs only, every imported name exported by that DLL as
# Windows ships it, no import slot or late-bound slot that jumps nowhere. It needs no kernel that
# runs the programs, so it guards the 32-bit product on every machine.
#   check-pe.sh [--unstripped FILE] program.exe...
# A program linked with late-bound imports has a <program>.late-dlls beside it (or beside
# --unstripped): its DLLs imported at start must be KnownDLLs and its late-bound DLLs exactly
# those listed.
set -euo pipefail
source "$(dirname "$0")/../env.sh"

unstripped=""
if [ "${1:-}" = --unstripped ]; then unstripped=$2; shift 2; fi

status=0
for exe in "$@"; do
  args=()
  list="${unstripped:-$exe}.late-dlls"
  if [ -f "$list" ]; then args+=(--product --late-dlls "$(cat "$list")"); fi
  [ -z "$unstripped" ] || args+=(--unstripped "$unstripped")
  python3 "$LWP_ROOT/tools/pe/check_pe.py" "${args[@]}" "$exe" || status=1
done
exit $status
