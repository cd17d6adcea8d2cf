#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvra needs to build, run and test,
# skipping those already present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config      # build
  qt6-base-dev qt6-svg-dev              # Qt 6 Core, Gui, Widgets, PrintSupport, Svg
  libqt6svg6 qt6-qpa-plugins            # SVG glyphs at run time, offscreen/xcb platforms
  libqscintilla2-qt6-dev                # the NC text editor widget
  libcpp-httplib-dev                    # kelvra-server's HTTP interface and event stream
  libgl1-mesa-dev                       # Qt6Gui's CMake config asks for OpenGL headers
  googletest libgtest-dev libgmock-dev  # tests
  fonts-vlgothic                        # Japanese captions
  qt6-translations-l10n                 # Qt's own dialogs in Japanese
  xvfb xauth imagemagick x11-utils      # run without a display, screenshots, window checks
  strace                                # witness that an exit opens no device
  clang-format                          # the test command checks the tree's format
  desktop-file-utils                    # check the launchers the program writes
  poppler-utils                         # pdftotext, pdfinfo: the printing tests read the PDF
  ser2net                               # network port tests: a serial device server on loopback
  dbus-daemon                           # dbus-run-session: the screen-saver test's own session bus
  chromium chromium-driver              # the dashboard's browser test (headless)
  python3-selenium                      # drives that browser from the test
  libmosquitto-dev                      # kelvra-server's MQTT client
  mosquitto mosquitto-clients           # MQTT tests: a broker on loopback, mosquitto_sub/pub
  dpkg-dev fakeroot lintian             # the Debian package: dpkg-shlibdeps, and its check
  appstream                             # appstreamcli: checks the package's metainfo
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -gt 0 ] || exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# Debian's ser2net and mosquitto packages enable and start root services
# (ser2net serves /dev/ttyS0 and ttyS1 on localhost ports with its example
# configuration; mosquitto listens on port 1883). The tests start their own,
# so when this script installs them, the services are kept from starting
# during the install (policy-rc.d) and left disabled after it. One installed
# before is left as it was.
root=${KELVRA_SETUP_ROOT:-} # tests point this at a scratch tree
policy=$root/usr/sbin/policy-rc.d
saved_policy=$policy.kelvra-saved
held=()
for p in "${missing[@]}"; do
  case "$p" in ser2net | mosquitto) held+=("$p") ;; esac
done

hold_services() {
  # A policy-rc.d already there (a container's) keeps deciding the others.
  if [ -e "$policy" ] && [ ! -e "$saved_policy" ]; then $SUDO mv "$policy" "$saved_policy"; fi
  local names=""
  for h in "${held[@]}"; do names="$names | $h | $h.service"; done
  printf '%s\n' '#!/bin/sh' \
    "# Written by Kelvra's scripts/setup.sh while it installs ${held[*]}." \
    "for a; do case \"\$a\" in -*) ;; ${names# | }) exit 101 ;; *) break ;; esac; done" \
    "[ -x '$saved_policy' ] && exec '$saved_policy' \"\$@\"" \
    'exit 0' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
}
release_services() {
  $SUDO rm -f "$policy"
  if [ -e "$saved_policy" ]; then $SUDO mv "$saved_policy" "$policy"; fi
}
disable_service() {
  if [ -d "$root/run/systemd/system" ]; then
    $SUDO systemctl disable --now "$1.service"
  else
    # It acts only when it believes dpkg called it.
    $SUDO env DPKG_MAINTSCRIPT_PACKAGE="$1" deb-systemd-helper disable "$1.service"
  fi
  if [ -e "$root/etc/init.d/$1" ]; then $SUDO update-rc.d "$1" disable; fi
}

if [ ${#held[@]} -gt 0 ]; then
  hold_services
  trap release_services EXIT
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
for h in "${held[@]}"; do
  disable_service "$h"
  echo "$h is installed for the tests; its service is left disabled and stopped."
done
