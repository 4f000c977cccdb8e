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
# the prefix.
while IFS='=' read -r name _; do
  case $name in QT_*) export "WINE$name=${!name}" ;; esac
done < <(env)

# A QtTest program without a console writes its log with OutputDebugString, which nobody reads here: it writes to
# a file instead, printed when it is done.
if x86_64-w64-mingw32-objdump -p "$exe" 2>/dev/null | grep -q 'DLL Name: Qt6Test.dll'; then
  log=$(mktemp --suffix=.txt)
  wine "$exe" "$@" -o "Z:${log//\//\\},txt" &
  child=$!
  trap 'kill "$child" 2>/dev/null; cat "$log"; rm -f "$log"; exit 124' TERM INT
  wait "$child"
  rc=$?
  cat "$log"
  rm -f "$log"
  exit $rc
fi
exec wine "$exe" "$@"
