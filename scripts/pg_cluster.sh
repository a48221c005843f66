#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests of the shared-records engine.
#
#   scripts/pg_cluster.sh start STATE   starts a cluster in a new temporary folder and writes
#                                       STATE/conninfo (socket, loopback port, user) and
#                                       STATE/password (for the loopback port, mode 600)
#   scripts/pg_cluster.sh stop STATE    stops it and removes the folder
#   scripts/pg_cluster.sh down STATE    stops the server only, as a crash or an outage would
#   scripts/pg_cluster.sh up STATE      starts it again on the same port
#
# Run as root, the cluster runs as the postgres user (the server refuses to run as root). It
# listens on a Unix socket in its own folder and on 127.0.0.1 only: the socket trusts the local
# user, the loopback port asks for the role's password, which is made afresh for each cluster.
set -euo pipefail

command=${1:-}
state=${2:-}
if [ -z "$command" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop|down|up STATE_FOLDER" >&2
  exit 2
fi

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "pg_cluster: the PostgreSQL server is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  [ -f "$state/folder" ] || return 0
  local folder
  folder=$(cat "$state/folder")
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
  rm -f "$state/folder" "$state/conninfo" "$state/password"
}

case "$command" in
  stop)
    stop_cluster
    ;;
  down)
    folder=$(cat "$state/folder")
    as_server "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null
    ;;
  up)
    folder=$(cat "$state/folder")
    port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$state/conninfo")
    as_server "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
      -o "-k $folder -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=100" \
      start >/dev/null
    ;;
  start)
    mkdir -p "$state"
    stop_cluster  # a cluster left behind by an interrupted run
    folder=$(mktemp -d "${TMPDIR:-/tmp}/quillon-pg.XXXXXX")
    echo "$folder" >"$state/folder"
    if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$folder"; fi
    chmod 700 "$folder"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$password" | as_server tee "$folder/pwfile" >/dev/null
    as_server "$bindir/initdb" -D "$folder/data" -U quillon --pwfile="$folder/pwfile" \
      -E UTF8 --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256 >"$folder/initdb.log"
    as_server rm -f "$folder/pwfile"
    # A durable server would be slower; a throwaway one need not survive a power cut.
    started=""
    for _ in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 30000))
      if as_server "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
        -o "-k $folder -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=100" \
        start >/dev/null 2>&1; then
        started=1
        break
      fi
    done
    if [ -z "$started" ]; then
      echo "pg_cluster: the server did not start; its log:" >&2
      cat "$folder/server.log" >&2 || true
      exit 1
    fi
    echo "host=$folder port=$port user=quillon dbname=postgres" >"$state/conninfo"
    (umask 077 && printf '%s\n' "$password" >"$state/password")
    echo "pg_cluster: PostgreSQL on $folder and 127.0.0.1:$port" >&2
    ;;
  *)
    echo "usage: $0 start|stop STATE_FOLDER" >&2
    exit 2
    ;;
esac
