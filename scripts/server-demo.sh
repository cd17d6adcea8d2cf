#!/usr/bin/env bash
# The shop server's demo (scripts/run.sh --server, after set-up and build):
# kelvra-server serving a handful of simulated machine controls on
# pseudo-terminals of their own, and one machine whose adapter is unplugged.
#
# Its settings folder is build/server-demo-home, made afresh on every run,
# whatever KELVRA_HOME says: an operator's own settings are never read or
# written. Every port of the demo is a pseudo-terminal of one of its own
# controls, or a path inside that folder that does not exist, so nothing is
# ever sent to a real device. The dashboard listens on 127.0.0.1 only, on a
# free port.
#
# With a display it runs until Ctrl-C. Without one it waits for the first
# transfers, takes a screenshot of the dashboard in headless Chromium into
# build/kelvra-server-screenshot.png and stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  echo "usage: scripts/run.sh --server   (the demo takes no arguments)" >&2
  exit 2
fi

server=build/src/server/kelvra-server
ncsim=build/tools/ncsim/kelvra-ncsim
shot=build/kelvra-server-screenshot.png
for binary in "$server" "$ncsim"; do
  if [ ! -x "$binary" ]; then
    echo "server-demo.sh: $binary is missing; build first (scripts/build.sh)" >&2
    exit 1
  fi
done

home=$PWD/build/server-demo-home
if [ -n "${KELVRA_HOME:-}" ] && [ "$KELVRA_HOME" != "$home" ]; then
  echo "KELVRA_HOME=$KELVRA_HOME is left alone: the demo uses $home"
fi
export KELVRA_HOME=$home
rm -rf "$home"
mkdir -p "$home/controls" "$home/nc/Mill-1" "$home/nc/Lathe-2" "$home/nc/Center-3" \
  "$home/nc/Mill-4" "$home/nc/Lathe-5"
unplugged=$home/controls/unplugged-adapter # never made: the adapter is not there

pids=()      # the controls
server_pid=
shooter=     # the browser's session, while it takes the screenshot
# The server first, so that it closes its lines before the controls go;
# whatever does not end in time is killed.
stop_all() {
  local p
  [ -z "$shooter" ] || kill -KILL -- "-$shooter" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'echo; echo "Stopping the demo."; exit 130' INT TERM

# Starts a control, `name` then kelvra-ncsim's arguments; its line in $line.
start_control() {
  local name=$1
  shift
  "$ncsim" "$@" --link "$home/controls/$name.line" >"$home/controls/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$home/controls/$name.line" ] && break; sleep 0.1; done
  line=$(cat "$home/controls/$name.line" 2>/dev/null || true)
  if [ -z "$line" ]; then
    echo "server-demo.sh: the simulated control of $name did not start" >&2
    cat "$home/controls/$name.log" >&2
    exit 1
  fi
}

# What the controls punch: a milling program and a turning program.
{
  echo "O1001 (FLANGE)"
  echo "G90 G54 G00 X0 Y0"
  for i in $(seq 60); do echo "N$((i * 10)) G01 X$((i % 37)).5 Y$((i % 23)).25 F300"; done
  echo "M30"
} >"$home/controls/O1001.txt"
{
  echo "O2001 (SHAFT)"
  echo "G50 S2000"
  for i in $(seq 20); do echo "N$((i * 10)) G01 X$((60 - i)). Z-$((i * 3)). F0.2"; done
  echo "M30"
} >"$home/controls/O2001.txt"
# A remote request: the operator wants O1234 and switches the control to read mode.
printf 'O9999 (O1234)\nM30\n' >"$home/controls/request.txt"
# The programs the server may send (the dashboard lists them).
printf 'O1234 (BRACKET)\r\nG90 G54 G00 X0 Y0\r\nG01 X50. F200\r\nM30\r\n' >"$home/nc/Center-3/O1234.NC"
printf 'O3001 (PLATE)\r\nG90 G00 X0 Y0\r\nG01 X10. Y10. F100\r\nM30\r\n' >"$home/nc/Mill-4/O3001.NC"
cp "$home/nc/Center-3/O1234.NC" "$home/nc/Mill-4/"

# Mill-1 punches O1001 slowly, 3 s after each time the server opens its line;
# Lathe-2 punches O2001 now and then; Center-3 asks for O1234 once, then
# reads what comes; Mill-4 is a control in read mode for sends from the
# dashboard.
start_control Mill-1 punch --in "$home/controls/O1001.txt" --start-delay 3000 --rate 150
mill1=$line
start_control Lathe-2 punch --in "$home/controls/O2001.txt" --start-delay 6000 --rate 400
lathe2=$line
start_control Center-3 punch --in "$home/controls/request.txt" --start-delay 1500 \
  --then read --out "$home/controls/Center-3.received"
center3=$line
start_control Mill-4 read --out "$home/controls/Mill-4.received"
mill4=$line

# Profile 1: receive ISO or EIA as the control punches it, lines as they
# come; send ISO.
printf '[Setting_R]\r\nSpeed=4\r\nCode=0\r\nWord=2\r\n[Setting_S]\r\nSpeed=4\r\nCode=0\r\n' \
  >"$home/SetData1.ini"
# Should a machine be set to a COMn, it must not lead to a real device.
{
  printf '[Ports]\r\n'
  for n in $(seq 30); do printf 'COM%d=%s\r\n' "$n" "$home/controls/COM$n-not-connected"; done
} >"$home/kelvra.INI"
cat >"$home/Machines.ini" <<EOF
[Server]
Listen=127.0.0.1:0

