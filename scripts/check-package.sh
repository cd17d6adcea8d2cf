#!/usr/bin/env bash
# Checks a built kelvra .deb: the paths it holds, what lintian says, and the
# programs of a copy unpacked into a scratch root (nothing is installed).
set -euo pipefail
deb=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$tmp/files"
for path in /usr/bin/kelvra /usr/bin/kelvra-server /usr/bin/kelvra-ncsim \
  /usr/share/applications/kelvra.desktop /usr/share/metainfo/org.kelvra.Kelvra.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/kelvra.svg /usr/share/icons/hicolor/48x48/apps/kelvra.png \
  /usr/share/icons/hicolor/256x256/apps/kelvra.png /usr/share/man/man1/kelvra.1.gz \
  /usr/share/man/man1/kelvra-ncsim.1.gz /usr/share/man/man8/kelvra-server.8.gz \
  /lib/systemd/system/kelvra-server.service /usr/share/doc/kelvra/copyright \
  /usr/share/doc/kelvra/README.md /usr/share/doc/kelvra/changelog.gz \
  /usr/share/kelvra/help/index.html; do
  grep -qxF "$path" "$tmp/files" || fail "$path is not in the package"
done
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no computed dependency on Qt: $(dpkg-deb -f "$deb" Depends)"

if command -v lintian > /dev/null; then
  lintian --tag-display-limit 0 "$deb" > "$tmp/lintian" 2>&1 || true
  cat "$tmp/lintian"
  if grep -q '^E: ' "$tmp/lintian"; then fail "lintian reports errors"; fi
else
  echo "lintian is not installed: not checked"
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/kelvra" --version | grep -qx "kelvra $(dpkg-deb -f "$deb" Version)" || fail "kelvra --version"
"$root/usr/bin/kelvra-server" --version | grep -qx "kelvra-server $(dpkg-deb -f "$deb" Version)" || fail "kelvra-server --version"
"$root/usr/bin/kelvra-ncsim" --version | grep -qx "kelvra-ncsim $(dpkg-deb -f "$deb" Version)" || fail "kelvra-ncsim --version"

# A settings folder as a shop would start one: one machine, its adapter not
# plugged in yet (a note, no error).
home=$tmp/home
mkdir -p "$home/nc"
printf '[Mill-1]\nPort=/dev/ttyUSB-not-plugged\nProfile=1\nFolder=nc\n' > "$home/Machines.ini"
"$root/usr/bin/kelvra-server" --check --home "$home" > "$tmp/check" || fail "kelvra-server --check: $(cat "$tmp/check")"
grep -q '^Mill-1: port /dev/ttyUSB-not-plugged' "$tmp/check" || fail "--check: $(cat "$tmp/check")"

desktop=$root/usr/share/applications/kelvra.desktop
exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_line" ] || fail "the desktop entry runs $exec_line, not a program of the package"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.kelvra.Kelvra.metainfo.xml" > "$tmp/appstream" 2>&1 ||
    fail "appstreamcli: $(cat "$tmp/appstream")"
fi
grep -q 'GPL-3' "$root/usr/share/doc/kelvra/copyright" || fail "the copyright file names no licence"
echo "ok: $deb"
