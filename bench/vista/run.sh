#!/usr/bin/env bash
# The QZ REG procedures timed in-process on the M package (GT.M, FileMan) with N demo patients, the
# same patients zelregd's demo makes. Prints the time to load them and p50/p99 per procedure.
#   bench/vista/run.sh ZELREGD [PATIENTS (100000)] [CALLS (1000)]
# Needs the VistA test platform (VISTA_KIT, else ../shared/vista) and scripts/setup-vista-deps.
set -euo pipefail
zelregd=$1 patients=${2:-100000} calls=${3:-1000}
src=$(cd "$(dirname "$0")/../.." && pwd)
kit=${VISTA_KIT:-}
for k in "$kit" "$src/../shared/vista" "$src/../../shared/vista"; do [[ -n $k && -x $k/bin/setup ]] && { kit=$k; break; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$zelregd" init --db "$tmp/z.db" --demo --demo-patients "$patients" --cheap-hashes >/dev/null
start=$(date +%s.%N)
"$src/scripts/vista-load" "$kit" "$tmp/vista" "$tmp/z.db" >"$tmp/load.log"
echo "loaded $patients patients into VistA (FileMan UPDATE^DIE, indexes built) in $(echo "$(date +%s.%N) - $start" | bc) s"
cp "$src/m/demo/QZREGBM.m" "$tmp/vista/r/"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
(. "$tmp/vista/env.sh" && cd "$tmp/vista/log" && mumps -run ^QZREGBM "$calls")
