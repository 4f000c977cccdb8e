#!/usr/bin/env bash
# The QZ REG procedures on zelregd and on the M package (VistA's own broker and Kernel sign-on over
# FileMan, on GT.M), loaded with the same demo data: every case is called on both and the answers
# compared. Exit 77 (skipped) when GT.M, socat or the VistA test platform is not here.
# Usage: conformance.sh ZELREGD ZELREG_RPC SOURCE_DIR
set -uo pipefail
zelregd=$1 rpc=$2 src=$3
skip() { echo "SKIP: $*"; exit 77; }

. "$src/scripts/vista-kit.sh"
kit=$(vista_kit "$src") || skip "no VistA test platform (set VISTA_KIT)"
if why=$(vista_lacks gtm socat sqlite3); then skip "$why"; fi

tmp=$(mktemp -d)
zpid=""
# The listeners of this run's work folder, by the path in their command line (unique to the run):
# a start that gives up under load may leave its socat running without a pid file.
own_listeners() {
  local c
  for c in /proc/[0-9]*; do
    { tr '\0' ' ' <"$c/cmdline"; } 2>/dev/null | grep -qF -- "-lf $tmp/vista/log/socat.log " && echo "${c#/proc/}"
  done
}
cleanup() {
  "$kit/bin/stop" "$tmp/vista" >/dev/null 2>&1 || true
  for p in $(own_listeners); do kill "$p" 2>/dev/null; done
  [[ -n $zpid ]] && kill "$zpid" 2>/dev/null && wait "$zpid" 2>/dev/null
  [[ -n ${KEEP:-} ]] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
# A time-out (ctest sends TERM) must stop the listener too.
trap 'exit 1' INT TERM

"$zelregd" init --db "$tmp/z.db" --demo --demo-patients 40 --cheap-hashes >"$tmp/init.log" || { cat "$tmp/init.log"; exit 1; }
"$zelregd" serve --db "$tmp/z.db" --port 0 --lockout-delay 0 >"$tmp/zelregd.out" 2>"$tmp/zelregd.err" &
zpid=$!
"$src/scripts/vista-load" "$kit" "$tmp/vista" "$tmp/z.db" >"$tmp/load.log" 2>&1 || { cat "$tmp/load.log"; exit 1; }

zport=""
for _ in $(seq 1 100); do
  zport=$(sed -n 's/^zelregd listening on .*:\([0-9]*\)$/\1/p' "$tmp/zelregd.out")
  [[ -n $zport ]] && break
  sleep 0.1
done
[[ -n $zport ]] || { echo "zelregd did not start"; cat "$tmp/zelregd.err"; exit 1; }
vport=""
for _ in 1 2 3 4 5; do
  # A port the system calls free just now, else a random one; start refuses a port in use.
  p=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null \
    || echo $((20000 + RANDOM % 40000)))
  if "$kit/bin/start" "$tmp/vista" "$p" >"$tmp/start.log" 2>&1; then vport=$p; break; fi
  for q in $(own_listeners); do kill "$q" 2>/dev/null; done
done
[[ -n $vport ]] || { echo "the VistA listener did not start"; cat "$tmp/start.log"; exit 1; }

declare -A codes=([clerk]=$'DEMOCLERK1\nCLERK1VERIFY!' [manager]=$'DEMOMGR1\nMGR1VERIFY!')
# call PORT USER RPC PARAM... -> "status" line, then the result lines or the refusal text
call() {
  local port=$1 user=$2 out err st
  shift 2
  out=$("$rpc" --port "$port" "$@" <<<"${codes[$user]}" 2>"$tmp/err")
  st=$?
  # The refusal text names the server's address; the rest must be alike.
  err=$(sed -e 's/^zelreg-rpc: //' -e "s/127\.0\.0\.1:$port/SERVER/" "$tmp/err")
  printf 'status %s\n%s\n%s' "$st" "$out" "$err"
}

