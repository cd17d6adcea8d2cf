#!/usr/bin/env bash
# Figures of kelvra-server serving many machines at once, each a kelvra-ncsim
# on a pseudo-terminal:
#   1. idle: every machine listening, nothing arriving: CPU of the server;
#   2. a send of SEND_SECONDS (60) of data on every line at once, handed in
#      through "kelvra-server --send" while the lines listen; each control
#      consumes 1920 chars/s (19200 baud) from a 256-byte buffer and pauses
#      the server with DC3/DC1: per line how busy it was kept and whether
#      every byte came; CPU of the server during the sends; its memory
#      (VmRSS) sampled every 5 s from start to end;
#   3. a remote request (RequestDelay=5): time from the end of the request's
#      punch to the first byte of the answer at the control.
# Usage: bench/server_bench.sh [build folder]   (MACHINES=30 SEND_SECONDS=60)
set -euo pipefail
build=${1:-build}
machines=${MACHINES:-30}
send_seconds=${SEND_SECONDS:-60}
server=$build/src/server/kelvra-server
ncsim=$build/tools/ncsim/kelvra-ncsim
work=$(mktemp -d); [ -z "${KEEP:-}" ] || echo "work folder $work"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home" "$work/nc"
hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/{print $2}' "/proc/$1/status"; }
percent() { awk -v d="$1" -v s="$2" -v hz="$hz" 'BEGIN{printf "%.2f", d / hz / s * 100}'; }

# The program: SEND_SECONDS of data at 1920 chars/s.
python3 - "$work/nc/BIG.NC" "$send_seconds" <<'PY'
import sys
path, seconds = sys.argv[1], int(sys.argv[2])
lines, size, i = ["O1000"], 7, 0
while size < seconds * 1920:
    line = "N%05d G01 X%d.5 Y-2.25 F300" % (i % 100000, i % 997)
    lines.append(line); size += len(line) + 1; i += 1
lines.append("M30")
open(path, "wb").write(("\r\n".join(lines) + "\r\n").encode())
PY
# Profile 1: ISO, no start signal from the control (the server answers the
# readiness question itself), CR LF kept as LF on the line.
printf '[Setting_R]\r\nSpeed=4\r\n[Setting_S]\r\nSpeed=4\r\nSignal=1\r\n' > "$home/SetData1.ini"

: > "$home/Machines.ini"
for m in $(seq "$machines"); do
  # Not --once: the listen that gives the line up closes it, an end of a
  # transfer for the control; its figures are those of the last transfer.
  "$ncsim" read --start none --rate 1920 --buffer 256 --idle 20000 \
    --link "$work/line$m" --stats "$work/stats$m" --out "$work/out$m" 2> /dev/null &
done
for m in $(seq "$machines"); do
  for _ in $(seq 200); do [ -s "$work/line$m" ] && break; sleep 0.05; done
  printf '[M%d]\r\nPort=%s\r\nProfile=1\r\nFolder=%s\r\n' "$m" "$(cat "$work/line$m")" "$work/nc" >> "$home/Machines.ini"
done

"$server" --home "$home" 2> "$work/server.log" & pid=$!
rss_samples=""
sample_rss() { rss_samples="$rss_samples $(rss_kb $pid)"; }
sleep 5
sample_rss

# 1. Idle.
t0=$(cpu_ticks $pid); sleep 30; t1=$(cpu_ticks $pid)
sample_rss
echo "idle, $machines machines listening: server CPU $(percent $((t1 - t0)) 30) % of a core (30 s)"

# 2. Every line sends at once.
clients=""
for m in $(seq "$machines"); do
  "$server" --home "$home" --send "M$m" BIG.NC > "$work/client$m" 2>&1 &
  clients="$clients $!"
done
sleep 6 # the listens give their lines up after 2 s of quiet
t0=$(cpu_ticks $pid); start=$(date +%s.%N)
for _ in $(seq $(( (send_seconds - 15) / 5 ))); do sleep 5; sample_rss; done
t1=$(cpu_ticks $pid); span=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{print b - a}')
for _ in $(seq 120); do
  done_count=$(grep -l '^data=[1-9]' "$work"/stats* 2>/dev/null | wc -l || true)
  [ "$done_count" -ge "$machines" ] && break
  sleep 1; sample_rss
done
echo "server CPU during $machines sends: $(awk -v d=$((t1 - t0)) -v s="$span" -v hz="$hz" 'BEGIN{printf "%.2f", d / hz / s * 100}') % of a core (${span%.*} s)"
python3 - "$work" "$machines" <<'PY'
import sys, glob
work, n = sys.argv[1], int(sys.argv[2])
text = open(work + "/nc/BIG.NC", "rb").read().replace(b"\r\n", b"\n")
busy, exact = [], 0
for m in range(1, n + 1):
    stats = dict(l.split("=", 1) for l in open("%s/stats%d" % (work, m)).read().split())
    busy.append(float(stats["busy_fraction"]) * 100)
    out = open("%s/out%d" % (work, m), "rb").read()
    exact += out.strip(b"\n%") == text.strip(b"\n%")
print("line busy: min %.2f %%, mean %.2f %%, max %.2f %%; lines with every byte exact: %d of %d"
      % (min(busy), sum(busy) / len(busy), max(busy), exact, n))
PY
for c in $clients; do wait "$c" || true; done
ok=$(grep -l '^completed' "$work"/client* | wc -l || true)
echo "jobs reported completed: $ok of $machines"
sample_rss
echo "server memory (VmRSS, kB) every 5 s:$rss_samples"
kill -TERM $pid; wait $pid || true

# 3. A remote request answered after RequestDelay=5.
printf '%%\nO9999 (O1000)\nM30\n%%\n' > "$work/request.nc"
cp "$work/nc/BIG.NC" "$work/nc/O1000.NC"
"$ncsim" punch --in "$work/request.nc" --then read --once --start none --verbose \
  --idle 3000 --link "$work/rline" --out "$work/rout" 2>&1 \
  | while IFS= read -r line; do echo "$(date +%s.%N) $line"; done > "$work/request.log" &
for _ in $(seq 200); do [ -s "$work/rline" ] && break; sleep 0.05; done
printf '[R1]\r\nPort=%s\r\nProfile=1\r\nFolder=%s\r\nRequestProgram=O9999\r\nRequestDelay=5\r\n' \
  "$(cat "$work/rline")" "$work/nc" > "$home/Machines.ini"
"$server" --home "$home" 2> "$work/server2.log" & pid=$!
for _ in $(seq 300); do grep -q 'data begin' "$work/request.log" 2>/dev/null && break; sleep 0.1; done
kill -TERM $pid; wait $pid || true
awk '/punch ended/{a=$1} /data begin/{b=$1} END{if (a && b) printf "remote request: answer began %.2f s after the request ended (RequestDelay 5 s)\n", b - a; else print "remote request: no answer"}' "$work/request.log"
