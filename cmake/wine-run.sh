#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0
# ctest's emulator for the Windows build: wine-run.sh QT_BIN_DIR WINE_PREFIX PROGRAM.exe [ARGS...]
# Runs the program under Wine in that prefix (made on first use, with Wine's null display driver), with Qt's DLLs
# on the Windows PATH and the QT_* variables handed through.
set -u
qtBin=$1
export WINEPREFIX=$2
exe=$3
shift 3
export WINEDEBUG=${WINEDEBUG:--all}
# Z: is the Linux root in every prefix.
export WINEPATH="Z:${qtBin//\//\\}"

# One prefix for all the tests; the first to come makes it while the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -e "$WINEPREFIX/.zel-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 \
    && wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 \
    && wineserver -w \
    && touch "$WINEPREFIX/.zel-ready" || { echo "wine-run.sh: cannot make the Wine prefix $WINEPREFIX" >&2; exit 125; }
fi
flock -u 9
exec 9>&-

# Wine keeps QT_* variables from Windows programs (they would be the Linux Qt's) but passes WINEQT_* on without
# the prefix. The suites run on Qt's windows platform, the clerk's, with Wine's null driver for a screen; the
# offscreen platform's QT_QPA_PLATFORM is handed on only with ZEL_WINE_QPA=offscreen.
while IFS='=' read -r name _; do
  case $name in
    QT_QPA_PLATFORM) [ "${ZEL_WINE_QPA:-windows}" != offscreen ] || export "WINE$name=${!name}" ;;
    QT_*) export "WINE$name=${!name}" ;;
  esac
done < <(env)

# The program's output goes to a file, printed when it is done: Wine's own services, started by whichever program
# comes first, keep the output they inherit open for as long as they run, and ctest would wait for them.
out=$(mktemp)
args=("$@")
# A QtTest program without a console writes its log with OutputDebugString, which nobody reads here: it writes to
# the file too.
if x86_64-w64-mingw32-objdump -p "$exe" 2>/dev/null | grep -q 'DLL Name: Qt6Test.dll'; then
  log=$(mktemp --suffix=.txt)
  args+=(-o "Z:${log//\//\\},txt")
fi
finish() {
  cat "$out"
  [ -z "${log:-}" ] || cat "$log"
  rm -f "$out" ${log:+"$log"}
}
wine "$exe" "${args[@]}" >"$out" 2>&1 </dev/null &
child=$!
trap 'kill "$child" 2>/dev/null; finish; exit 124' TERM INT
wait "$child"
rc=$?
finish
exit $rc