pass=0 fail=0 known=0
# Lines numbered by the "[...]" part they are in, then sorted: each part compares as a set.
sections() { awk '/^\[/ { n++ } { printf "%04d %s\n", n, $0 }' | sort; }
# check NAME MODE USER RPC PARAM...: MODE "lines" compares line by line, "set" as sorted sets;
# "sections": as sets within each part that a "[...]" line starts (the order of a list is the server's);
# "subset": every line of the M answer is in zelregd's (its list is VistA's export, ours is newer);
# "known:REGEX" drops the lines matching REGEX (a known difference, listed below) and compares the rest.
check() {
  local name=$1 mode=$2 user=$3 a b drop=""
  shift 3
  a=$(call "$zport" "$user" "$@")
  b=$(call "$vport" "$user" "$@")
  if [[ $mode == known:* ]]; then
    drop=${mode#known:}
    mode=lines
    if [[ $a == "$b" ]]; then
      echo "FAIL $name: listed as a known difference but both answer alike; take it off the list"
      fail=$((fail + 1))
      return
    fi
    a=$(grep -Ev -- "$drop" <<<"$a")
    b=$(grep -Ev -- "$drop" <<<"$b")
    known=$((known + 1))
  fi
  if [[ $mode == subset ]]; then
    local extra
    extra=$(comm -13 <(sort <<<"$a") <(sort <<<"$b"))
    if [[ -z $extra && $(wc -l <<<"$b") -gt 1 ]]; then
      pass=$((pass + 1))
      echo "ok   $name (M answer within zelregd's)"
    else
      fail=$((fail + 1))
      echo "FAIL $name: lines only the M package answers:"
      sed 's/^/     /' <<<"$extra" | head -20
    fi
    return
  fi
  if [[ $mode == set ]]; then
    a=$(sort <<<"$a")
    b=$(sort <<<"$b")
  fi
  if [[ $mode == sections ]]; then
    a=$(sections <<<"$a")
    b=$(sections <<<"$b")
  fi
  if [[ $a == "$b" ]]; then
    pass=$((pass + 1))
    echo "ok   $name"
  else
    fail=$((fail + 1))
    echo "FAIL $name"
    diff <(echo "$a") <(echo "$b") | sed 's/^/     /' | head -20
  fi
}

first=$(sqlite3 -readonly "$tmp/z.db" "SELECT name FROM patients WHERE id = 1")
ssn3=$(sqlite3 -readonly "$tmp/z.db" "SELECT ssn FROM patients WHERE id = 3")

# Known difference in field-definition lines: the help of a multiple (ALIAS, RACE INFORMATION,
# INSURANCE TYPE ...). The platform's generated dictionary files no help for a multiple field, so
# the M side sends it empty; those lines (descriptor = a sub-file number) are left out.
multiples='\^2\.[0-9]+\^[0-9]+$'
# Known difference: COUNTY (.117). zelregd keeps the county's name; the platform's generated
# dictionary makes .117 a plain number (VistA's is a pointer into the state's counties), so the
# demo loader cannot file the name and the M side answers it empty.
county='^COUNTY\^'
check "MAIN clerk" lines clerk "QZ REG MAIN"
check "MAIN manager" lines manager "QZ REG MAIN"
for form in ADMISSION admission ""; do
  check "NEW PT form '$form'" "known:$multiples" clerk "QZ REG NEW PT" "lit:$form"
done
for form in DEMOGRAPHICS "NEXT OF KIN"; do
  check "NEW PT form '$form'" lines clerk "QZ REG NEW PT" "lit:$form"
done
check "NEW PT unknown form" lines clerk "QZ REG NEW PT" "lit:NO SUCH FORM"
check "NEW PT unknown patient" lines clerk "QZ REG NEW PT" "lit:99999^ADMISSION"
check "NEW PT bad key" lines clerk "QZ REG NEW PT" "lit:12X^ADMISSION"
for key in 1 2 3; do
  check "NEW PT patient $key ADMISSION" "known:$multiples|$county" clerk "QZ REG NEW PT" "lit:$key^ADMISSION"
  check "GPD patient $key ADMISSION" "known:$county" clerk "QZ REG GPD" "lit:ADMISSION^$key^"
done
check "NEW PT patient 2 DEMOGRAPHICS" "known:$county" clerk "QZ REG NEW PT" "lit:2^DEMOGRAPHICS"
check "GPD by name" "known:$county" clerk "QZ REG GPD" "lit:ADMISSION^^$first"
check "GPD unknown name" lines clerk "QZ REG GPD" "lit:ADMISSION^^NOBODY,NAMED"
check "GPD no patient" lines clerk "QZ REG GPD" "lit:ADMISSION^^"
check "GPD unknown key" lines clerk "QZ REG GPD" "lit:ADMISSION^99999^"

for letter in A B C M S Z 1; do
  check "ALIST letter $letter" lines clerk "QZ REG ALIST" "lit:$letter" "lit:" "lit:"
done
check "ALIST name" lines clerk "QZ REG ALIST" "lit:" "lit:2:^${first%%,*}" "lit:"
check "ALIST name with first name" lines clerk "QZ REG ALIST" "lit:" "lit:2:^${first% *}" "lit:"
check "ALIST one box HRN" lines clerk "QZ REG ALIST" "lit:" "lit:1:Z0000003" "lit:"
check "ALIST one box SSN" lines clerk "QZ REG ALIST" "lit:" "lit:1:$ssn3" "lit:"
check "ALIST one box name" lines clerk "QZ REG ALIST" "lit:" "lit:1:${first%%,*}" "lit:"
check "ALIST placeholder" lines clerk "QZ REG ALIST" "lit:" "lit:1:<ID/HRN>" "lit:"
check "ALIST empty" lines clerk "QZ REG ALIST" "lit:" "lit:2:^" "lit:"
dob1=$(sqlite3 -readonly "$tmp/z.db" "SELECT substr(dob,6,2)||'/'||substr(dob,9,2)||'/'||substr(dob,1,4) FROM patients WHERE id = 1")
dob4=$(sqlite3 -readonly "$tmp/z.db" "SELECT substr(dob,6,2)||'/'||substr(dob,9,2)||'/'||substr(dob,1,4) FROM patients WHERE id = 4")
for d in "$dob1" "${dob1:6}" "${dob1:3:2}/${dob1:0:2}/${dob1:6}" "$dob4" "${dob4:3:2}/${dob4:0:2}/${dob4:6}" "13/13/1990" "T+1"; do
  check "ALIST date of birth '$d'" lines clerk "QZ REG ALIST" "lit:" "lit:3:^^$d" "lit:"
done
phone1=$(sqlite3 -readonly "$tmp/z.db" "SELECT phone FROM patients WHERE id = 1")
digits1=$(tr -cd 0-9 <<<"$phone1")
for p in "$phone1" "$digits1" "1 $phone1 x12" "${digits1:0:6}" "${digits1:3}" "${digits1:0:3}" "12"; do
  check "ALIST phone '$p'" lines clerk "QZ REG ALIST" "lit:" "lit:4:^^^$p" "lit:"
done
initial3=$(sqlite3 -readonly "$tmp/z.db" "SELECT substr(name,1,1) FROM patients WHERE id = 3")
check "ALIST one box last four" lines clerk "QZ REG ALIST" "lit:" "lit:1:${ssn3:5}" "lit:"
check "ALIST one box initial and last four" lines clerk "QZ REG ALIST" "lit:" "lit:1:$initial3${ssn3:5}" "lit:"
check "ALIST one box other initial" lines clerk "QZ REG ALIST" "lit:" "lit:1:Q${ssn3:5}" "lit:"

for root in "DIC(11," "DIC(5," "DIC(10," "DIC(36,"; do
  check "PF $root" set clerk "QZ REG PF" "lit:$root"
done
# RELIGION: our list has six entries more than the platform's VistA export.
check "PF DIC(13," subset clerk "QZ REG PF" "lit:DIC(13,"
check "PF unknown root" lines clerk "QZ REG PF" "lit:NOSUCH("
for ref in 1 2 6 .3121; do
  check "MF $ref" lines clerk "QZ REG MF" "lit:$ref^1^ADMISSION"
done
check "MF not a multiple" lines clerk "QZ REG MF" "lit:.01^1^ADMISSION"
check "GPDM no entries" lines clerk "QZ REG GPDM" "lit:ALIAS^1^1"
check "GPDM new patient" lines clerk "QZ REG GPDM" "lit:ALIAS^1^"
check "GPDM not a multiple" lines clerk "QZ REG GPDM" "lit:NAME^.01^1"
check "GPDM unknown patient" lines clerk "QZ REG GPDM" "lit:ALIAS^1^99999"
# TYPE OF PLAN (355.1) and TYPE OF COVERAGE (355.2) are made and filled by scripts/vista-load.
check "MISC" sections clerk "QZ REG MISC" "lit:36;355.1;355.2;5^INS"
check "ZIP not a code" lines clerk "QZ REG ZIP" "lit:4784X"
# POSTAL CODE (5.12) holds the codes of the demo patients (scripts/vista-load).
for id in 1 2 3; do
  zip=$(sqlite3 -readonly "$tmp/z.db" "SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id WHERE v.patient_id = $id AND f.file = '2' AND f.number = '.116'")
  check "ZIP of patient $id" lines clerk "QZ REG ZIP" "lit:$zip"
  check "ZIP+4 of patient $id" lines clerk "QZ REG ZIP" "lit:$zip-1234"
done
check "ZIP too short" lines clerk "QZ REG ZIP" "lit:4784"

# The manager's procedures, refused to a clerk alike.
for p in "QZ REG GRP LIST" "QZ REG MU" "QZ REG TFILE" "QZ REG UL"; do
  check "$p refused to a clerk" lines clerk "$p"
done
check "GRP LIST" lines manager "QZ REG GRP LIST"
for group in "" DEMOG II NK1 "NO SUCH GROUP"; do
  check "FLD BY GRP '$group'" lines manager "QZ REG FLD BY GRP" "lit:$group"
done
check "MU" lines manager "QZ REG MU"
check "UL" lines manager "QZ REG UL"
T=$'\t'
lists=0
list() {
  local f="$tmp/list.$((++lists))"
  printf '%s\n' "$@" >"$f"
  echo "list:$f"
}
fields=("1${T}NAME(.01):DEMOG" "2${T}ALIAS(1):DEMOG" "3${T} SF ALIAS(.01;2.01):" "4${T}CITY(.114):II")
check "AHF patient 3" "known:$multiples" manager "QZ REG AHF" "$(list "0${T}3" "${fields[@]}")"
check "AHF no patient" "known:$multiples" manager "QZ REG AHF" "$(list "0${T}" "${fields[@]}")"
check "AHF bad line" lines manager "QZ REG AHF" "$(list "0${T}3" "1${T}NAME(.01):DEMOG" "2${T}NAME(.99):DEMOG")"
check "AHF wrong caption" lines manager "QZ REG AHF" "$(list "0${T}3" "1${T}TOWN(.114):II")"
check "AHF unknown patient" lines manager "QZ REG AHF" "$(list "0${T}99999" "1${T}NAME(.01):DEMOG")"
check "TM no templates" lines manager "QZ REG TM" "$(list "0${T}^CLERK,DEMO (1)^LIST")"
check "TM unknown user" lines manager "QZ REG TM" "$(list "0${T}^NOBODY^LIST")"
check "TM create" lines manager "QZ REG TM" "$(list "0${T}quick^^CLERK,DEMO (1)^Create" "${fields[@]}")"
check "TM create again" lines manager "QZ REG TM" "$(list "0${T}QUICK^^CLERK,DEMO (1)^Create" "${fields[@]}")"
check "TM edit" lines manager "QZ REG TM" "$(list "0${T}QUICK^^1^Edit" "1${T}CITY(.114):II" "2${T}NAME(.01):DEMOG")"
check "TM site form name" lines manager "QZ REG TM" "$(list "0${T}admission^^1^Create" "1${T}CITY(.114):II")"
check "TM bad name" lines manager "QZ REG TM" "$(list "0${T}A[B]^^1^Create" "1${T}CITY(.114):II")"
check "TM no fields" lines manager "QZ REG TM" "$(list "0${T}EMPTY^^1^Create")"
check "TM no action" lines manager "QZ REG TM" "$(list "0${T}X1^^1^File" "1${T}CITY(.114):II")"
check "TM bad header" lines manager "QZ REG TM" "$(list "0${T}X1^1^Create" "1${T}CITY(.114):II")"
check "TM list" lines manager "QZ REG TM" "$(list "0${T}^CLERK,DEMO (1)^LIST")"
check "MAIN clerk with a template" lines clerk "QZ REG MAIN"
check "NEW PT the template" lines clerk "QZ REG NEW PT" "lit:1^quick"
check "TFILE" lines manager "QZ REG TFILE"
offered=$(printf 'DEMOMGR1\nMGR1VERIFY!\n' | "$rpc" --port "$zport" "QZ REG TFILE" | head -1)
check "TM delete" lines manager "QZ REG TM" "$(list "0${T}^^^Delete" "1${T}$offered")"
check "TM delete again" lines manager "QZ REG TM" "$(list "0${T}^^^Delete" "1${T}$offered")"
check "MANUL make the clerk a manager" lines manager "QZ REG MANUL" "$(list "0${T}Add-*CLERK,DEMO (1)" "1${T}MANAGER,DEMO (2)*")"
check "MAIN clerk as a manager" lines clerk "QZ REG MAIN"
check "MANUL not oneself" lines manager "QZ REG MANUL" "$(list "0${T}Del-MANAGER,DEMO (2)")"
check "MANUL unknown user" lines manager "QZ REG MANUL" "$(list "0${T}Add-NOBODY")"
check "MANUL the clerk back" lines manager "QZ REG MANUL" "$(list "0${T}Add-CLERK,DEMO (1)")"
check "UL after the changes" lines manager "QZ REG UL"

# Saves, last: they change the data. Each list file is one save list (subscript TAB line).
who="NEWMAN,ALFRED E"
check "SAVE nothing" lines clerk "QZ REG SAVE" "$(list)"
check "SAVE new patient" lines clerk "QZ REG SAVE" "$(list "1${T}NAME^.01^$who^" "2${T}SEX^.02^M^" \
  "3${T}DATE OF BIRTH^.03^04/01/1950^" "4${T}SOCIAL SECURITY NUMBER^.09^123-45-6789^" \
  "5${T}STREET ADDRESS [LINE 1]^.111^1 MAIN ST^" "6${T}PHONE NUMBER [RESIDENCE]^.131^(555) 123-4567^" \
  "7${T}ALIAS(2.01;.01):NEWMAN,AL^")"
check "ALIST phone of the new patient" lines clerk "QZ REG ALIST" "lit:" "lit:4:^^^5551234567" "lit:"
check "GPD the new patient" lines clerk "QZ REG GPD" "lit:ADMISSION^41^"
check "GPDM the new patient's alias" lines clerk "QZ REG GPDM" "lit:ALIAS^1^41"
check "SAVE duplicate SSN" lines clerk "QZ REG SAVE" "$(list "1${T}NAME^.01^NEWMAN,ALBERT^" "2${T}SEX^.02^M^" \
  "3${T}DATE OF BIRTH^.03^04/01/1950^" "4${T}SOCIAL SECURITY NUMBER^.09^123456789^")"
dup=("1${T}NAME^.01^$who^" "2${T}SEX^.02^MALE^" "3${T}DATE OF BIRTH^.03^4/1/1950^" "4${T}SOCIAL SECURITY NUMBER^.09^123-45-6780^")
check "SAVE possible duplicate" lines clerk "QZ REG SAVE" "$(list "${dup[@]}")"
check "SAVE registered anyway" lines clerk "QZ REG SAVE" "$(list "${dup[@]}" "9${T}[RegisterAnyway]^41")"
check "SAVE missing identity" lines clerk "QZ REG SAVE" "$(list "1${T}NAME^.01^DOE,JANE^")"
check "SAVE value with a caret" lines clerk "QZ REG SAVE" "$(list "1${T}CITY^.114^A^B^41")"
check "SAVE wrong caption" lines clerk "QZ REG SAVE" "$(list "1${T}TOWN^.114^SPRINGFIELD^41")"
check "SAVE unknown field" lines clerk "QZ REG SAVE" "$(list "1${T}CITY^9999^SPRINGFIELD^41")"
check "SAVE unknown patient" lines clerk "QZ REG SAVE" "$(list "1${T}CITY^.114^SPRINGFIELD^99999")"
check "SAVE two patients" lines clerk "QZ REG SAVE" "$(list "1${T}CITY^.114^X^41" "2${T}ZIP CODE^.116^1^40")"
check "SAVE double quote" lines clerk "QZ REG SAVE" "$(list "1${T}CITY^.114^SPRING\"FIELD^41")"
check "SAVE not loaded" lines clerk "QZ REG SAVE" "$(list "1${T}CITY^.114^SPRINGFIELD^41")"
check "SAVE emptied name" lines clerk "QZ REG SAVE" "$(list "1${T}NAME^.01^^41")"
check "SAVE entries without a patient" lines clerk "QZ REG SAVE" "$(list "1${T}ALIAS(2.01;.01):NEWMAN,AL^")"
check "SAVE entry line without its end" lines clerk "QZ REG SAVE" "$(list "1${T}ALIAS(2.01;.01):NEWMAN,AL")"
check "SAVE refused values" lines clerk "QZ REG SAVE" "$(list "1${T}SEX^.02^X^41" "2${T}DATE OF BIRTH^.03^13/45/1950^41")"
check "SAVE refused date of birth in the future" lines clerk "QZ REG SAVE" "$(list "1${T}DATE OF BIRTH^.03^T+2^41")"
# Refused entries say what the field takes: a pointer its list's first entries, a set its choices.
check "SAVE refused entries" lines clerk "QZ REG SAVE" "$(list "1${T}INSURANCE TYPE^.3121^^41" "2${T}RACE INFORMATION(2.02;.01):PURPLE^")"
check "SAVE refused entry date" lines clerk "QZ REG SAVE" "$(list "1${T}INSURANCE TYPE^.3121^^41" "2${T}LANGUAGE DATE/TIME(2.07;.01):13/45/2020^")"
check "SAVE refused entry choice" lines clerk "QZ REG SAVE" "$(list "1${T}INSURANCE TYPE^.3121^^41" "2${T}STATUS(2.101;1):MAYBE^")"
for bad in "X" "DOE JOHN" "DOE,J0HN" ",DOE" "DOE,JOHN,JR" "$(printf 'A%.0s' {1..29}),B"; do
  check "SAVE refused name '$bad'" lines clerk "QZ REG SAVE" "$(list "1${T}NAME^.01^$bad^41")"
