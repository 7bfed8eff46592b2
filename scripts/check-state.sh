#!/usr/bin/env bash
# Fails when the program's code holds process-wide state beyond what is listed below: every
# object in a writable section (.bss, .data, thread-local) of the product's libraries must be one
# of these. What a run works on belongs in its RunState (app/run_state.h), handed to each step; a
# new global would let one run, or one test, leave its state to the next.
# Read from the compiled objects, so nothing a build adds passes unseen: the host build's
# libraries, and the Windows build's (scripts/build-windows.sh) with its own platform
# (platform/win32), its UI backend (kit/win32) and the program's objects (app/win32), when that
# build is there. The simulated machine (platform/sim), the host runner (app/sim) and the tests
# are the ground the program stands on and are not checked.
set -euo pipefail
source "$(dirname "$0")/env.sh"
host=$LWP_BUILD/host
windows=$LWP_BUILD/windows

# Each allowed object, one a line: "<library>|<name as the symbol table gives it>|why it may be
# process-wide". The library is part of it: names in anonymous namespaces repeat across files.
# A library path stands for the same library in both builds.
allowed=(
  'liblwp_platform.a|lwp::(anonymous namespace)::current|the platform itself, Sys(): one machine per process, installed by whoever runs the program'
  'system/liblwp_system.a|lwp::(anonymous namespace)::bytesWritten|the run log: bytes written so far, one log per process since every layer writes to it'
  'system/liblwp_system.a|lwp::(anonymous namespace)::logLock|the run log: the lock of its lines'
  'system/liblwp_system.a|lwp::(anonymous namespace)::logPath|the run log: the file it goes to once a drive is known'
  'system/liblwp_system.a|lwp::(anonymous namespace)::pending|the run log: lines waiting for its drive'
  'system/liblwp_system.a|lwp::(anonymous namespace)::writingLog|the run log: per thread, stops a log write from logging itself'
  'kit/liblwp_kit.a|lwp::kit::(anonymous namespace)::State()::state|the kit'"'"'s own platform: its backend, the skin archive and the images decoded from it'
  'kit/liblwp_kit.a|lwp::kit::(anonymous namespace)::FallbackFont()::font|a constant built on first use'
  'kit/liblwp_kit.a|lwp::kit::Combo::GetText[abi:cxx11]() const::empty|a constant built on first use'
  'app/liblwp_app.a|lwp::ExitCodeTable()::table|a constant built on first use: the exit codes'
  'app/liblwp_app.a|lwp::InstallChecks()::checks|a constant built on first use: the install checks'
  'app/liblwp_app.a|lwp::Outcomes()::rows|a constant built on first use: the ends of a run and their texts'
  'app/liblwp_app.a|lwp::(anonymous namespace)::TooLittleSpaceText()::text|a constant built on first use: the space message, formatted from the fixed reserve'
  'app/liblwp_app.a|lwp::(anonymous namespace)::TooLittleSpaceMeaning()::text|a constant built on first use: the space exit code'"'"'s meaning, formatted from the fixed reserve'
  'package/liblwp_package.a|lwp::(anonymous namespace)::ChosenForm()::chosen|what the processor can do, asked once: the CRC-32 form follows from it'
  'package/liblwp_package.a|lwp::Crc32ClmulAvailable()::available|what the processor can do, asked once'
  'package/liblwp_package.a|lwp::Crc32Clmul256Available()::available|what the processor can do, asked once'
  'package/liblwp_package.a|lwp::Crc32Clmul512Available()::available|what the processor can do, asked once'
  # The Windows build's own: the real platform, the window backend and the program's entry.
  'platform/win32/liblwp_win32.a|lwp::Win32Platform()::platform|the real machine behind Sys(): one per process, as the platform is'
  'platform/win32/liblwp_win32.a|lwp::win32::ThreadLastError()::error|per thread, the error of the platform call made last, as GetLastError is'
  'platform/win32/liblwp_win32.a|lwp::win32::(anonymous namespace)::NtQueryVolumeInformationFileEntry()::entry|an ntdll entry point looked up once; the same for every run'
  'platform/win32/liblwp_win32.a|lwp::win32::(anonymous namespace)::Win32Handle::NtStatusToError(long)::convert|an ntdll entry point looked up once'
  'platform/win32/liblwp_win32.a|lwp::win32::(anonymous namespace)::Win32RegKey::DeleteKey()::ntdll|ntdll'"'"'s module handle, looked up once'
  'platform/win32/liblwp_win32.a|lwp::win32::(anonymous namespace)::Win32RegKey::DeleteKey()::deleteKey|an ntdll entry point looked up once'
  'platform/win32/liblwp_win32.a|lwp::win32::(anonymous namespace)::Win32RegKey::DeleteKey()::toError|an ntdll entry point looked up once'
  'kit/win32/liblwp_kit_win32.a|lwp::kit::(anonymous namespace)::natives|the window map: the window procedure finds its window by HWND, and windows are the process'"'"'s'
  'kit/win32/liblwp_kit_win32.a|lwp::kit::(anonymous namespace)::registeredClasses|the window classes registered, which Windows keeps per process'
  'kit/win32/liblwp_kit_win32.a|lwp::kit::(anonymous namespace)::paintMessage|the registered "repaint now" message number, the same for the whole session'
  'kit/win32/liblwp_kit_win32.a|lwp::kit::(anonymous namespace)::consoleLock|the console lock: the console is the process'"'"'s, and lines from two threads must not mix'
  'kit/win32/liblwp_kit_win32.a|lwp::kit::(anonymous namespace)::ConsoleOutput()::handle|the console'"'"'s handle, asked once'
  'kit/win32/liblwp_kit_win32.a|lwp::kit::FamilyFor(std::__cxx11::basic_string<char16_t, std::char_traits<char16_t>, std::allocator<char16_t> > const&)::cache|the GDI+ font families by face: fonts of the system, never of a run'
  'app/win32|wWinMain::backend|the window backend WinMain hands the kit, alive as long as the program'
)

