#!/usr/bin/env bash
# The QZ REG procedures on the M package (GT.M, FileMan) and on zelregd, in one run on the same demo
# data: N patients from zelregd's demo, filed into a VistA test platform (every ZIP code too, as
# zelregd has them). Prints the load times, then each side's tables and the two side by side.
#   bench/vista/run.sh ZELREGD [PATIENTS (100000)] [CALLS (1000)]
# bench_server_reads and bench_server_store are looked for in ZELREGD's build folder (or set
# BENCH_SERVER_READS, BENCH_SERVER_STORE). Needs the VistA test platform (VISTA_KIT, else
# ../shared/vista) and scripts/setup-vista-deps.
set -euo pipefail
zelregd=$(realpath "$1") patients=${2:-100000} calls=${3:-1000}
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(dirname "$(dirname "$zelregd")")
reads=${BENCH_SERVER_READS:-$build/bench/server_reads/bench_server_reads}
store=${BENCH_SERVER_STORE:-$build/bench/server_store/bench_server_store}
for b in "$reads" "$store"; do [[ -x $b ]] || { echo "run.sh: no $b (build the bench targets)" >&2; exit 2; }; done
. "$src/scripts/vista-kit.sh"
kit=$(vista_kit "$src") || { echo "run.sh: no VistA test platform (set VISTA_KIT)" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc | xargs printf '%.1f'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "load average at the start: $(load); $(nproc) cores"
t=$(now)
"$zelregd" init --db "$tmp/z.db" --demo --demo-patients "$patients" --cheap-hashes >/dev/null
echo "zelregd init --demo, $patients patients: $(since "$t") s"
t=$(now)
VISTA_ALL_ZIPS=1 "$src/scripts/vista-load" "$kit" "$tmp/vista" "$tmp/z.db" >"$tmp/load.log"
echo "scripts/vista-load, the same patients into VistA (set-up, users, patients, ZIP codes): $(since "$t") s"
{ grep -E '^vista-load: .* ms$' "$tmp/load.log" || true; } | sed 's/^/  /'

echo
echo "== zelregd (bench_server_reads, load $(load))"
cp "$tmp/z.db" "$tmp/r.db"
"$reads" --db "$tmp/r.db" --calls $((calls * 2)) --seconds 1 --cold 100 2>/dev/null | tee "$tmp/zelregd.txt"
echo
echo "== zelregd saves (bench_server_store, one session, load $(load))"
cp "$tmp/z.db" "$tmp/s.db"
"$store" --db "$tmp/s.db" --seconds 3 --sessions 1 2>/dev/null | sed -n '/^QZ REG SAVE/,$p' | tee "$tmp/store.txt"

echo
echo "== the M package (m/demo/QZREGBM.m, in-process, load $(load))"
cp "$src/m/demo/QZREGBM.m" "$tmp/vista/r/"
(. "$tmp/vista/env.sh" && cd "$tmp/vista/log" && mumps -run ^QZREGBM "$calls") | tee "$tmp/m.txt"
echo "load average at the end: $(load)"

echo
echo "== side by side (microseconds; ratio = M p50 / zelregd p50)"
normal=$(awk '$1 == "NORMAL" && $2 == 1 { print $3 }' "$tmp/store.txt")
awk -v normal="$normal" '
  FNR == NR { if ($0 ~ /^  QZ REG/ && NF >= 8) { n = $0; sub(/^  /, "", n); sub(/ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+.*$/, "", n)
              if (!(n in zp50)) { split(substr($0, length(n) + 3), f, " "); zp50[n] = f[1]; zp99[n] = f[2] } } next }
  /^ *QZ REG/ { n = $0; sub(/^ +/, "", n); sub(/ +[0-9]+ +[0-9]+ +[0-9]+$/, "", n); split(substr($0, index($0, n) + length(n)), f, " ")
                z = (n in zp50) ? sprintf("%9s %9s %7.1f", zp50[n], zp99[n], f[1] / zp50[n]) : sprintf("%9s %9s %7s", "", "", "")
                if (n ~ /SAVE/ && normal > 0) z = sprintf("%9.0f %9s %7.1f", 1e6 / normal, "(mean)", f[1] / (1e6 / normal))
                printf "  %-34s %8s %8s   %s\n", n, f[1], f[2], z }
  BEGIN { printf "  %-34s %8s %8s   %9s %9s %7s\n", "procedure", "M p50", "M p99", "zelregd", "", "ratio"; printf "  %-34s %8s %8s   %9s %9s\n", "", "", "", "p50", "p99" }
' "$tmp/zelregd.txt" "$tmp/m.txt"