[Mill-1]
Port=$mill1
Profile=1
Folder=nc/Mill-1

[Lathe-2]
Port=$lathe2
Profile=1
Folder=nc/Lathe-2

[Center-3]
Port=$center3
Profile=1
Folder=nc/Center-3
RequestProgram=O9999
RequestDelay=2

[Mill-4]
Port=$mill4
Profile=1
Folder=nc/Mill-4
AutoReceive=N

[Lathe-5]
Port=$unplugged
Profile=1
Folder=nc/Lathe-5
EOF

log=$home/server.log
"$server" --home "$home" --listen 127.0.0.1:0 >"$log" 2>&1 &
server_pid=$!
address=
for _ in $(seq 300); do
  address=$(sed -n 's|^kelvra-server: dashboard and API on \(http://[^ ]*\)$|\1|p' "$log")
  [ -n "$address" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "server-demo.sh: kelvra-server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
token=$(cat "$home/server.token")
echo "kelvra-server serves Mill-1, Lathe-2 (punching now and then), Center-3 (a remote"
echo "request for O1234), Mill-4 (a control in read mode) and Lathe-5 (unplugged)."
echo "Settings folder: $home (the server's log: $log)"
echo "Dashboard: $address"
echo "Token: $token"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Open the dashboard in a browser; Ctrl-C stops the demo."
  wait "$server_pid" || true
  server_pid=
  echo "kelvra-server ended:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi

# Without a display: the first transfers (bounded), then the screenshot.
for _ in $(seq 150); do
  grep -q '^Lathe-2: received O2001.NC' "$log" &&
    grep -q '^Center-3: send of O1234.NC: completed' "$log" && break
  sleep 0.1
done
sleep 1
# The machine list as the API gives it at the screenshot (plain HTTP/1.0 on
# the loopback: no client program needed).
hostport=${address#http://}
hostport=${hostport%/}
exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
printf 'GET /api/machines HTTP/1.0\r\nHost: %s\r\n\r\n' "$hostport" >&3
timeout 10 cat <&3 | sed '1,/^\r\{0,1\}$/d' >"$home/machines.json" || true
exec 3<&-

chromium=$(command -v chromium || command -v chromium-browser || true)
chromedriver=$(command -v chromedriver || true)
python=$(command -v /usr/bin/python3 || command -v python3 || true) # Debian's has selenium
if [ -z "$chromium" ] || [ -z "$chromedriver" ] || [ -z "$python" ]; then
  echo "server-demo.sh: the screenshot needs chromium, chromium-driver and python3-selenium" \
    "(scripts/setup.sh installs them)" >&2
  exit 1
fi
rm -f "$shot"
echo "No display: a screenshot of the dashboard in headless Chromium."
# The page fills its cards from the API and the event stream after it has
# loaded, so the browser is driven: the screenshot waits for a state on
# every card. It runs in a session of its own, so that whatever is left of
# the browser is ended with it.
setsid "$python" - "$chromium" "$chromedriver" "$address" "$PWD/$shot" "$home/chromium" 5 \
  >"$home/chromium.log" 2>&1 <<'EOF' &
import os, sys, time
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

chromium, chromedriver, address, shot, workdir, machines = sys.argv[1:]
os.environ['no_proxy'] = '*'  # chromedriver is on this machine
options = Options()
options.binary_location = chromium
for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
            '--window-size=1280,900', '--hide-scrollbars', '--lang=ja',
            f'--user-data-dir={workdir}', '--no-first-run', '--no-default-browser-check',
            '--no-proxy-server', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
            '--disable-background-networking', '--disable-component-update',
            '--disable-sync', '--disable-extensions', '--disable-default-apps'):
    options.add_argument(arg)
service = Service(executable_path=chromedriver, log_path=os.path.join(workdir, 'chromedriver.log'))
os.makedirs(workdir, exist_ok=True)
driver = webdriver.Chrome(service=service, options=options)
try:
    driver.set_page_load_timeout(20)
    driver.get(address)
    shown = False
    end = time.monotonic() + 20
    while not shown and time.monotonic() < end:
        time.sleep(0.2)
        shown = driver.execute_script(
            'const cards = [...document.querySelectorAll(".card .state-word")];'
            'return cards.length == arguments[0] &&'
            ' cards.every((w) => w.textContent && w.textContent != "不明");', int(machines))
    if not shown:
        print('the cards did not all show a state in 20 s')
    time.sleep(0.5)  # the last log lines and lamps
    driver.save_screenshot(shot)
finally:
    driver.quit()
EOF
shooter=$!
for _ in $(seq 600); do kill -0 "$shooter" 2>/dev/null || break; sleep 0.1; done
kill -KILL -- "-$shooter" 2>/dev/null || true
wait "$shooter" || true
shooter=
if [ ! -s "$shot" ]; then
  echo "server-demo.sh: Chromium took no screenshot:" >&2
  tail -n 20 "$home/chromium.log" >&2
  exit 1
fi
echo "Screenshot: $shot"
echo "Machines at the screenshot ($home/machines.json):"
grep -o '"name":"[^"]*"\|"state":"[^"]*"' "$home/machines.json" | cut -d'"' -f4 | paste - - |
  sed 's/^/  /' || true
