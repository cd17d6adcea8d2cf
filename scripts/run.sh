#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvra with a simulated machine
# control on a pseudo-terminal standing in for the machine on every port.
#
# The demo keeps its settings in build/demo-home, whatever KELVRA_HOME says:
# it rewrites the port map, which must never reach an operator's own
# kelvra.INI. Every COMn of the demo leads to the simulated control, so no
# profile sends to a real device.
#
# Without a display it runs under a virtual X server, takes a screenshot into
# build/kelvra-screenshot.png, closes the program normally and prints the
# settings it wrote.
#
# `run.sh --server` starts the shop server's demo instead: see
# scripts/server-demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ "${1:-}" = --server ]; then
  shift
  exec bash scripts/server-demo.sh "$@"
fi

demo_home=$PWD/build/demo-home
if [ -n "${KELVRA_HOME:-}" ] && [ "$KELVRA_HOME" != "$demo_home" ]; then
  echo "KELVRA_HOME=$KELVRA_HOME is left alone: the demo uses $demo_home"
fi
export KELVRA_HOME=$demo_home
mkdir -p "$KELVRA_HOME"
kelvra=build/src/kelvra
ncsim=build/tools/ncsim/kelvra-ncsim

pids=()
cleanup() { for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ ! -x "$ncsim" ]; then
  echo "run.sh: $ncsim is missing; the demo does not start without its simulated control" >&2
  exit 1
fi
# The simulated control answers a send like a control in read mode and
# records what it receives.
rm -f build/ncsim.path
"$ncsim" read --link build/ncsim.path --out build/ncsim-received.txt 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s build/ncsim.path ] && break; sleep 0.1; done
pty=$(cat build/ncsim.path 2>/dev/null || true)
if [ -z "$pty" ]; then
  echo "run.sh: the simulated control did not start" >&2
  exit 1
fi
# The demo's own [Ports] goes (a port left out would map to its default
# device, /dev/ttyUSB0 and so on); every port names the pseudo-terminal.
ini="$KELVRA_HOME/kelvra.INI"
if [ -f "$ini" ]; then
  LC_ALL=C awk '/^\[/ { skip = tolower($0) ~ /^\[ports\][ \t\r]*$/ }
                !skip { sub(/\r?$/, "\r"); print }' "$ini" >"$ini.new"
  mv "$ini.new" "$ini"
fi
{
  printf '[Ports]\r\n'
  for n in $(seq 30); do printf 'COM%d=%s\r\n' "$n" "$pty"; done
} >>"$ini"
echo "Simulated machine control on $pty (every COMn); it writes what it receives to build/ncsim-received.txt"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$kelvra" "$@"
else
  echo "No display: running under Xvfb for a screenshot."
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$0" "${@:1}" & app=$!
    sleep 4
    import -window root build/kelvra-screenshot.png
    kill -TERM $app; wait $app' "$kelvra" "$@"
  echo "Screenshot: build/kelvra-screenshot.png"
  echo "Settings written to $KELVRA_HOME:"
  ls -l "$KELVRA_HOME"
fi
