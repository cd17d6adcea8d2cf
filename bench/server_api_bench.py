#!/usr/bin/env python3
"""Figures of kelvra-server's HTTP interface under load, on 127.0.0.1.

MACHINES (30) machines, each a kelvra-ncsim on a pseudo-terminal consuming
1920 chars/s (19200 baud) from a 256-byte buffer, all sending SEND_SECONDS
(40) of data at once; meanwhile STREAMS (50) clients read the event stream
and POLLERS (20) clients ask GET /api/machines ten times a second. Prints:
how busy each line was and whether every byte came; the 50th/99th
percentile and the slowest answer of the polls; the server's CPU while all
of it runs; how long a state change takes to reach the stream clients
(arrival time minus the state's "since", same clock).

Usage: bench/server_api_bench.py [build folder]
"""
import http.client, json, os, re, subprocess, sys, tempfile, threading, time
from datetime import datetime

build = sys.argv[1] if len(sys.argv) > 1 else "build"
machines = int(os.environ.get("MACHINES", 30))
send_seconds = int(os.environ.get("SEND_SECONDS", 40))
streams = int(os.environ.get("STREAMS", 50))
pollers = int(os.environ.get("POLLERS", 20))
server_bin = os.path.join(build, "src/server/kelvra-server")
ncsim_bin = os.path.join(build, "tools/ncsim/kelvra-ncsim")
work = tempfile.mkdtemp()
home = os.path.join(work, "home")
nc = os.path.join(work, "nc")
os.makedirs(home)
os.makedirs(nc)
procs = []


def cpu_ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


lines, size, i = ["O1000"], 7, 0
while size < send_seconds * 1920:
    line = "N%05d G01 X%d.5 Y-2.25 F300" % (i % 100000, i % 997)
    lines.append(line)
    size += len(line) + 1
    i += 1
lines.append("M30")
program = ("\r\n".join(lines) + "\r\n").encode()
open(os.path.join(nc, "BIG.NC"), "wb").write(program)
open(os.path.join(home, "SetData1.ini"), "w").write("[Setting_S]\r\nSpeed=4\r\nSignal=1\r\n")

ini = "[Server]\nListen=127.0.0.1:0\n"
for m in range(1, machines + 1):
    link = os.path.join(work, f"line{m}")
    procs.append(subprocess.Popen(
        [ncsim_bin, "read", "--start", "none", "--rate", "1920", "--buffer", "256",
         "--idle", "20000", "--link", link, "--stats", os.path.join(work, f"stats{m}"),
         "--out", os.path.join(work, f"out{m}")], stderr=subprocess.DEVNULL))
    for _ in range(200):
        if os.path.exists(link) and os.path.getsize(link) > 0:
            break
        time.sleep(0.05)
    ini += f"[M{m}]\nPort={open(link).read().strip()}\nProfile=1\nFolder={nc}\nAutoReceive=N\n"
open(os.path.join(home, "Machines.ini"), "w").write(ini)

server = subprocess.Popen([server_bin, "--home", home], stderr=subprocess.PIPE, text=True)
procs.append(server)
port = None
for line in server.stderr:
    found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if found:
        port = int(found.group(1))
        break
threading.Thread(target=lambda: [None for _ in server.stderr], daemon=True).start()
token = open(os.path.join(home, "server.token")).read().strip()
stop = threading.Event()
latencies, poll_times = [], []
lock = threading.Lock()


def stream_client():
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request("GET", "/api/events")
    r = c.getresponse()
    seen = {}
    buffer = b""
    while not stop.is_set():
        chunk = r.read1(65536)
        if not chunk:
            break
        now = datetime.now().astimezone()
        buffer += chunk
        while b"\n\n" in buffer:
            event, buffer = buffer.split(b"\n\n", 1)
            if not event.startswith(b"event: machine"):
                continue
            m = json.loads(event.split(b"data: ", 1)[1])
            key = (m["name"], m["state"], m["since"])
            if m["state"] != seen.get(m["name"]):
                seen[m["name"]] = m["state"]
                since = datetime.fromisoformat(m["since"])
                with lock:
                    latencies.append((now - since).total_seconds())


def poller():
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    while not stop.is_set():
        t0 = time.monotonic()
        c.request("GET", "/api/machines")
        c.getresponse().read()
        dt = time.monotonic() - t0
        with lock:
            poll_times.append(dt)
        time.sleep(max(0, 0.1 - dt))


threads = [threading.Thread(target=stream_client, daemon=True) for _ in range(streams)]
threads += [threading.Thread(target=poller, daemon=True) for _ in range(pollers)]
for t in threads:
    t.start()
time.sleep(3)
with lock:
    latencies.clear()
for m in range(1, machines + 1):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("POST", f"/api/machines/M{m}/send", body=json.dumps({"file": "BIG.NC"}),
              headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    assert c.getresponse().status == 202
time.sleep(5)
t0, w0 = cpu_ticks(server.pid), time.monotonic()
time.sleep(send_seconds - 15)
t1, w1 = cpu_ticks(server.pid), time.monotonic()
for _ in range(120):
    done = sum(1 for m in range(1, machines + 1)
               if re.search(r"^data=[1-9]", open(os.path.join(work, f"stats{m}")).read()
                            if os.path.exists(os.path.join(work, f"stats{m}")) else "", re.M))
    if done >= machines:
        break
    time.sleep(1)
time.sleep(2)
stop.set()

text = program.replace(b"\r\n", b"\n").strip(b"\n%")
busy, exact = [], 0
for m in range(1, machines + 1):
    stats = dict(l.split("=", 1) for l in open(os.path.join(work, f"stats{m}")).read().split())
    busy.append(float(stats["busy_fraction"]) * 100)
    exact += open(os.path.join(work, f"out{m}"), "rb").read().strip(b"\n%") == text
hz = os.sysconf("SC_CLK_TCK")
with lock:
    polls = sorted(poll_times)
    lat = sorted(latencies)


def pct(values, p):
    return values[min(len(values) - 1, int(len(values) * p))] * 1000 if values else float("nan")


print(f"{machines} lines: busy min {min(busy):.2f} %, mean {sum(busy)/len(busy):.2f} %; "
      f"byte-exact {exact} of {machines}")
print(f"GET /api/machines by {pollers} pollers at 10/s: {len(polls)} answers, "
      f"p50 {pct(polls, .5):.1f} ms, p99 {pct(polls, .99):.1f} ms, slowest {polls[-1]*1000:.1f} ms")
print(f"server CPU during the sends with {streams} streams and the polls: "
      f"{(t1 - t0) / hz / (w1 - w0) * 100:.1f} % of a core ({w1 - w0:.0f} s)")
print(f"state changes seen by the streams: {len(lat)}, p50 {pct(lat, .5):.0f} ms, "
      f"p99 {pct(lat, .99):.0f} ms, slowest {lat[-1]*1000 if lat else float('nan'):.0f} ms")
server.terminate()
server.wait(timeout=20)
for p in procs:
    p.kill()