# Objects of the Windows program allowed whole, one a line: "<file pattern>|why".
allowed_files=(
  'app/win32/CMakeFiles/localwinpe.dir/*/late-imports/*.s.obj|the late-bound import tables (tools/pe/late_imports.py): one slot per imported function and module, filled once by the loader, as the import table of any program is'
)

host_libraries=(liblwp_text.a liblwp_platform.a system/liblwp_system.a disk/liblwp_disk.a
  package/liblwp_package.a boot/liblwp_boot.a download/liblwp_download.a kit/liblwp_kit.a
  skin/liblwp_skin.a app/liblwp_app.a)
windows_libraries=(liblwp_text.a liblwp_platform.a platform/win32/liblwp_win32.a
  system/liblwp_system.a disk/liblwp_disk.a package/liblwp_package.a boot/liblwp_boot.a
  download/liblwp_download.a kit/liblwp_kit.a kit/win32/liblwp_kit_win32.a app/liblwp_app.a)

# The writable objects of an ELF library: objdump -t, "<value> <flags> O <section>\t<size> <name>";
# the name may hold spaces.
elf_objects() {
  objdump -t -C "$1" | awk -F'\t' '
    / O / {
      split($1, field, " ")
      section = field[length(field)]
      if (section !~ /^\.(bss|data|tbss|tdata)/ || section ~ /^\.data\.rel\.ro/) next
      if (section ~ /DW\.ref/) next
      name = $2
      sub(/^[0-9a-f]+ +/, "", name)
      sub(/^\.hidden +/, "", name)
      print name
    }' | sort -u
}

# The writable objects of a COFF library or object: nm's b/d (.bss, .data; read-only data is r).
# A thread-local object is its emulated-TLS control variable, named for the object.
coff_objects() {
  i686-w64-mingw32-nm -C --defined-only "$1" | awk '
    $2 ~ /^[bBdD]$/ { sub(/^[0-9a-f]+ [bBdD] /, ""); print }' |
    while IFS= read -r name; do
      if [[ "$name" == __emutls_v.* ]]; then
        # The name carries no leading underscore of its own.
        i686-w64-mingw32-c++filt -n "${name#__emutls_v.}"
      else
        echo "$name"
      fi
    done | sort -u
}

failures=0
checked=0
# Holds one library's (or object's) objects against the list; `unit` names it in the list.
check_objects() {
  local unit=$1 name entry known
  while IFS= read -r name; do
    # Section symbols, guards of the objects below, and the standard library's stream set-up
    # from <iostream>.
    [[ "$name" == .* || "$name" == "guard variable for "* || "$name" == "std::__ioinit" ]] &&
      continue
    known=0
    for entry in "${allowed[@]}"; do
      [[ "$unit|$name" == "${entry%|*}" ]] && known=1 && break
    done
    if ((known == 0)); then
      echo "check-state: $2: $unit holds process-wide state: $name" >&2
      failures=$((failures + 1))
    fi
  done
  checked=$((checked + 1))
}

for library in "${host_libraries[@]}"; do
  if [[ ! -f "$host/$library" ]]; then
    echo "check-state: $host/$library is missing: build the host build first" >&2
    exit 1
  fi
  check_objects "$library" host < <(elf_objects "$host/$library")
done

windows_checked=0
if [[ -d "$windows" ]]; then
  if ! command -v i686-w64-mingw32-nm >/dev/null; then
    echo "check-state: $windows is there but i686-w64-mingw32-nm is not (scripts/win/setup-win.sh)" >&2
    exit 1
  fi
  for library in "${windows_libraries[@]}"; do
    if [[ ! -f "$windows/$library" ]]; then
      echo "check-state: $windows/$library is missing: build the Windows build again" >&2
      exit 1
    fi
    check_objects "$library" windows < <(coff_objects "$windows/$library")
  done
  programs=$(find "$windows/app/win32/CMakeFiles/localwinpe.dir" -name '*.obj' 2>/dev/null | sort)
  if [[ -z "$programs" ]]; then
    echo "check-state: the Windows program's objects are missing under $windows/app/win32" >&2
    exit 1
  fi
  while IFS= read -r object; do
    relative=${object#"$windows"/}
    whole=0
    for entry in "${allowed_files[@]}"; do
      # shellcheck disable=SC2053 # the pattern is meant to match
      [[ "$relative" == ${entry%%|*} ]] && whole=1 && break
    done
    ((whole == 1)) && continue
    check_objects app/win32 windows < <(coff_objects "$object")
  done <<<"$programs"
  windows_checked=1
fi

if ((failures > 0)); then
  echo "check-state: $failures object(s) outside the run state; pass them in RunState instead" >&2
  exit 1
fi
if ((windows_checked)); then
  echo "check-state: the host and the Windows builds hold no process-wide state beyond the ${#allowed[@]} objects listed with their reasons ($checked libraries and objects read)"
else
  echo "check-state: the host build holds no process-wide state beyond the objects listed with their reasons; the Windows build ($windows) is absent and was not checked"
fi
