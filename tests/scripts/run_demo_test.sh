#!/usr/bin/env bash
# scripts/run.sh in a scratch copy of the tree, with stand-ins for the setup,
# the build, the program and the simulated control: the demo keeps to its own
# settings folder and maps every port to the simulated control.
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

repo=$tmp/repo
mkdir -p "$repo/scripts" "$repo/build/src" "$repo/build/tools/ncsim"
cp "$source_dir/scripts/run.sh" "$repo/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/setup.sh"
cp "$repo/scripts/setup.sh" "$repo/scripts/build.sh"
# The program notes the folder it was given and the port map it found there.
cat >"$repo/build/src/kelvra" <<STUB
#!/bin/sh
printf '%s' "\$KELVRA_HOME" >"$tmp/seen-home"
cp "\$KELVRA_HOME/kelvra.INI" "$tmp/seen.ini"
STUB
# The control says where its line is and waits to be stopped.
cat >"$repo/build/tools/ncsim/kelvra-ncsim" <<'STUB'
#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = --link ] && printf '/dev/pts/demo-test\n' >"$2"; shift; done
exec sleep 30
STUB
chmod +x "$repo"/scripts/*.sh "$repo/build/src/kelvra" "$repo/build/tools/ncsim/kelvra-ncsim"
demo=$repo/build/demo-home

run_demo() {
  rm -f "$tmp/seen-home" "$tmp/seen.ini"
  DISPLAY=:test-display KELVRA_HOME=$1 bash "$repo/scripts/run.sh" >/dev/null
  [ "$(cat "$tmp/seen-home")" = "$demo" ] || fail "the program ran with $(cat "$tmp/seen-home")"
}

# Every COM1 ... COM30 of the file's [Ports] names the simulated control, once.
check_ports() {
  local ports
  ports=$(LC_ALL=C awk '/^\[/ { in_ports = tolower($0) ~ /^\[ports\]/ } in_ports && /^COM/' "$1" | tr -d '\r')
  for n in $(seq 30); do
    [ "$(grep -c "^COM$n=" <<<"$ports")" = 1 ] || fail "COM$n is not mapped once: $ports"
    grep -qx "COM$n=/dev/pts/demo-test" <<<"$ports" || fail "COM$n: $(grep "^COM$n=" <<<"$ports")"
  done
}

# An operator's own settings folder, whose [Ports] has no COM1.
operator=$tmp/operator
mkdir -p "$operator"
printf '[Setting]\r\nSetNo=3\r\n[Ports]\r\nCOM3=/dev/ttyS0\r\n' >"$operator/kelvra.INI"
cp "$operator/kelvra.INI" "$tmp/operator.ini"
run_demo "$operator"
cmp -s "$operator/kelvra.INI" "$tmp/operator.ini" || fail "the operator's kelvra.INI was changed"
[ "$(ls "$operator")" = kelvra.INI ] || fail "files were added to the operator's folder"
check_ports "$tmp/seen.ini"

# The demo's own file as the program left it: [Ports] without COM1, a default
# device named, other sections, and no line end at the end.
printf '[Ports]\r\nCOM2=/dev/ttyUSB1\r\ncom4=\r\n[Setting]\r\nSetNo=2\r\n[Last]\r\nX=1' >"$demo/kelvra.INI"
run_demo ""
check_ports "$tmp/seen.ini"
grep -q $'^SetNo=2\r$' "$tmp/seen.ini" || fail "the demo's other settings were lost"
grep -q $'^X=1\r$' "$tmp/seen.ini" || fail "the last line was joined to the port map"
[ "$(grep -ci '^\[ports\]' "$tmp/seen.ini")" = 1 ] || fail "more than one [Ports]"

# Run again: the map is replaced, not added to.
run_demo "$demo"
check_ports "$tmp/seen.ini"
echo "ok"
