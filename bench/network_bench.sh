#!/usr/bin/env bash
# Figures of transfers through a serial device server: ser2net on 127.0.0.1
# in front of kelvra-ncsim on a pseudo-terminal, the program as an operator
# runs it ("kelvra N=1 S=|R=<file> END", offscreen), [Ports] COM1 naming the
# server, once as raw TCP and once as RFC 2217:
#   1. how busy a 19200-baud line is kept during a send (the control consumes
#      1800 chars/s from a 256-byte buffer and pauses with DC3/DC1), and the
#      most bytes that reached the control after one of its DC3;
#   2. a 1 MB ISO tape punched as fast as the line takes it: characters per
#      second and whether the file holds every line.
# The send is run three times (RUNS=n for another count): on a virtual
# machine a stalled processor shows as idle line, and one run can be unlucky.
# Usage: bench/network_bench.sh [build folder]
set -euo pipefail
build=${1:-build}
kelvra=$build/src/kelvra
ncsim=$build/tools/ncsim/kelvra-ncsim
command -v ser2net > /dev/null || PATH=$PATH:/usr/sbin
command -v ser2net > /dev/null || { echo "ser2net is not installed (scripts/setup.sh)"; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export KELVRA_HOME=$work QT_QPA_PLATFORM=offscreen KELVRA_NO_DESKTOP_ACTIONS=1
raw_port=$((20000 + RANDOM % 20000))
telnet_port=$((raw_port + 1))

# kelvra-ncsim with the given options, ser2net in front of its line, COM1 = $1.
control() {
  local kind=$1; shift
  rm -f "$work/line" "$work/stats"
  "$ncsim" "$@" --once --link "$work/line" --stats "$work/stats" &
  for _ in $(seq 100); do [ -s "$work/line" ] && break; sleep 0.05; done
  cat > "$work/ser2net.yaml" <<EOF
connection: &raw
  accepter: tcp,127.0.0.1,$raw_port
  connector: serialdev,$(cat "$work/line"),19200n81,local
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet_port
  connector: serialdev,$(cat "$work/line"),19200n81,local
EOF
  ser2net -n -d -c "$work/ser2net.yaml" > "$work/ser2net.out" 2>&1 &
  server=$!
  for _ in $(seq 100); do grep -q ":$(printf %04X $telnet_port) 00000000:0000 0A" /proc/net/tcp && break; sleep 0.05; done
  if [ "$kind" = tcp ]; then address=tcp://127.0.0.1:$raw_port; else address=rfc2217://127.0.0.1:$telnet_port; fi
  printf '[Ports]\r\nCOM1=%s\r\n' "$address" > "$work/kelvra.INI"
}
finish() { wait "$ncsim_pid" 2>/dev/null || true; kill "$server" 2>/dev/null || true; wait 2>/dev/null || true; }
stat_of() { grep "^$1=" "$work/stats" | cut -d= -f2; }

{ printf 'O1\r\n'; for i in $(seq 4000); do printf 'G01 X%d.5 Y2.\r\n' "$i"; done; printf 'M30\r\n'; } > "$work/part.nc"
awk -v bytes=$((1024 * 1024)) 'BEGIN { n = 0; size = 0;
  while (size < bytes) { line = sprintf("N%d G01 X%d.5 Y-%d.25 F1200", n, n % 997, n % 113);
    print line; size += length(line) + 1; n++ } }' > "$work/one.nc"
lines=$(wc -l < "$work/one.nc")

for kind in tcp rfc2217; do
  # 1. A 19200-baud control with a small buffer.
  printf '[Setting_S]\r\nSpeed=4\r\nSTbit=0\r\n' > "$work/SetData1.ini"
  for run in $(seq "${RUNS:-3}"); do
    control $kind read --code iso --rate 1800 --buffer 256
    ncsim_pid=$(jobs -p | head -1)
    "$kelvra" N=1 "S=$work/part.nc" END
    finish
    echo "$kind: line busy during a send at 19200 baud: $(awk -v f="$(stat_of busy_fraction)" 'BEGIN{printf "%.2f", f * 100}') %" \
         "(pauses $(stat_of pauses), bytes after a DC3 at most $(stat_of max_after_pause), $(stat_of bytes) bytes)"
  done

  # 2. A 1 MB tape as fast as it comes.
  printf '[Setting_R]\r\nSpeed=4\r\nCode=3\r\nWord=2\r\n' > "$work/SetData1.ini"
  control $kind punch --code iso --in "$work/one.nc"
  ncsim_pid=$(jobs -p | head -1)
  rm -f "$work/one-received.nc"
  "$kelvra" N=1 "R=$work/one-received.nc" END
  finish
  got=$(tr -d '\r' < "$work/one-received.nc" | wc -l)
  same=$(cmp -s <(tr -d '\r' < "$work/one-received.nc"; echo) "$work/one.nc" && echo "identical" || echo "DIFFERENT")
  echo "$kind: 1 MB tape: $(awk -v b="$(stat_of bytes)" -v s="$(stat_of elapsed_seconds)" 'BEGIN{printf "%.0f", b / s}') chars/s" \
       "($(stat_of bytes) bytes in $(stat_of elapsed_seconds) s), $((got + 1)) of $lines lines in the file, $same"
done
