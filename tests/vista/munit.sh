#!/usr/bin/env bash
# M tests of the QZ REG package on the VistA test platform: the field definitions it keeps follow
# the dictionary, a form's values read in one call equal those read field by field, the name search
# answers as FileMan's lister, and the demo loader files what UPDATE^DIE files, indexes and all.
# Exit 77 (skipped) when GT.M or the VistA test platform is not here.
# Usage: munit.sh ZELREGD SOURCE_DIR
set -uo pipefail
zelregd=$1 src=$2
skip() { echo "SKIP: $*"; exit 77; }
. "$src/scripts/vista-kit.sh"
kit=$(vista_kit "$src") || skip "no VistA test platform (set VISTA_KIT)"
if why=$(vista_lacks gtm sqlite3); then skip "$why"; fi

tmp=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] && echo "kept $tmp" || rm -rf "$tmp"' EXIT
"$zelregd" init --db "$tmp/z.db" --demo --demo-patients 40 --cheap-hashes >"$tmp/init.log" || { cat "$tmp/init.log"; exit 1; }
"$src/scripts/vista-load" "$kit" "$tmp/vista" "$tmp/z.db" >"$tmp/load.log" 2>&1 || { cat "$tmp/load.log"; exit 1; }
cp "$src/tests/vista/QZREGUT.m" "$tmp/vista/r/"
. "$tmp/vista/env.sh"
cd "$tmp/vista/log" || exit 1
fail=0
mumps -run ^QZREGUT "$tmp/vista/log/patients.tsv" || fail=1

# Lines the loader refuses are named and leave nothing behind; the good line beside them is filed.
T=$'\t'
{
  printf '%s\n' "70${T}GOOD,LINE${T}F${T}01/02/1960${T}100000070${T}555-555-0100${T}1 MAIN ST${T}AUSTIN${T}TEXAS${T}78701"
  printf '%s\n' "71${T}BAD,DATE${T}F${T}13/45/1960${T}100000071${T}${T}${T}${T}${T}"
  printf '%s\n' "72${T}BAD,STATE${T}M${T}01/02/1960${T}100000072${T}${T}${T}${T}NOWHERE${T}"
  printf '%s\n' "73${T}BAD,SEX${T}X${T}01/02/1960${T}100000073${T}${T}${T}${T}${T}"
  printf '%s\n' "1${T}ALREADY,THERE${T}M${T}01/02/1960${T}100000074${T}${T}${T}${T}${T}"
  printf '%s\n' "75${T}NO,BIRTHDAY${T}M${T}${T}100000075${T}${T}${T}${T}${T}"
} >"$tmp/bad.tsv"
out=$(mumps -run PATIENTS^QZREGTL "$tmp/bad.tsv" 2>&1)
st=$?
got=$(mumps -run %XCMD 'W $O(^DPT("B","GOOD,LINE",0)),!,$D(^DPT("B","BAD,DATE")),!,$P(^DPT(1,0),"^"),! F D=70:1:75 W D," ",$D(^DPT(D)),!')
want=$(printf '%s\n' 70 0 "$(sqlite3 -readonly "$tmp/z.db" "SELECT name FROM patients WHERE id = 1")" "70 10" "71 0" "72 0" "73 0" "74 0" "75 0")
if [[ $st == 1 && $out == *"5 refused"* && $out == *"patient 71: DATE OF BIRTH"* && $out == *"patient 1: already filed"* \
  && $out == *"patient 75: DATE OF BIRTH is missing"* && $got == "$want" ]]; then
  echo "ok   the loader refuses bad lines and files the good one"
else
  echo "FAIL the loader's refusals (exit $st):"
  echo "$out" | sed 's/^/     /'
  diff <(echo "$want") <(echo "$got") | sed 's/^/     /'
  fail=1
fi
exit "$fail"
