#!/usr/bin/env bash
# scripts/setup.sh with stand-ins for dpkg-query, apt-get, sudo and the service
# tools, on a scratch root: a ser2net (or mosquitto) the script installs never starts and is
# left disabled, a policy-rc.d found there is put back, and a ser2net that was
# installed before is left alone.
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bin=$tmp/bin
mkdir -p "$bin"
log=$tmp/calls.log
export STUB_LOG=$log
# Installed unless named in $STUB_MISSING.
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/bash
package=${!#}
case " $STUB_MISSING " in *" $package "*) exit 1 ;; esac
printf 'install ok installed'
STUB
# An install of ser2net does what its maintainer script does: enable the
# service and start it unless policy-rc.d forbids.
cat >"$bin/apt-get" <<'STUB'
#!/bin/bash
[ "$1" = install ] || exit 0
echo "apt-get $*" >>"$STUB_LOG"
for p in "$@"; do
  case "$p" in ser2net | mosquitto) ;; *) continue ;; esac
  echo "$p enabled" >>"$STUB_LOG"
  policy=$KELVRA_SETUP_ROOT/usr/sbin/policy-rc.d
  status=0
  if [ -x "$policy" ]; then "$policy" --quiet "$p" start || status=$?; fi
  [ "$status" = 101 ] || echo "$p started" >>"$STUB_LOG"
  status=0
  if [ -x "$policy" ]; then "$policy" "$p.service" start || status=$?; fi
  [ "$status" = 101 ] || echo "$p.service started" >>"$STUB_LOG"
  if [ -x "$policy" ]; then "$policy" dbus.service start >>"$STUB_LOG" || true; fi
done
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
for tool in systemctl deb-systemd-helper update-rc.d; do
  printf '#!/bin/sh\necho "%s $*" >>"$STUB_LOG"\n' "$tool" >"$bin/$tool"
done
chmod +x "$bin"/*

# setup <systemd running: yes|no> <packages missing>
setup() {
  rm -f "$log"
  touch "$log"
  [ "$1" = yes ] && mkdir -p "$root/run/systemd/system"
  PATH=$bin:$PATH KELVRA_SETUP_ROOT=$root STUB_MISSING=$2 bash "$source_dir/scripts/setup.sh" >/dev/null
}
new_root() {
  root=$tmp/root-$1
  mkdir -p "$root/usr/sbin" "$root/etc/init.d"
  touch "$root/etc/init.d/ser2net"
}
expect_log() { grep -qxF "$1" "$log" || fail "$2: no '$1' in: $(cat "$log")"; }
refuse_log() { ! grep -q "$1" "$log" || fail "$2: '$1' in: $(cat "$log")"; }

# Under systemd, with a container's policy-rc.d that forbids every start.
new_root systemd
printf '#!/bin/sh\necho "the container policy was asked"\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$root/usr/sbin/policy-rc.d" "$tmp/policy-before"
setup yes "strace ser2net mosquitto"
refuse_log "started" "systemd"
expect_log "systemctl disable --now ser2net.service" "systemd"
expect_log "systemctl disable --now mosquitto.service" "systemd"
expect_log "update-rc.d ser2net disable" "systemd"
expect_log "the container policy was asked" "systemd: other services"
cmp -s "$root/usr/sbin/policy-rc.d" "$tmp/policy-before" || fail "the container's policy-rc.d was not put back"
[ "$(ls "$root/usr/sbin")" = policy-rc.d ] || fail "left in usr/sbin: $(ls "$root/usr/sbin")"

# Without systemd as the first process and without a policy-rc.d.
new_root plain
setup no "ser2net"
refuse_log "started" "no systemd"
expect_log "deb-systemd-helper disable ser2net.service" "no systemd"
expect_log "update-rc.d ser2net disable" "no systemd"
refuse_log "systemctl" "no systemd"
[ -z "$(ls "$root/usr/sbin")" ] || fail "left in usr/sbin: $(ls "$root/usr/sbin")"

# A ser2net installed before: nothing touches its service.
new_root before
setup yes "strace"
expect_log "apt-get install -y -qq --no-install-recommends strace" "installed before"
refuse_log "ser2net" "installed before"
[ -z "$(ls "$root/usr/sbin")" ] || fail "left in usr/sbin: $(ls "$root/usr/sbin")"

# Nothing missing: nothing installed.
setup yes ""
[ ! -s "$log" ] || fail "nothing missing: $(cat "$log")"
echo "ok"
