#!/usr/bin/env bash
# Fails when the program's libraries hold process-wide state beyond what is listed below: every
# object in a writable section (.bss, .data, thread-local) of the host build's product libraries
# must be one of these. What a run works on belongs in its RunState (app/run_state.h), handed to
# each step; a new global would let one run, or one test, leave its state to the next.
# Read from the compiled objects, so nothing a build adds passes unseen. The simulated machine
# (platform/sim), the host runner (app/sim) and the tests are the ground the program stands on
# and are not checked.
set -euo pipefail
source "$(dirname "$0")/env.sh"
build="$LWP_BUILD/host"

# Each allowed object, as "<library> <name as objdump gives it>", with why it may be
# process-wide. The library is part of it: names in anonymous namespaces repeat across files.
allowed=(
  # The platform itself: Sys().
  'liblwp_platform.a lwp::(anonymous namespace)::current'
  # The run log: one per process by nature, every layer writes to it.
  'system/liblwp_system.a lwp::(anonymous namespace)::bytesWritten'
  'system/liblwp_system.a lwp::(anonymous namespace)::logLock'
  'system/liblwp_system.a lwp::(anonymous namespace)::logPath'
  'system/liblwp_system.a lwp::(anonymous namespace)::pending'
  'system/liblwp_system.a lwp::(anonymous namespace)::writingLog'
  # The UI kit's own platform: its backend, the skin archive and the images decoded from it.
  'kit/liblwp_kit.a lwp::kit::(anonymous namespace)::State()::state'
  # Constants built on first use.
  'kit/liblwp_kit.a lwp::kit::(anonymous namespace)::FallbackFont()::font'
  'kit/liblwp_kit.a lwp::kit::Combo::GetText[abi:cxx11]() const::empty'
  'app/liblwp_app.a lwp::ExitCodeTable()::table'
  'app/liblwp_app.a lwp::InstallChecks()::checks'
  # What the processor can do, asked once: the CRC-32 form follows from it.
  'package/liblwp_package.a lwp::(anonymous namespace)::ChosenForm()::chosen'
  'package/liblwp_package.a lwp::Crc32ClmulAvailable()::available'
  'package/liblwp_package.a lwp::Crc32Clmul256Available()::available'
  'package/liblwp_package.a lwp::Crc32Clmul512Available()::available'
)

libraries=(liblwp_text.a liblwp_platform.a system/liblwp_system.a disk/liblwp_disk.a
  package/liblwp_package.a boot/liblwp_boot.a download/liblwp_download.a kit/liblwp_kit.a
  skin/liblwp_skin.a app/liblwp_app.a)

failures=0
for library in "${libraries[@]}"; do
  if [[ ! -f "$build/$library" ]]; then
    echo "check-state: $build/$library is missing: build the host build first" >&2
    exit 1
  fi
  # objdump -t: "<value> <flags> O <section>\t<size> <name>"; the name may hold spaces.
  while IFS= read -r name; do
    # Guards of the objects below, and the standard library's stream set-up from <iostream>.
    [[ "$name" == "guard variable for "* || "$name" == "std::__ioinit" ]] && continue
    known=0
    for entry in "${allowed[@]}"; do
      [[ "$library $name" == "$entry" ]] && known=1 && break
    done
    if ((known == 0)); then
      echo "check-state: $library holds process-wide state: $name" >&2
      failures=$((failures + 1))
    fi
  done < <(objdump -t -C "$build/$library" | awk -F'\t' '
    / O / {
      split($1, field, " ")
      section = field[length(field)]
      if (section !~ /^\.(bss|data|tbss|tdata)/ || section ~ /^\.data\.rel\.ro/) next
      if (section ~ /DW\.ref/) next
      name = $2
      sub(/^[0-9a-f]+ +/, "", name)
      sub(/^\.hidden +/, "", name)
      print name
    }' | sort -u)
done

if ((failures > 0)); then
  echo "check-state: $failures object(s) outside the run state; pass them in RunState instead" >&2
  exit 1
fi
echo "check-state: the product holds no process-wide state beyond the platform, the run log and the kit"
