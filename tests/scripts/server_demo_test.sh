#!/usr/bin/env bash
# scripts/run.sh --server in a scratch copy of the tree with the built
# kelvra-server and kelvra-ncsim (set-up and build are stand-ins: the test
# never builds). Without a display it prints the dashboard's address and
# token, leaves a screenshot and the machine list, and stops everything by
# itself; with a display it serves until Ctrl-C. Either way it keeps to its
# own settings folder and leaves no process behind.
#
# Exits 77 when chromium is missing.
set -euo pipefail
source_dir=$1
server=$2
ncsim=$3
command -v chromium >/dev/null || command -v chromium-browser >/dev/null || {
  echo "SKIP: chromium is not installed"
  exit 77
}
tmp=$(mktemp -d)
demo_sid=
cleanup() {
  # Whatever a failed run left is ended here, not left to the next test.
  [ -z "$demo_sid" ] || kill -KILL -- "-$demo_sid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/out "$tmp"/err "$repo"/build/server-demo-home/server.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

repo=$tmp/repo
mkdir -p "$repo/scripts" "$repo/build/src/server" "$repo/build/tools/ncsim"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/server-demo.sh" "$repo/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/setup.sh"
cp "$repo/scripts/setup.sh" "$repo/scripts/build.sh"
chmod +x "$repo"/scripts/*.sh
ln -s "$(realpath "$server")" "$repo/build/src/server/kelvra-server"
ln -s "$(realpath "$ncsim")" "$repo/build/tools/ncsim/kelvra-ncsim"
demo_home=$repo/build/server-demo-home
shot=$repo/build/kelvra-server-screenshot.png

# An operator's own settings folder, which the demo must leave as it is.
operator=$tmp/operator
mkdir -p "$operator"
printf '[Mill-1]\nPort=/dev/ttyS0\nProfile=1\nFolder=/nonexistent\n' >"$operator/Machines.ini"
cp -a "$operator" "$tmp/operator.before"

# Starts the demo in a session of its own (its id in $demo_sid) with the
# environment given.
start_demo() {
  rm -f "$tmp/sid"
  env "$@" KELVRA_HOME="$operator" setsid bash -c 'echo $$ >"$0"; exec bash "$1" --server' \
    "$tmp/sid" "$repo/scripts/run.sh" >"$tmp/out" 2>"$tmp/err" &
  demo_pid=$!
  for _ in $(seq 50); do [ -s "$tmp/sid" ] && break; sleep 0.1; done
  demo_sid=$(cat "$tmp/sid")
}

# Waits up to $1 seconds for the demo to end; its exit status in $status.
await_demo() {
  for _ in $(seq $(($1 * 10))); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$demo_pid" 2>/dev/null && fail "the demo still runs after $1 s"
  status=0
  wait "$demo_pid" || status=$?
}

# Nothing of the demo runs any more: nothing in its session, nothing that
# names the scratch tree (the server, the controls, Chromium's profile).
check_nothing_left() {
  local left
  sleep 0.5
  left=$(ps -e -o pid=,sid=,args= | awk -v sid="$demo_sid" -v dir="$tmp" \
    '$2 == sid || index($0, dir) { print }' | grep -v -e ' awk ' -e ' ps -e ' || true)
  [ -z "$left" ] || fail "processes left behind ($1):"$'\n'"$left"
  demo_sid=
}

# The machine list (JSON) as the API gives it: every machine is served, the
# unplugged one offline, the others on their lines.
check_machines() {
  python3 - "$1" <<'EOF' || fail "the machine list: $(cat "$1")"
import json, sys
machines = {m['name']: m['state'] for m in json.load(open(sys.argv[1]))['machines']}
expected = {'Mill-1', 'Lathe-2', 'Center-3', 'Mill-4', 'Lathe-5'}
if set(machines) != expected:
    sys.exit(f'machines {sorted(machines)}')
if machines['Lathe-5'] != 'offline':
    sys.exit(f'the unplugged Lathe-5 is {machines["Lathe-5"]}')
if any(state in ('offline', 'stopping') for name, state in machines.items() if name != 'Lathe-5'):
    sys.exit(f'states {machines}')
EOF
}

check_settings() {
  diff -r "$tmp/operator.before" "$operator" >/dev/null || fail "the operator's folder was changed"
  [ -f "$demo_home/Machines.ini" ] || fail "no Machines.ini in the demo's folder"
  grep -q "^Port=/dev/pts/" "$demo_home/Machines.ini" || fail "no pseudo-terminal in Machines.ini"
  # Every port is a pseudo-terminal or a path inside the demo's folder.
  local port
  while IFS= read -r port; do
    case "$port" in
    /dev/pts/*) ;;
    "$demo_home"/*) [ ! -e "$port" ] || fail "the unplugged port $port exists" ;;
    *) fail "a port of the demo leads to $port" ;;
    esac
  done < <(sed -n 's/^Port=//p' "$demo_home/Machines.ini"
    sed -n 's/^COM[0-9]*=\(.*\)\r$/\1/p' "$demo_home/kelvra.INI")
}

# Without a display: address, token, screenshot, machine list; it ends by itself.
start=$SECONDS
start_demo -u DISPLAY -u WAYLAND_DISPLAY
await_demo 120
[ "$status" = 0 ] || fail "the demo ended with $status"
grep -Eq '^Dashboard: http://127\.0\.0\.1:[0-9]+/$' "$tmp/out" || fail "no dashboard address printed"
token=$(sed -n 's/^Token: //p' "$tmp/out")
[ -n "$token" ] && [ "$token" = "$(cat "$demo_home/server.token")" ] || fail "no token printed"
[ -f "$shot" ] || fail "no screenshot at $shot"
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
# The browser's window is 1280 wide; its page area a little less than 900 high.
read -r width height < <(od -An -tu1 -j16 -N8 "$shot" |
  awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
[ "$width" = 1280 ] && [ "$height" -ge 600 ] && [ "$height" -le 900 ] ||
  fail "the screenshot is ${width}x$height"
# A blank page compresses to a few kilobytes; cards, text and lamps do not.
[ "$(stat -c %s "$shot")" -gt 20000 ] || fail "the screenshot is only $(stat -c %s "$shot") bytes"
check_machines "$demo_home/machines.json"
# The controls did what the demo says: a punched program was filed, a
# remote request answered.
[ -f "$demo_home/nc/Lathe-2/O2001.NC" ] || fail "Lathe-2's program was not received"
grep -q '^Center-3: send of O1234.NC: completed' "$demo_home/server.log" &&
  grep -q '^data=[1-9]' "$demo_home/controls/Center-3.log" || fail "Center-3's request was not answered"
check_settings
check_nothing_left "without a display"
echo "without a display: $((SECONDS - start)) s"

# With a display: it serves until Ctrl-C (SIGINT to its process group).
start=$SECONDS
rm -f "$shot"
start_demo DISPLAY=:kelvra-demo-test
for _ in $(seq 300); do grep -q '^Token: ' "$tmp/out" && break; sleep 0.1; done
address=$(sed -n 's/^Dashboard: //p' "$tmp/out")
[ -n "$address" ] || fail "no dashboard address printed with a display"
python3 - "$address" "$tmp/machines.json" <<'EOF' || fail "the API did not answer at $address"
import sys, urllib.request
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
with opener.open(sys.argv[1] + 'api/machines', timeout=5) as r:
    open(sys.argv[2], 'wb').write(r.read())
EOF
check_machines "$tmp/machines.json"
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended by itself with a display"
kill -INT -- "-$demo_sid"
await_demo 30
check_settings
check_nothing_left "after Ctrl-C"
[ ! -e "$shot" ] || fail "a screenshot was taken with a display"
echo "with a display, until Ctrl-C: $((SECONDS - start)) s"
echo "ok"
