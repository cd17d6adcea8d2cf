#!/usr/bin/env bash
# The server's systemd unit as systemd reads it: no unknown keys or bad
# values, its program runnable, the settings folder it names writable.
set -euo pipefail
source_dir=$1
server=$2
command -v systemd-analyze > /dev/null || { echo "systemd-analyze is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unit=$source_dir/systemd/kelvra-server.service

# The installed program's path and its manual page stand for the built ones.
sed -e "s|/usr/bin/kelvra-server|$server|" -e '/^Documentation=/d' "$unit" > "$tmp/kelvra-server.service"
out=$(systemd-analyze verify "$tmp/kelvra-server.service" 2>&1) || fail "$out"
[ -z "$out" ] || fail "systemd-analyze: $out"

home=$(sed -n 's|^ExecStart=.* --home \([^ ]*\).*|\1|p' "$unit")
[ -n "$home" ] || fail "ExecStart names no --home"
grep -q "^ReadWritePaths=.*$home" "$unit" || fail "$home is not among ReadWritePaths"
grep -q '^SupplementaryGroups=.*dialout' "$unit" || fail "the service cannot open serial devices"
echo "ok"
