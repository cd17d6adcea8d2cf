#!/usr/bin/env python3
"""A machine control in punch mode on a pseudo-terminal, for tests.

Opens a pseudo-terminal pair, prints the path of its slave end (the line the
server opens) as the first line of stdout, then punches a schedule given as
JSON with real timing: bytes at a character rate, pauses on DC3 (0x13 or
0x93) and goes on at DC1 (0x11 or 0x91) from the other end, as a real punch.
It is independent of the project's code: standard library only.

Schedule: {"rate": CPS, "items": [ITEM, ...]}, an item one of
  {"op": "punch", "tape": ID, "data": BASE64 [, "rate": CPS]}
      writes the bytes; reports {"event": "punched", "tape", "bytes", "of"}
  {"op": "wait", "s": SECONDS}
  {"op": "hold", "label": L [, "max_s": S]}
      reports {"event": "hold", "label"} and waits for a line "go" on stdin
      (at most max_s, default 150 s: every wait is bounded)
  {"op": "mark", "label": L}
      reports {"event": "mark", "label"}
Every report is one JSON object per line on stdout, with "t" (monotonic
seconds). At the end of the items it reports {"event": "done"} and waits for
stdin to close or "go" (bounded), so its line stays open until the test ends.
"""
import base64
import json
import os
import select
import sys
import time
import tty

DC1 = (0x11, 0x91)
DC3 = (0x13, 0x93)
LONGEST_PAUSE = 30.0  # a server that never says DC1 again: give the tape up
LONGEST_HOLD = 150.0


class Line:
    def __init__(self):
        self.master, slave = os.openpty()
        # Raw until the server sets the line up: no echo, no translation.
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        # No end of ours stays open on the slave: the server wants the line
        # to itself. Until it opens it, the master reads as hung up.
        os.close(slave)
        os.set_blocking(self.master, False)
        self.paused = False
        self.heard = 0  # bytes the server sent us
        self.hung_up = True

    def drain(self):
        """Reads what the server sent; follows DC3/DC1."""
        while True:
            try:
                data = os.read(self.master, 4096)
            except BlockingIOError:
                self.hung_up = False
                return
            except OSError:  # the server has the line closed
                self.hung_up = True
                return
            if not data:
                return
            self.hung_up = False
            self.heard += len(data)
            for b in data:
                if b in DC3:
                    self.paused = True
                elif b in DC1:
                    self.paused = False

    def wait_readable(self, timeout, also=()):
        timeout = max(0.0, timeout)
        # A hung-up master is always readable: poll it at a slow pace then.
        watch = [*also] if self.hung_up else [self.master, *also]
        try:
            ready, _, _ = select.select(watch, [], [], min(timeout, 0.05) if self.hung_up else timeout)
        except InterruptedError:
            return []
        self.drain()
        return ready


def report(event, **fields):
    fields['event'] = event
    fields['t'] = round(time.monotonic(), 4)
    sys.stdout.write(json.dumps(fields) + '\n')
    sys.stdout.flush()


def punch(line, data, rate):
    """Writes `data` at `rate` characters per second; the bytes written and
    whether a pause went on too long."""
    # Small writes, so that a DC3 stops us within a few characters.
    burst = max(1, rate // 500)
    written = 0
    start = time.monotonic()
    paused_for = 0.0
    refused_since = None
    while written < len(data):
        line.drain()
        if line.paused:
            t = time.monotonic()
            while line.paused and time.monotonic() - t < LONGEST_PAUSE:
                line.wait_readable(0.05)
            paused_for += time.monotonic() - t
            if line.paused:
                return written, True
            continue
        due = int((time.monotonic() - start - paused_for) * rate) + 1 - written
        if due <= 0:
            line.wait_readable((written + 1 - (time.monotonic() - start - paused_for) * rate) / rate)
            continue
        if due > burst:
            # Late (the line was full or busy): go on at the rate, no rush.
            start += (due - burst) / rate
            due = burst
        n = min(due, len(data) - written)
        try:
            written += os.write(line.master, data[written:written + n])
            refused_since = None
        except OSError:
            # The line is full (the server is not reading) or not open.
            refused_since = refused_since or time.monotonic()
            if time.monotonic() - refused_since > LONGEST_PAUSE:
                return written, True
            line.wait_readable(0.005)
    return written, False


def hold(line, label, max_s):
    report('hold', label=label)
    end = time.monotonic() + max_s
    buffered = b''
    while time.monotonic() < end:
        ready = line.wait_readable(min(0.2, end - time.monotonic()), also=(sys.stdin.fileno(),))
        if sys.stdin.fileno() in ready:
            chunk = os.read(sys.stdin.fileno(), 256)
            if not chunk:
                return 'eof'
            buffered += chunk
            if b'go' in buffered:
                report('go', label=label)
                return 'go'
    report('hold-timeout', label=label)
    return 'timeout'


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: standin_control.py SCHEDULE.json\n')
        return 2
    with open(sys.argv[1], encoding='utf-8') as f:
        schedule = json.load(f)
    line = Line()
    print(line.path, flush=True)
    rate = int(schedule.get('rate', 4800))
    for item in schedule['items']:
        op = item['op']
        if op == 'punch':
            data = base64.b64decode(item['data'])
            n, stuck = punch(line, data, int(item.get('rate', rate)))
            report('punched', tape=item.get('tape'), bytes=n, of=len(data), stuck=stuck)
        elif op == 'wait':
            end = time.monotonic() + float(item['s'])
            while time.monotonic() < end:
                line.wait_readable(end - time.monotonic())
        elif op == 'hold':
            if hold(line, item['label'], float(item.get('max_s', LONGEST_HOLD))) == 'eof':
                return 0
        elif op == 'mark':
            report('mark', label=item['label'])
        else:
            report('error', what=f'unknown op {op}')
    report('done', heard=line.heard)
    hold(line, 'end', LONGEST_HOLD)
    return 0


if __name__ == '__main__':
    sys.exit(main())
