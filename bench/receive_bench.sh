#!/usr/bin/env bash
# Figures of a reception, the program as an operator runs it ("kelvra N=1
# R=<file> END", offscreen) against kelvra-ncsim punching on a pseudo-terminal:
#   1. CPU of the program while it waits for the tape;
#   2. characters per second of a 1 MB ISO tape punched as fast as the line
#      takes it, and whether the file holds every line;
#   3. the program's memory (VmRSS) while it receives a large tape: it stays
#      flat, whatever the length of the tape.
# Usage: bench/receive_bench.sh [build folder] [MB of the large tape, default 100]
set -euo pipefail
build=${1:-build}
big_mb=${2:-100}
kelvra=$build/src/kelvra
ncsim=$build/tools/ncsim/kelvra-ncsim
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export KELVRA_HOME=$work QT_QPA_PLATFORM=offscreen KELVRA_NO_DESKTOP_ACTIONS=1

control() { # starts kelvra-ncsim punching with the given options and maps COM1 to it
  rm -f "$work/line" "$work/stats"
  "$ncsim" punch --once --code iso --link "$work/line" --stats "$work/stats" "$@" &
  for _ in $(seq 100); do [ -s "$work/line" ] && break; sleep 0.05; done
  printf '[Ports]\r\nCOM1=%s\r\n' "$(cat "$work/line")" > "$work/kelvra.INI"
}
stat_of() { grep "^$1=" "$work/stats" | cut -d= -f2; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
program() { # program text of about $1 MB, one numbered line after another
  awk -v bytes=$(($1 * 1024 * 1024)) 'BEGIN { n = 0; size = 0;
    while (size < bytes) { line = sprintf("N%d G01 X%d.5 Y-%d.25 F1200", n, n % 997, n % 113);
      print line; size += length(line) + 1; n++ } }'
}

printf '[Setting_R]\r\nSpeed=4\r\nCode=3\r\nWord=2\r\n' > "$work/SetData1.ini"

# 1. Waiting for a tape that does not come.
printf 'O1\n' > "$work/small.nc"
control --in "$work/small.nc" --start-delay 60000
"$kelvra" N=1 "R=$work/out.nc" END & app=$!
sleep 3
t0=$(cpu_ticks $app); sleep 10; t1=$(cpu_ticks $app)
hz=$(getconf CLK_TCK)
echo "CPU while waiting for the tape: $(awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN{printf "%.2f", d / hz / 10 * 100}') % of a core (10 s)"
kill $app; wait $app 2>/dev/null || true; kill %1 2>/dev/null || true; wait 2>/dev/null || true

# 2. A 1 MB tape as fast as it comes.
program 1 > "$work/one.nc"
control --in "$work/one.nc"
"$kelvra" N=1 "R=$work/one-received.nc" END
wait
lines=$(wc -l < "$work/one.nc")
got=$(tr -d '\r' < "$work/one-received.nc" | wc -l)
echo "1 MB tape: $(awk -v b="$(stat_of bytes)" -v s="$(stat_of elapsed_seconds)" 'BEGIN{printf "%.0f", b / s}') chars/s ($(stat_of bytes) bytes in $(stat_of elapsed_seconds) s), $((got + 1)) of $lines lines in the file"

# 3. Memory while a large tape comes in.
program "$big_mb" > "$work/big.nc"
control --in "$work/big.nc"
"$kelvra" N=1 "R=$work/big-received.nc" END & app=$!
samples=()
sleep 2 # past the start-up of the program
while kill -0 $app 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app/status" 2>/dev/null || true)
  [ -n "$rss" ] && samples+=("$rss")
  sleep 1
done
wait $app 2>/dev/null || true
wait 2>/dev/null || true
printf '%s\n' "${samples[@]}" | sort -n | awk -v mb="$big_mb" -v n="${#samples[@]}" \
  'NR == 1 {min = $1} {max = $1} END {printf "memory while receiving %d MB: VmRSS %.1f MB to %.1f MB over %d samples\n", mb, min / 1024, max / 1024, n}'
echo "large tape: $(awk -v b="$(stat_of bytes)" -v s="$(stat_of elapsed_seconds)" 'BEGIN{printf "%.0f", b / s}') chars/s, file $(stat -c %s "$work/big-received.nc") bytes"
