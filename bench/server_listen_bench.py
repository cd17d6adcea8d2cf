#!/usr/bin/env python3
"""Figures of kelvra-server's listening line, against a control of our own on
a pseudo-terminal (127.0.0.1 and pseudo-terminals only):

- tapes back to back with no gap at all: how many were filed whole and how
  many bytes were lost;
- a remote request with RequestDelay=0 whose control sends its DC1 at once:
  the time from the request's last byte to the answer's first byte.

usage: server_listen_bench.py [build folder] [tapes]
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

build = sys.argv[1] if len(sys.argv) > 1 else "build"
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
server_bin = os.path.join(build, "src/server/kelvra-server")


def iso(text):
    out = bytearray()
    for c in text.encode("ascii"):
        out.append(c | 0x80 if bin(c).count("1") % 2 else c)
    return bytes(out)


def program(number, lines):
    body = "".join("N%dG01X%d.5Y-2.\n" % (i, i % 97) for i in range(lines))
    return "O%d\n%sM30\n" % (number, body)


def filed(text):
    return b"\r\n".join(l.encode() for l in text.split("\n") if l and l != "%")


master, slave = os.openpty()
tty.setraw(slave)
path = os.ttyname(slave)
os.close(slave)

home = tempfile.mkdtemp(prefix="kelvra-listen-bench-")
os.makedirs(os.path.join(home, "nc"))
with open(os.path.join(home, "nc", "O1234.NC"), "wb") as f:
    f.write(b"O1234 (ANSWER)\r\nG0X1.\r\nM30\r\n")
with open(os.path.join(home, "SetData1.ini"), "wb") as f:
    f.write(b"[Setting_R]\r\nSpeed=4\r\nCode=3\r\nWord=2\r\nS&E_Char=3\r\n"
            b"[Setting_S]\r\nSpeed=4\r\nCode=3\r\n")
with open(os.path.join(home, "Machines.ini"), "w") as f:
    f.write("[M1]\nPort=%s\nProfile=1\nFolder=nc\nRequestProgram=O9999\nRequestDelay=0\n" % path)
env = dict(os.environ, KELVRA_HOME=home, QT_QPA_PLATFORM="offscreen")
server = subprocess.Popen([server_bin, "--home", home, "--listen", "127.0.0.1:0"], env=env,
                          stdout=subprocess.DEVNULL, stderr=None if os.environ.get("BENCH_DEBUG") else subprocess.DEVNULL)


def read_available(timeout):
    r, _, _ = select.select([master], [], [], timeout)
    if not r:
        return b""
    try:
        return os.read(master, 4096)
    except OSError:
        return b""


def wait_open(limit=10):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            os.write(master, b"\0")  # tape feed: means nothing
            return True
        except OSError:
            time.sleep(0.05)
    return False


try:
    if not wait_open():
        sys.exit("the server did not open the line")
    time.sleep(1)
    texts = [program(2000 + i, 40) for i in range(count)]
    tape = b"".join(b"\0" * 5 + iso("%\n" + t + "%") for t in texts) + b"\0" * 5
    os.write(master, tape)
    deadline = time.monotonic() + 30
    folder = os.path.join(home, "nc")
    while time.monotonic() < deadline:
        done = [n for n in range(count) if os.path.exists(os.path.join(folder, "O%d.NC" % (2000 + n)))]
        if len(done) == count:
            break
        time.sleep(0.1)
    whole = 0
    lost = 0
    for n, t in enumerate(texts):
        want = filed(t)
        try:
            got = open(os.path.join(folder, "O%d.NC" % (2000 + n)), "rb").read()
        except OSError:
            got = b""
        whole += got == want
        lost += max(0, len(want) - len(got))
    print("back to back, no gap: %d of %d tapes filed whole, %d bytes lost" % (whole, count, lost))

    time.sleep(1)
    latencies = []
    for _ in range(5):
        wait_open()
        time.sleep(0.5)
        os.write(master, b"\0" * 5 + iso("%\nO9999 (O1234)\nM30\n%") + b"\0" * 5)
        ended = time.monotonic()
        os.write(master, b"\x11")  # read mode: the control is ready at once
        first = None
        limit = time.monotonic() + 10
        while time.monotonic() < limit:
            data = read_available(0.01)
            if any(b not in (0x11, 0x13, 0x93, 0x91, 0x00) for b in data):
                first = time.monotonic()
                if os.environ.get("BENCH_DEBUG"):
                    print("got", data[:20])
                break
        latencies.append(first - ended if first else float("inf"))
        if os.environ.get("BENCH_DEBUG"):
            print("round", latencies[-1])
        while read_available(1.0):  # the rest of the answer
            pass
        time.sleep(1.0)
    print("RequestDelay=0: answer's first byte %.3f s after the request's end (min %.3f, max %.3f)"
          % (sorted(latencies)[len(latencies) // 2], min(latencies), max(latencies)))
finally:
    server.terminate()
    try:
        server.wait(15)
    except subprocess.TimeoutExpired:
        server.kill()
    shutil.rmtree(home, ignore_errors=True)
