#!/usr/bin/env bash
# The size report of the program's link (tools/pe/link_shares.py) against a small program linked
# here as the product is (i686, static, --gc-sections, a map file, debug data that stripping
# removes): the share of its library must hold that library's table and not the function the link
# dropped, the debug data must not be counted, and the limit must pass the stripped file at its
# exact size and fail it one byte below. A file that is no map is refused.
# Needs the mingw-w64 toolchain (scripts/win/setup-win.sh).
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"

work=$LWP_BUILD/link-shares-test
rm -rf "$work"
mkdir -p "$work"
cd "$work"
shares=$LWP_ROOT/tools/pe/link_shares.py
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

cc=i686-w64-mingw32-gcc-posix
# A 64 KiB table the program reads, and a 64 KiB one nothing calls for.
cat >table.c <<'EOF'
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
const unsigned char kept[65536] = {ROW(1)};
const unsigned char dropped[65536] = {ROW(2)};
int Kept(int i) { return kept[i]; }
int Dropped(int i) { return dropped[i]; }
EOF
cat >main.c <<'EOF'
int Kept(int i);
int main(int argc, char** argv) { return Kept(argc); }
EOF
# As the recipes build the C libraries: without unwind data, which the Windows linker script keeps
# whole and which would keep every function (and so both tables).
$cc -g -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -c table.c main.c
i686-w64-mingw32-ar rcs libtable.a table.o
$cc -g -static -Wl,--gc-sections -Wl,-Map=app.map -o app-debug.exe main.o libtable.a
i686-w64-mingw32-strip -o app.exe app-debug.exe
size=$(stat -c %s app.exe)

python3 "$shares" --name t app.map --exe app.exe >report.txt
share=$(awk '$NF == "libtable.a" { gsub(",", "", $2); print $2 }' report.txt)
total=$(awk '/in all/ { gsub(",", "", $2); print $2 }' report.txt)
if [ -z "$share" ] || [ "$share" -lt 65536 ] || [ "$share" -ge 131072 ]; then
  fail "libtable.a's share should be its kept table (64 KiB, not the dropped one): ${share:-none}"
fi
grep -q "the program" report.txt || fail "the program's own objects have no line"
grep -q "C runtime" report.txt || fail "the C runtime has no line"
if [ -z "$total" ] || [ "$total" -gt "$size" ]; then
  fail "the shares ($total) exceed the stripped file ($size): debug data was counted"
fi

python3 "$shares" app.map --exe app.exe --limit "$size" >/dev/null ||
  fail "a file exactly at the limit was refused"
if python3 "$shares" app.map --exe app.exe --limit $((size - 1)) >/dev/null 2>err.txt; then
  fail "a file one byte above the limit passed"
elif ! grep -q "above the limit of $(python3 -c "print(f'{$size - 1:,}')") bytes" err.txt; then
  fail "the refusal does not name the limit: $(cat err.txt)"
fi
if python3 "$shares" main.c >/dev/null 2>&1; then fail "a file that is no map was read as one"; fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "link_shares_test: passed"