done
for bad in "12345" "123-45-678X" " 1234567890 "; do
  check "SAVE refused SSN '$bad'" lines clerk "QZ REG SAVE" "$(list "1${T}SOCIAL SECURITY NUMBER^.09^$bad^41")"
done
check "ALIST after the saves" lines clerk "QZ REG ALIST" "lit:N" "lit:" "lit:"

# Insurance: the client sends the insurance box's field line (the patient's key) and one block per
# policy. Both servers keep a policy as given and show its company in the INSURANCE TYPE box.
co1=$(sed -n 1p "$tmp/vista/log/insurers.txt") co2=$(sed -n 2p "$tmp/vista/log/insurers.txt")
ibox() { echo "1${T}INSURANCE TYPE^.3121^$1^${2:-41}"; }
# block VALUE...: the seventeen lines, values in the form's order (company, group plan, policy,
# plan type, coverage, effective, expiration, signature, employer, address, address 2, ZIP, city,
# county, state); an 18th value adds the Guarantor line. num N numbers lines from subscript N on.
num() { local n=$1 l; while IFS= read -r l; do echo "$((n++))${T}$l"; done; }
block() {
  local v=("$@")
  local lines=("[Insurance]" "InsCo^2.312;.01^${v[0]}^^DIC(36,^0" "GrpPlan^2.312;.18^${v[1]}^^IBA(355.3,^0"
    "Policy#^2.312;1^${v[2]}^^^0" "PlanType^^${v[3]}" "TypeCov^IBE(355.33;40.09^${v[4]}^^IBA(355.3,^0"
    "EffDate^2.312;8^${v[5]}^^^0" "ExpDate^^${v[6]}^^^0" "SigonFile^${v[7]}" "Employer^2.312;2.015^${v[8]}^^^0"
    "BillingAddr^2.312;.02^${v[9]}^^^0" "BillAddr2^2.312;.03^${v[10]}^^^0" "BillPostalCode^2.312;.07^${v[11]}^^^0"
    "BillCity^2.312;.05^${v[12]}^^^" "BillCntyProv^^${v[13]}^^^0" "BillState^2.312;.06^${v[14]}^^DIC(5,^0")
  [[ ${#v[@]} -gt 15 ]] && lines+=("Guarantor^^${v[15]}^^^0")
  lines+=("[EndInsurance]")
  printf '%s\n' "${lines[@]}"
}
pol1=("$co1" G-100 "POL 100" tricare "HEALTH INSURANCE" 01/01/2020 12/31/2030 Yes "ACME WIDGETS" "1 MAIN ST" "SUITE 2" 47840 SPRINGFIELD clark INDIANA VETERAN)
mapfile -t b1 < <(block "${pol1[@]}" | num 10)
check "SAVE a new policy" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${b1[@]}")"
check "GPD after a new policy" lines clerk "QZ REG GPD" "lit:ADMISSION^41^"
check "ALIST one box policy number" lines clerk "QZ REG ALIST" "lit:" "lit:1:POL 100" "lit:"
# A changed policy is a policy of its own: the box shows the one saved last.
# A plan type longer than the 30 characters a name index keeps.
long=$(awk -F'\t' '$1 == "IBE(355.1," && length($4) > 30 { print $4; exit }' "$src/data/pointer-files.tsv")
mapfile -t b2 < <(block "$co2" "" "POL 200" "$long" "" NOW "" No "" "" "" "47840-1234" "" "" "" spouse | num 10)
mapfile -t e < <(block "" "" "" "" "" NOW "" "^" "" "" "" "" "" "" "" | num 30)
check "SAVE a changed policy and an empty block" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${b2[@]}" "${e[@]}")"
check "GPD after a changed policy" lines clerk "QZ REG GPD" "lit:ADMISSION^41^"
check "SAVE the box alone, a company on file" lines clerk "QZ REG SAVE" "$(list "$(ibox "${co2,,}")")"
co3=$(sed -n 3p "$tmp/vista/log/insurers.txt")
check "SAVE the box alone, a new company" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co3")")"
check "GPD after the box alone" lines clerk "QZ REG GPD" "lit:ADMISSION^41^"
check "SAVE only empty blocks" lines clerk "QZ REG SAVE" "$(list "$(ibox "")" "${e[@]}")"
# Refused values: each save is refused whole and changes nothing.
refuse() { # NAME INDEX VALUE [MODE]: the first policy with one value changed
  local name=$1 i=$2 v=("${pol1[@]}")
  v[$i]=$3
  mapfile -t bad < <(block "${v[@]}" | num 10)
  check "SAVE refused: $name" "${4:-lines}" clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${bad[@]}")"
}
refuse "unknown company" 0 "NO SUCH INSURER"
refuse "no company" 0 ""
refuse "group plan too long" 1 "$(printf 'G%.0s' {1..31})"
refuse "double quote in the policy number" 2 'POL "1"'
refuse "control character" 8 $'ACME\tWIDGETS'
refuse "effective date" 5 13/45/2020
refuse "expiration date" 6 2/30/2021
refuse "expiration before effective" 6 12/31/2019
refuse "postal code" 11 4784
refuse "postal code letters" 11 4784X
refuse "state" 14 "NO SUCH STATE"
refuse "guarantor" 15 "COUSIN"
refuse "caret in a value" 9 "1 MAIN^ST"
refuse "signature on file" 7 "Maybe"
refuse "unknown plan type" 3 "NO SUCH PLAN"
refuse "unknown coverage" 4 "NO SUCH COVERAGE"
mapfile -t raw < <(block "${pol1[@]}")
blk() { mapfile -t bad < <(printf '%s\n' "$@" | num 10); }
blk "${raw[@]:0:3}" "${raw[@]:4}"
check "SAVE refused: a block without its Policy# line" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${bad[@]}")"
blk "${raw[@]:0:2}" "InsCo^2.312;.01^$co2^^DIC(36,^0" "${raw[@]:2}"
check "SAVE refused: two InsCo lines" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${bad[@]}")"
blk "${raw[@]:0:2}" "Copay^^10" "${raw[@]:2}"
check "SAVE refused: an unknown item" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${bad[@]}")"
blk "${raw[@]:0:16}"
check "SAVE refused: a block left open" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${bad[@]}")"
blk "${raw[@]:17}"
check "SAVE refused: an end without a block" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "${bad[@]}")"
check "SAVE refused: the box's company unknown" lines clerk "QZ REG SAVE" "$(list "$(ibox "NO SUCH INSURER")")"
check "SAVE refused: an insurance entry line" lines clerk "QZ REG SAVE" "$(list "1${T}INSURANCE TYPE(2.312;.01):$co1^")"
# A refused policy takes the new patient of the same save with it: one transaction.
mapfile -t bad < <(block "NO SUCH INSURER" "" "" "" "" NOW "" "^" "" "" "" "" "" "" "" | num 10)
check "SAVE a new patient with a refused policy" lines clerk "QZ REG SAVE" "$(list "1${T}NAME^.01^POLICY,REFUSED^" \
  "2${T}SEX^.02^F^" "3${T}DATE OF BIRTH^.03^5/6/1970^" "4${T}SOCIAL SECURITY NUMBER^.09^987-65-4320^" "${bad[@]}")"
check "ALIST the refused new patient" lines clerk "QZ REG ALIST" "lit:" "lit:2:^POLICY" "lit:"
# The wrong patient: a key no patient has, no patient at all, two patients.
check "SAVE policy for an unknown patient" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1" 99999)" "${b1[@]}")"
check "SAVE policy without a patient" lines clerk "QZ REG SAVE" "$(list "${b1[@]}")"
check "SAVE policy naming two patients" lines clerk "QZ REG SAVE" "$(list "$(ibox "$co1")" "2${T}INSURANCE TYPE^.3121^$co1^40" "${b1[@]}")"
check "GPD after the refused policies" lines clerk "QZ REG GPD" "lit:ADMISSION^41^"
check "ALIST one box a refused policy number" lines clerk "QZ REG ALIST" "lit:" "lit:1:POL 1" "lit:"
# Known difference: zelregd keeps its policies apart from the multiples and lists none for the
# insurance field; the M package's policies are the entries of INSURANCE TYPE, and it lists them.
# (The client never asks for them: the insurance box opens the insurance form.)
check "GPDM the insurance field" "known:." clerk "QZ REG GPDM" "lit:INSURANCE TYPE^.3121^41"
# Known differences (last of the insurance cases: zelregd keeps these policies, the M package does not):
# an employer of 31 to 35 characters (the fields of INSURANCE TYPE take 30), and a policy date of a
# month alone (FileMan's dates of a policy must be whole days).
refuse "an employer of 33 characters" 8 "$(printf 'E%.0s' {1..33})" "known:."
refuse "an effective date of a month alone" 5 "JAN 2020" "known:."

"$kit/bin/errors" "$tmp/vista" | grep -q . && { echo "M errors:"; "$kit/bin/errors" "$tmp/vista" | head -40; fail=$((fail + 1)); }
# Known difference: a list subscript that is not a number. zelregd refuses the list; VistA's own
# broker (LINST^XWBPRS) sets the subscript by indirection before any package code runs, and
# answers an M error. Last, since it leaves entries in the error log, which are cleared after it.
check "SAVE bad subscript" "known:." clerk "QZ REG SAVE" "$(list "X1${T}CITY^.114^SPRINGFIELD^41")"
"$kit/bin/errors" "$tmp/vista" --clear >/dev/null

echo "conformance: $pass alike, $known of them after dropping a known difference, $fail failed"
# Kernel's sign-off clean-up removes each session's ^TMP("QZREG",$J).
left=$(. "$tmp/vista/env.sh" && cd "$tmp/vista/log" && mumps -run %XCMD 'W $D(^TMP("QZREG"))')
[[ $left == 0 ]] || { echo "FAIL session state left in ^TMP(\"QZREG\") after sign-off"; fail=$((fail + 1)); }
[[ $fail == 0 ]]
