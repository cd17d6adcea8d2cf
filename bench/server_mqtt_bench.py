#!/usr/bin/env python3
"""Figures of kelvra-servers publishing through one Mosquitto broker on 127.0.0.1.

SERVERS (2) servers with MACHINES (30) machines each, every machine a
kelvra-ncsim on a pseudo-terminal consuming 1920 chars/s (19200 baud) from a
256-byte buffer; every line sends SEND_SECONDS (30) of data at once, each job
handed in through the broker (MqttJobs=Y). A mosquitto_sub reads every state
meanwhile. Prints how busy each line was and whether every byte came, and
how long a new state took to reach the subscriber (arrival time minus the
state's "since", same clock).

Usage: bench/server_mqtt_bench.py [build folder]
"""
import json, os, re, socket, subprocess, sys, tempfile, threading, time
from datetime import datetime

build = sys.argv[1] if len(sys.argv) > 1 else "build"
servers = int(os.environ.get("SERVERS", 2))
machines = int(os.environ.get("MACHINES", 30))
send_seconds = int(os.environ.get("SEND_SECONDS", 30))
server_bin = os.path.join(build, "src/server/kelvra-server")
ncsim_bin = os.path.join(build, "tools/ncsim/kelvra-ncsim")
work = tempfile.mkdtemp()
procs = []

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
open(os.path.join(work, "mosquitto.conf"), "w").write(
    f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 10000\n")
procs.append(subprocess.Popen(["mosquitto", "-c", os.path.join(work, "mosquitto.conf")],
                              stderr=subprocess.DEVNULL))
time.sleep(0.5)

lines, size, i = ["O1000"], 7, 0
while size < send_seconds * 1920:
    line = "N%05d G01 X%d.5 Y-2.25 F300" % (i % 100000, i % 997)
    lines.append(line)
    size += len(line) + 1
    i += 1
lines.append("M30")
program = ("\r\n".join(lines) + "\r\n").encode()

for n in range(servers):
    home = os.path.join(work, f"home{n}")
    nc = os.path.join(work, f"nc{n}")
    os.makedirs(home)
    os.makedirs(nc)
    open(os.path.join(nc, "BIG.NC"), "wb").write(program)
    open(os.path.join(home, "SetData1.ini"), "w").write("[Setting_S]\r\nSpeed=4\r\nSignal=1\r\n")
    ini = f"[Server]\nListen=127.0.0.1:0\nName=hall{n}\nMqttBroker=127.0.0.1:{port}\nMqttJobs=Y\n"
    for m in range(1, machines + 1):
        link = os.path.join(work, f"line{n}-{m}")
        procs.append(subprocess.Popen(
            [ncsim_bin, "read", "--start", "none", "--rate", "1920", "--buffer", "256",
             "--idle", "20000", "--link", link, "--stats", os.path.join(work, f"stats{n}-{m}"),
             "--out", os.path.join(work, f"out{n}-{m}")], stderr=subprocess.DEVNULL))
        for _ in range(200):
            if os.path.exists(link) and os.path.getsize(link) > 0:
                break
            time.sleep(0.05)
        ini += f"[M{m}]\nPort={open(link).read().strip()}\nProfile=1\nFolder={nc}\nAutoReceive=N\n"
    open(os.path.join(home, "Machines.ini"), "w").write(ini)
    procs.append(subprocess.Popen([server_bin, "--home", home], stderr=subprocess.DEVNULL))

time.sleep(3)
latencies = []
sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", "kelvra/+/+/state",
                        "-v"], stdout=subprocess.PIPE)
procs.append(sub)


def read_states():
    seen = {}
    for raw in sub.stdout:
        now = datetime.now().astimezone()
        topic, _, payload = raw.decode().partition(" ")
        m = json.loads(payload)
        if seen.get(topic) != m["state"]:
            if topic in seen:
                latencies.append((now - datetime.fromisoformat(m["since"])).total_seconds())
            seen[topic] = m["state"]


threading.Thread(target=read_states, daemon=True).start()
time.sleep(2)
for n in range(servers):
    for m in range(1, machines + 1):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-t",
                        f"kelvra/hall{n}/M{m}/request", "-m", json.dumps({"send": "BIG.NC", "id": m})])
total = servers * machines
for _ in range(send_seconds * 3):
    done = 0
    for n in range(servers):
        for m in range(1, machines + 1):
            path = os.path.join(work, f"stats{n}-{m}")
            if os.path.exists(path) and re.search(r"^data=[1-9]", open(path).read(), re.M):
                done += 1
    if done >= total:
        break
    time.sleep(1)
time.sleep(3)

text = program.replace(b"\r\n", b"\n").strip(b"\n%")
busy, exact = [], 0
for n in range(servers):
    for m in range(1, machines + 1):
        stats = dict(l.split("=", 1) for l in open(os.path.join(work, f"stats{n}-{m}")).read().split())
        busy.append(float(stats["busy_fraction"]) * 100)
        exact += open(os.path.join(work, f"out{n}-{m}"), "rb").read().strip(b"\n%") == text
lat = sorted(latencies)
pct = lambda p: lat[min(len(lat) - 1, int(len(lat) * p))] * 1000 if lat else float("nan")
print(f"{servers} servers x {machines} lines: busy min {min(busy):.2f} %, mean {sum(busy)/len(busy):.2f} %; "
      f"byte-exact {exact} of {total}")
print(f"new states seen by a subscriber: {len(lat)}, p50 {pct(.5):.0f} ms, p99 {pct(.99):.0f} ms, "
      f"slowest {lat[-1]*1000 if lat else float('nan'):.0f} ms")
for p in procs:
    p.kill()
