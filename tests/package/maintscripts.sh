#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0
# Runs zelregd's maintainer scripts as dpkg would, inside a private mount namespace whose /usr, /etc and
# /var are overlays: the package's files appear installed and every change (the user, the database, the
# service's state) stays in the overlays, invisible outside. Needs root; run it through
# `unshare -m --propagation private`.
set -euo pipefail
root=$1 # the unpacked package
control=$2 # its control files
work=$3 # scratch folder for the overlays

for d in usr etc var; do
    mkdir -p "$work/upper-$d" "$work/work-$d"
done
cp -a "$root/usr/." "$work/upper-usr/"
cp -a "$root/etc/." "$work/upper-etc/"
dirs="usr etc var"
# The unit is under /lib, which a merged /usr makes a link to usr/lib.
if [ -L /lib ]; then
    mkdir -p "$work/upper-usr/lib"
    cp -a "$root/lib/." "$work/upper-usr/lib/"
else
    mkdir -p "$work/upper-lib" "$work/work-lib"
    cp -a "$root/lib/." "$work/upper-lib/"
    dirs="$dirs lib"
fi
# Exit status 77: this machine cannot make the overlays (no such mounts in a container, say).
for d in $dirs; do
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$work/upper-$d,workdir=$work/work-$d" "/$d" || exit 77
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
run() {
    DPKG_MAINTSCRIPT_PACKAGE=zelregd DPKG_MAINTSCRIPT_NAME=$1 "$control/$1" "${@:2}"
}

getent passwd zelregd >/dev/null && fail "a zelregd user exists before the installation"
run postinst configure
getent passwd zelregd >/dev/null || fail "postinst did not create the zelregd user"
[ "$(stat -c %U:%G:%a /var/lib/zelregd)" = "zelregd:zelregd:750" ] || fail "/var/lib/zelregd is $(stat -c %U:%G:%a /var/lib/zelregd)"
db=/var/lib/zelregd/zelregd.db
[ "$(stat -c %U /var/lib/zelregd/zelregd.db)" = zelregd ] || fail "the database does not belong to zelregd"
[ $(( 0$(stat -c %a "$db") & 07 )) -eq 0 ] || fail "the database is readable by others ($(stat -c %a "$db"))"
runuser -u zelregd -- /usr/bin/zelregd check --db "$db" | grep -q ': ok (' || fail "the new database does not check clean"
if command -v deb-systemd-helper >/dev/null 2>&1; then
    [ -L /etc/systemd/system/multi-user.target.wants/zelregd.service ] || fail "postinst did not enable the service"
fi

# The first clerk as the README adds one (sudo sets SUDO_USER, which runuser keeps), then the service's own
# command line as its user, on the packaged settings (a free port instead of 9200), and a sign-on. Run as
# the service's account with nobody behind it, an administrative command asks who it is for.
status=0
printf 'SITECLERK7\nSite7Verify!\n' | env -u SUDO_USER runuser -u zelregd -- /usr/bin/zelregd user add \
    --db "$db" --name "CLERK,SITE" --manager >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "user add as zelregd without an administrator was not refused (status $status)"
printf 'SITECLERK7\nSite7Verify!\n' | SUDO_USER=siteadmin runuser -u zelregd -- /usr/bin/zelregd user add \
    --db "$db" --name "clerk,site" --manager >/dev/null || fail "user add as zelregd failed"
runuser -u zelregd -- /usr/bin/zelregd user audit --db "$db" | grep -q 'console:siteadmin .*user added' \
    || fail "the audit does not name the administrator"
runuser -u zelregd -- /usr/bin/zelregd user list --db "$db" | grep -q 'CLERK,SITE' \
    || fail "the user's name was not kept in upper case"
runuser -u zelregd -- /usr/bin/zelregd serve --config /etc/zelregd/zelregd.conf --port 0 \
    >"$work/serve.out" 2>"$work/serve.err" &
server=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^zelregd listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/serve.out")
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || { cat "$work/serve.err" >&2; fail "the service's command ended"; }
    sleep 0.1
done
[ -n "$port" ] || fail "the service's command did not listen"
# A user added by an administrator changes the verify code at the first sign-on.
printf 'SITECLERK7\nSite7Verify!\nHarbor42#Lane\nHarbor42#Lane\n' | /usr/bin/zelreg-rpc --port "$port" "QZ REG MAIN" | grep -qx '\[FORMS\]' \
    || { kill "$server"; fail "the new clerk could not sign on"; }
kill "$server"
wait "$server" || true

# An upgrade keeps the database as it is.
before=$(stat -c %Y "$db")
sleep 1
run postinst configure 0.1.0-1
[ "$(stat -c %Y "$db")" = "$before" ] || fail "an upgrade wrote the database"

run prerm remove
run postrm remove
run postrm purge
[ -f "$db" ] || fail "a purge deleted the database"
getent passwd zelregd >/dev/null || fail "a purge deleted the zelregd user"
echo "maintainer scripts: passed"
