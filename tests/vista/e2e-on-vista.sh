#!/usr/bin/env bash
# Runs an end-to-end suite against the QZ REG package on the VistA test platform instead of zelregd
# (ZEL_TEST_SERVER=vista; the suite's launcher sets the platform up with scripts/vista-load).
# Exit 77 (skipped) when GT.M, socat, sqlite3 or the platform is not here.
# Usage: e2e-on-vista.sh SOURCE_DIR SUITE [ARG...]
set -uo pipefail
src=$1
shift
skip() { echo "SKIP: $*"; exit 77; }
. "$src/scripts/vista-kit.sh"
kit=$(vista_kit "$src") || skip "no VistA test platform (set VISTA_KIT)"
if why=$(vista_lacks gtm socat sqlite3); then skip "$why"; fi
export VISTA_KIT=$kit ZEL_TEST_SERVER=vista
exec "$@"
