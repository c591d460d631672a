#!/usr/bin/env bash
# A private PostgreSQL server with the extension, for one command, which
# leaves nothing behind:
#
#   pg_private_server.sh PG_CONFIG BUILD_DIR COMMAND [ARGS...]
#
# 1. `make install DESTDIR=$work/install` from BUILD_DIR (the PGXS build).
# 2. initdb and pg_ctl start as an unprivileged user (initdb refuses root:
#    run as root, the server runs as the system user postgres, which
#    Debian's postgresql-common makes, or as kavwumod-pg, made here when
#    there is none), in a temporary folder: listen_addresses = '' (no TCP
#    socket at all), the Unix socket in the folder, and extension_destdir
#    = '$work/install', Debian's setting for an extension not yet
#    installed, so that CREATE EXTENSION finds it there.
# 3. COMMAND, with PGHOST, PGUSER and PGDATABASE naming the server and
#    KAV_PG_WORK the temporary folder; its exit status is the script's.
# 4. pg_ctl stop, and the folder removed, also when a step fails.
#
# The listening sockets (ss -ltnp) and the postmaster's pid file are
# recorded before, while the server runs and after: a TCP socket of the
# server's, a socket of a postgres process listening after that did not
# before, a pid file left, or a postmaster still running fails the run. (A
# new socket of another program, a test running beside this one, is shown
# and left alone.)
set -euo pipefail
pg_config=$1 build=$2
shift 2
bin=$("$pg_config" --bindir)

# In /tmp under root, whose TMPDIR the server's user might not reach.
tmp=${TMPDIR:-/tmp}
[ "$(id -u)" != 0 ] || tmp=/tmp
work=$(mktemp -d "$tmp/kavwumod-pg.XXXXXX")
data=$work/data socket=$work/socket log=$work/server.log
# The listening TCP sockets, one a line: the local address and the
# processes (the whole of ss -ltnp shown).
listening() {
    echo "ss -ltnp $1:" >&2
    ss -ltnp >&2
    ss -ltnpH | awk '{print $4, $6}' | LC_ALL=C sort -u
}
listening before >"$work/listening.before"
echo "pid file before: $(ls "$data/postmaster.pid" 2>/dev/null || echo none)"

# The server's user: this one, or under root an unprivileged one.
as_server=()
if [ "$(id -u)" = 0 ]; then
    user=postgres
    if ! id -u "$user" >/dev/null 2>&1; then
        user=kavwumod-pg
        id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    fi
    chown "$user" "$work"
    as_server=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups --)
fi

postmaster=""
# Whether a process runs (a zombie, which no one may have reaped yet, has ended).
runs() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
finish() {
    status=$?
    if [ -f "$data/postmaster.pid" ]; then
        postmaster=$(head -1 "$data/postmaster.pid")
        "${as_server[@]}" "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 ||
            { kill -9 "$postmaster" 2>/dev/null || true; }
    fi
    [ "$status" = 0 ] || { echo "--- server log:"; cat "$log" 2>/dev/null || true; }
    # pg_ctl -w returns once the pid file is gone; the postmaster ends just after.
    for _ in $(seq 100); do { [ -n "$postmaster" ] && runs "$postmaster"; } || break; sleep 0.1; done
    listening after >"$work/listening.after"
    new=$(LC_ALL=C join -v 2 <(cut -d' ' -f1 "$work/listening.before") "$work/listening.after" || true)
    ours=$(grep '"postgres"' <<<"$new" || true)
    [ -z "$new" ] || [ "$new" = "$ours" ] || echo "listening now, another program's: $(grep -v '"postgres"' <<<"$new")"
    left=()
    [ ! -e "$data/postmaster.pid" ] || left+=("the pid file $data/postmaster.pid is still there")
    if [ -n "$postmaster" ] && runs "$postmaster"; then left+=("the postmaster $postmaster still runs"); fi
    echo "pid file after: $([ -e "$data/postmaster.pid" ] && echo "$data/postmaster.pid" || echo none)"
    rm -rf "$work"
    [ ! -e "$work" ] || left+=("$work is still there")
    if [ -n "$ours" ]; then echo "FAILED: a postgres process listens now and not before: $ours"; status=1; fi
    for why in "${left[@]}"; do echo "FAILED: $why"; status=1; done
    exit "$status"
}
trap finish EXIT

make --no-print-directory -s -C "$build" install DESTDIR="$work/install" >/dev/null
chmod -R a+rX "$work/install"
"${as_server[@]}" mkdir -m 700 "$socket"
"${as_server[@]}" "$bin/initdb" -D "$data" -U kavwumod --auth=trust --no-instructions -E UTF8 --locale=C >/dev/null
cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$socket'
extension_destdir = '$work/install'
fsync = off
EOF
"${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$log" -w start >/dev/null
postmaster=$(head -1 "$data/postmaster.pid")
echo "server: $postmaster on $socket, extension_destdir $work/install"
tcp=$(ss -ltnpH | grep "pid=$postmaster," || true)
[ -z "$tcp" ] || { echo "FAILED: the server listens on TCP: $tcp"; exit 1; }

export PGHOST=$socket PGUSER=kavwumod PGDATABASE=postgres KAV_PG_WORK=$work
"$@"
