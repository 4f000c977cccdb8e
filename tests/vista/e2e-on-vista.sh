#!/usr/bin/env bash
# Runs an end-to-end suite against the QZ REG package on the VistA test platform instead of zelregd
# (ZEL_TEST_SERVER=vista; the suite's launcher sets the platform up with scripts/vista-load).
# Exit 77 (skipped) when GT.M, socat, sqlite3 or the platform is not here.
# Usage: e2e-on-vista.sh SOURCE_DIR SUITE [ARG...]
set -uo pipefail
src=$1
shift
skip() { echo "SKIP: $*"; exit 77; }
kit=${VISTA_KIT:-}
for k in "$kit" "$src/../shared/vista" "$src/../../shared/vista" /work/shared/vista; do
  [[ -n $k && -x $k/bin/setup ]] && { kit=$(cd "$k" && pwd); break; }
done
[[ -x ${kit:-}/bin/setup ]] || skip "no VistA test platform (set VISTA_KIT)"
ls /usr/lib/*/fis-gtm/*/mumps >/dev/null 2>&1 || [[ -x ${gtm_dist:-/nonexistent}/mumps ]] || skip "GT.M is not installed"
command -v socat >/dev/null || skip "socat is not installed"
command -v sqlite3 >/dev/null || skip "sqlite3 is not installed"
export VISTA_KIT=$kit ZEL_TEST_SERVER=vista
exec "$@"
