#!/usr/bin/env python3
"""kelvra-server receiving from several controls at once under a seeded,
random schedule of faults, checked afterwards by an oracle that knows what
each control punched.

Stand-in controls (standin_control.py, standard library only) punch tapes
on pseudo-terminals with real timing; the faults: gaps of 0-5 s, tapes back
to back, stalls (a control stops mid-tape, no CAN), re-punches of a stalled
program, noise before a leader, CAN inside a block, a 100 KB line, a
control killed mid-tape, a stop from the HTTP API mid-tape, and the server
killed (SIGKILL) mid-tape and started again.

The oracle, from the tape rules alone:
  - a complete tape is filed once, byte for byte: its program lines joined
    by CR LF (the profile changes nothing else), as O<number>.NC, or under
    some other name for a program without a number, never in old/;
  - a cut tape's lines are in incomplete/: every whole line punched, the
    last partial line may or may not be there, nothing else;
  - a tape with a 100 KB line is either filed whole or kept whole in
    incomplete/;
  - nothing else appears in ReceiveFolder, old/ or incomplete/; the
    machine's log names every numbered tape and each CAN.

  python3 fault_injection_test.py [--server PATH] [--seed N] [--kinds a,b]
  KELVRA_FI_SEED=N            replay a seed
  KELVRA_FI_KINDS=stall,can   only these faults (plus plain tapes); "all"
                              (default), "plain" for none. The kinds:
                              backtoback stall repunch noise can longline
                              killctl stop crash unnumbered
  KELVRA_FI_SECONDS=20        a shorter schedule (default 50 s per control)
  KELVRA_FI_KEEP=1            keep the scratch folder (kept anyway on failure)
Exits 0 when every rule holds, 1 otherwise.
"""
import argparse
import base64
import ctypes
import json
import os
import queue
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SERVER = os.path.join(HERE, '..', '..', 'build', 'src', 'server', 'kelvra-server')
STANDIN = os.path.join(HERE, 'standin_control.py')

KINDS = ('backtoback', 'stall', 'repunch', 'noise', 'can', 'longline', 'killctl', 'stop',
         'crash', 'unnumbered')
MACHINES = ('M1', 'M2', 'M3', 'M4')
RECEIVE_TIMEOUT = 3          # seconds of silence that end a stalled tape
WALL_LIMIT = 160.0           # the whole run, from start to verdict (CTest allows 180)
# Seconds of schedule per control before the crash phase.
PHASE_BUDGET = float(os.environ.get('KELVRA_FI_SECONDS', '50'))
LONG_LINE = 100 * 1024
CAN = 0x18
# What the machine's log says of a tape the control cancelled.
CAN_LOG = os.environ.get('KELVRA_FI_CAN_LOG', 'CAN')


def iso(text):
    """`text` (ASCII) in ISO code: 7 bits and even parity."""
    out = bytearray()
    for c in text.encode('ascii'):
        out.append(c | 0x80 if bin(c).count('1') % 2 else c)
    return bytes(out)


def wrong_parity(c):
    b = iso(c)[0]
    return b ^ 0x80


class Tape:
    """One tape as a control punches it, and what became of it."""

    def __init__(self, ident, machine, number, lines, kind):
        self.id = ident
        self.machine = machine
        self.number = number          # "O1234", or None
        self.lines = lines
        self.kind = kind              # the fault it carries ('plain' when none)
        self.cut_line = None          # cut: whole lines punched ...
        self.cut_chars = 0            # ... and characters of the next
        self.cut_reason = None        # stall, can, stop, kill, crash
        self.leader = 0
        self.noise = b''
        self.punched = None           # bytes the control reported
        self.outcome = None           # filed, recovered, lost, wrong
        self.where = None

    def data(self):
        """The whole tape on the line."""
        body = '%\n' + ''.join(line + '\n' for line in self.lines) + '%'
        return self.noise + bytes(self.leader) + iso(body) + bytes(20)

    def prefix(self):
        """The bytes up to the cut."""
        text = '%\n' + ''.join(line + '\n' for line in self.lines[:self.cut_line])
        text += self.lines[self.cut_line][:self.cut_chars]
        return self.noise + bytes(self.leader) + iso(text)

    @property
    def cut(self):
        return self.cut_reason is not None

    def filed_bytes(self):
        return '\r\n'.join(self.lines).encode('ascii')

    def incomplete_forms(self):
        """What incomplete/ may hold of a cut tape."""
        whole = self.lines[:self.cut_line]
        forms = ['\r\n'.join(whole).encode('ascii')]
        if self.cut_chars:
            forms.append('\r\n'.join(whole + [self.lines[self.cut_line][:self.cut_chars]]).encode('ascii'))
        return forms

    def describe(self):
        what = self.kind if not self.cut else f'{self.kind}, cut by {self.cut_reason} after ' \
            f'{self.cut_line} lines + {self.cut_chars} chars'
        return f'{self.id} {self.machine} {self.number or "(no number)"} [{what}]'


class Plan:
    """The seeded schedule of every control and the tapes it punches."""

    def __init__(self, seed, kinds):
        self.rng = random.Random(seed)
        self.kinds = kinds
        self.tapes = []
        self.schedules = {}
        self.next_number = 1000 + self.rng.randrange(7000)
        self.op10 = self.rng.choice(['Y', 'N'])
        self._build()

    def _number(self):
        self.next_number += 1 + self.rng.randrange(3)
        return f'O{self.next_number:04d}'

    def _tape(self, machine, kind, numbered=True, long_line=False):
        rng = self.rng
        ident = f'T{len(self.tapes) + 1}'
        number = self._number() if numbered else None
        # Comments carry no letter O: only the first word is a number.
        head = f'{number} ({machine} {ident})' if numbered else f'(PART {machine} {ident})'
        lines = [head]
        for i in range(rng.randrange(20, 260)):
            lines.append(f'N{(i + 1) * 10}G01X{rng.uniform(-500, 500):.3f}'
                         f'Y{rng.uniform(-500, 500):.3f}F{rng.randrange(50, 3000)}')
        if long_line:
            at = rng.randrange(2, len(lines))
            word = 'X1.25Y-3.5'
            lines.insert(at, ('G01' + word * (LONG_LINE // len(word) + 1))[:LONG_LINE])
        lines.append('M30')
        tape = Tape(ident, machine, number, lines, kind)
        tape.leader = rng.randrange(10, 60)
        self.tapes.append(tape)
        return tape

    def _cut(self, tape, reason):
        # At least the number line and one more, so the cut tape can be told.
        tape.cut_line = self.rng.randrange(2, len(tape.lines) - 1)
        tape.cut_chars = self.rng.randrange(0, len(tape.lines[tape.cut_line]))
        tape.cut_reason = reason

    @staticmethod
    def _punch(tape, data, rate=None):
        item = {'op': 'punch', 'tape': tape.id if tape else None,
                'data': base64.b64encode(data).decode('ascii')}
        if rate:
            item['rate'] = rate
        return item

    def _duration(self, items, rate):
        total = 0.0
        for item in items:
            if item['op'] == 'wait':
                total += item['s']
            elif item['op'] == 'punch':
                total += len(base64.b64decode(item['data'])) / item.get('rate', rate)
        return total

    def _episode(self, machine, kind, rate):
        """The items of one tape (or two, for a re-punch) carrying `kind`."""
        rng = self.rng
        gap = {'op': 'wait', 's': round(rng.uniform(0, 5), 2)}
        if kind == 'backtoback':
            return [self._punch(self._tape(machine, kind), self.tapes[-1].data())]
        if kind == 'plain':
            return [self._punch(self._tape(machine, kind), self.tapes[-1].data()), gap]
        if kind == 'unnumbered':
            tape = self._tape(machine, kind, numbered=False)
            return [self._punch(tape, tape.data()), gap]
        if kind == 'noise':
            tape = self._tape(machine, kind)
            # A start-like character, then characters no ISO tape carries.
            tape.noise = iso('P') + bytes(wrong_parity(c) for c in
                                          rng.sample('ABGMNXYZ0123456789', rng.randrange(1, 6)))
            return [self._punch(tape, tape.data()), gap]
        if kind == 'longline':
            tape = self._tape(machine, kind, long_line=True)
            return [self._punch(tape, tape.data(), rate=10000), gap]
        if kind in ('stall', 'repunch'):
            stump = self._tape(machine, kind)
            self._cut(stump, 'stall')
            if kind == 'stall':
                # Well past the receive timeout, so the stump has ended by then.
                quiet = round(rng.uniform(RECEIVE_TIMEOUT + 1.5, RECEIVE_TIMEOUT + 3), 2)
            else:
                # Well inside it: the punch again ends the stump.
                quiet = round(rng.uniform(0, RECEIVE_TIMEOUT * 0.35), 2)
            items = [self._punch(stump, stump.prefix()), {'op': 'wait', 's': quiet}]
            if kind == 'stall' and rng.random() < 0.5:
                return items  # the operator goes on with another program
            again = Tape(stump.id + 'r', machine, stump.number, stump.lines, 'punched again')
            again.leader = rng.randrange(10, 60)
            self.tapes.append(again)
            return items + [self._punch(again, again.data()), gap]
        if kind == 'can':
            tape = self._tape(machine, kind)
            self._cut(tape, 'can')
            return [self._punch(tape, tape.prefix()), self._punch(None, bytes([CAN])),
                    {'op': 'wait', 's': round(rng.uniform(1, 5), 2)}]
        if kind in ('stop', 'killctl', 'crash'):
            tape = self._tape(machine, kind)
            self._cut(tape, {'stop': 'stop', 'killctl': 'kill', 'crash': 'crash'}[kind])
            return [self._punch(tape, tape.prefix()),
                    {'op': 'hold', 'label': f'{kind}:{tape.id}'},
                    {'op': 'wait', 's': round(rng.uniform(1, 4), 2)}]
        raise ValueError(kind)

    def _build(self):
        rng = self.rng
        faults = []
        for kind in self.kinds:
            if kind in ('killctl', 'crash', 'longline'):
                continue
            faults += [kind] * (1 + rng.randrange(2))
        if 'stop' in self.kinds:
            faults = [k for k in faults if k != 'stop'] + ['stop']
        per_machine = {m: [] for m in MACHINES}
        for kind in faults:
            per_machine[rng.choice(MACHINES)].append(kind)
        if 'longline' in self.kinds:
            per_machine[rng.choice(MACHINES)].append('longline')
        killed = rng.choice(MACHINES) if 'killctl' in self.kinds else None
        crashed = rng.choice([m for m in MACHINES if m != killed]) if 'crash' in self.kinds else None
        self.killed, self.crashed = killed, crashed
        for machine in MACHINES:
            rate = rng.randrange(2000, 10001)
            kinds = per_machine[machine]
            while len(kinds) < 3:
                kinds.append('plain')
            rng.shuffle(kinds)
            items = [{'op': 'hold', 'label': 'start'}]
            for kind in kinds:
                items += self._episode(machine, kind, rate)
            # Plain tapes fill the rest of the phase.
            while self._duration(items, rate) < PHASE_BUDGET * rng.uniform(0.6, 1.0):
                items += self._episode(machine, 'plain', rate)
            # A tape back to back needs one after it.
            if items[-1]['op'] == 'punch':
                items += self._episode(machine, 'plain', rate)
            if machine == killed:
                items += self._episode(machine, 'killctl', rate)[:2]
            else:
                items.append({'op': 'wait', 's': 0.5})
                items.append({'op': 'hold', 'label': 'barrier'})
            if machine == crashed:
                items += self._episode(machine, 'crash', rate)
                items += self._episode(machine, 'plain', rate)
            self.schedules[machine] = {'rate': rate, 'items': items}

    def tape(self, ident):
        return next(t for t in self.tapes if t.id == ident)


_prctl = ctypes.CDLL(None).prctl  # looked up here, not in a child after fork


def die_with_parent():
    # Nothing we start outlives us, also when CTest kills us at its timeout.
    PR_SET_PDEATHSIG = 1
    _prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL))


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Run:
    """The scratch folder, the controls and the server of one run."""

    def __init__(self, server_binary, plan, log):
        self.server_binary = server_binary
        self.plan = plan
        self.say = log
        self.dir = tempfile.mkdtemp(prefix='kelvra-faults-')
        self.env = dict(os.environ, KELVRA_HOME=self.dir, QT_QPA_PLATFORM='offscreen',
                        KELVRA_NO_DESKTOP_ACTIONS='1', no_proxy='*')
        self.controls = {}
        self.events = queue.Queue()
        self.server = None
        self.port = None
        self.token = None
        self.failures = []
        self.notes = []
        self.start_time = time.monotonic()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)

    def left(self):
        return WALL_LIMIT - (time.monotonic() - self.start_time)

    # --- controls ---

    def start_controls(self):
        for machine, schedule in self.plan.schedules.items():
            self.write(f'{machine}.json', json.dumps(schedule).encode())
            p = subprocess.Popen([sys.executable, STANDIN, self.path(f'{machine}.json')],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=open(self.path(f'{machine}.err'), 'wb'),
                                 preexec_fn=die_with_parent)
            self.controls[machine] = p
        lines = {}
        for machine, p in self.controls.items():
            if not select.select([p.stdout], [], [], 10)[0]:
                raise RuntimeError(f'control {machine} gave no line within 10 s')
            line = p.stdout.readline().decode().strip()
            if not line.startswith('/dev/'):
                raise RuntimeError(f'control {machine} gave no line: {line!r}')
            lines[machine] = line
            threading.Thread(target=self._listen, args=(machine, p), daemon=True).start()
        return lines

    def _listen(self, machine, p):
        for raw in p.stdout:
            try:
                event = json.loads(raw)
            except ValueError:
                continue
            event['machine'] = machine
            self.events.put(event)
        self.events.put({'event': 'exit', 'machine': machine})

    def tell(self, machine, word='go'):
        p = self.controls[machine]
        try:
            p.stdin.write(word.encode() + b'\n')
            p.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    # --- server ---

    def machines_ini(self, lines, with_timeout):
        text = ''
        for machine, line in lines.items():
            text += (f'[{machine}]\nPort={line}\nProfile=1\nFolder={machine.lower()}\n')
            if with_timeout:
                text += f'ReceiveTimeout={RECEIVE_TIMEOUT}\n'
        self.write('Machines.ini', text.encode())

    def configure(self, lines):
        # ISO only; the program lines as they came: no spaces changed, no
        # O/":" changed, no "%" added; lines end in LF on the tape.
        self.write('SetData1.ini', b'[Setting_R]\r\nSpeed=4\r\nCode=3\r\nChange=0\r\nWord=2\r\n'
                                   b'EndCode=0\r\nS&E_Char=3\r\n[Setting_S]\r\nSpeed=4\r\n')
        self.write('kelvra.INI', f'[Options]\r\nop10={self.plan.op10}\r\n'.encode())
        for machine in lines:
            os.makedirs(self.path(machine.lower()), exist_ok=True)
        self.machines_ini(lines, True)
        check = subprocess.run([self.server_binary, '--check', '--home', self.dir], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if check.returncode != 0:
            out = check.stdout.decode('utf-8', 'replace')
            if 'ReceiveTimeout' not in out:
                raise RuntimeError(f'kelvra-server --check refuses the configuration:\n{out}')
            # Today's server does not know the key: go on without it, so the
            # other rules are still tried, but the run fails.
            self.failures.append('Machines.ini: the server refuses the key ReceiveTimeout')
            self.machines_ini(lines, False)

    def start_server(self):
        self.port = free_port()
        out = open(self.path('server.out'), 'ab')
        self.server = subprocess.Popen([self.server_binary, '--home', self.dir,
                                        '--listen', f'127.0.0.1:{self.port}'],
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, env=self.env,
                                       preexec_fn=die_with_parent)
        out.close()
        end = time.monotonic() + 30
        while time.monotonic() < end:
            if self.server.poll() is not None:
                raise RuntimeError(f'kelvra-server ended ({self.server.returncode})')
            try:
                machines = self.api('GET', '/api/machines')['machines']
                token = open(self.path('server.token')).read().strip()
                # Every machine whose control lives listens before a byte is punched.
                if token and all(m['state'] == 'listening' for m in machines
                                 if self.controls[m['name']].poll() is None):
                    self.token = token
                    return
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.2)
        raise RuntimeError('kelvra-server did not come up within 30 s')

    def api(self, method, path, body=None):
        headers = {}
        data = None
        if method == 'POST':
            headers = {'Authorization': f'Bearer {self.token}', 'Content-Type': 'application/json'}
            data = json.dumps(body or {}).encode()
        request = urllib.request.Request(f'http://127.0.0.1:{self.port}{path}', data=data,
                                         headers=headers, method=method)
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=10) as r:
                return json.loads(r.read().decode())
        except urllib.error.HTTPError as e:
            return {'status': e.code, 'error': e.read().decode('utf-8', 'replace')}

    def stop_server(self):
        if self.server is None or self.server.poll() is not None:
            return None
        self.server.send_signal(signal.SIGTERM)
        try:
            return self.server.wait(15)
        except subprocess.TimeoutExpired:
            self.failures.append('kelvra-server did not end within 15 s of SIGTERM')
            self.server.kill()
            self.server.wait(5)
            return None

    def close(self, keep):
        for p in [*self.controls.values(), self.server]:
            if p is not None and p.poll() is None:
                p.kill()
                p.wait(5)
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    # --- the schedule ---

    def act_later(self, what, *args):
        threading.Thread(target=what, args=args, daemon=True).start()

    def do_stop(self, machine, tape):
        time.sleep(0.8)  # what was punched has reached the server
        answer = self.api('POST', f'/api/machines/{machine}/stop')
        self.say(f'  {tape.id}: POST /api/machines/{machine}/stop -> {answer}')
        if answer.get('stopped') is not True:
            self.notes.append(f'{tape.id}: the stop during the tape was answered {answer}')
        time.sleep(0.5)
        self.tell(machine)

    def do_kill(self, machine, tape):
        time.sleep(0.8)
        self.controls[machine].kill()
        self.say(f'  {tape.id}: control {machine} killed mid-tape')

    def do_crash(self, machine, tape):
        time.sleep(0.8)
        self.server.kill()
        self.server.wait(10)
        self.say(f'  {tape.id}: kelvra-server killed (SIGKILL) mid-tape; starting it again')
        self.start_server()
        self.tell(machine)

    def run_schedule(self):
        alive = set(self.controls)
        at_barrier = set()
        done = set()
        last_byte = time.monotonic()
        for machine in self.controls:
            self.tell(machine)
        while done | (set(self.controls) - alive) != set(self.controls):
            if self.left() < 30:
                self.failures.append('the schedule did not end in time')
                break
            try:
                event = self.events.get(timeout=1)
            except queue.Empty:
                continue
            machine, kind = event['machine'], event['event']
            if kind == 'punched':
                last_byte = time.monotonic()
                if event.get('stuck'):
                    self.failures.append(f'{machine}: held by DC3 for 30 s, tape given up')
                if event['tape']:
                    tape = self.plan.tape(event['tape'])
                    tape.punched = event['bytes']
                    if event['bytes'] != event['of']:
                        self.failures.append(f'{tape.id}: only {event["bytes"]} of {event["of"]} '
                                             'bytes could be punched')
            elif kind == 'hold':
                label = event['label']
                if label == 'barrier':
                    at_barrier.add(machine)
                elif ':' in label:
                    what, ident = label.split(':')
                    tape = self.plan.tape(ident)
                    if what == 'stop':
                        self.act_later(self.do_stop, machine, tape)
                    elif what == 'killctl':
                        alive.discard(machine)
                        self.act_later(self.do_kill, machine, tape)
                    elif what == 'crash':
                        self.do_crash(machine, tape)
            elif kind == 'done':
                done.add(machine)
            elif kind == 'exit':
                alive.discard(machine)
            elif kind == 'hold-timeout':
                self.failures.append(f'{machine}: nobody answered its hold {event["label"]}')
            if at_barrier and at_barrier >= alive - done:
                # Every control is quiet: the crash (if any) has the server to itself.
                self.say('  every control has punched its tapes' + ('; the crash phase' if self.plan.crashed else ''))
                for m in at_barrier:
                    self.tell(m)
                at_barrier = set()
        return last_byte


# --- the oracle ---

def listing(folder):
    try:
        return sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
    except FileNotFoundError:
        return []


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def judge(run, plan, final):
    """Matches what the folders hold against what was punched; the list of
    broken rules (empty when all hold)."""
    problems = []
    for tape in plan.tapes:
        tape.outcome, tape.where = 'lost', None
    for machine in MACHINES:
        folder = run.path(machine.lower())
        tapes = [t for t in plan.tapes if t.machine == machine and t.punched is not None]
        filed = {n: read(os.path.join(folder, n)) for n in listing(folder)}
        kept = {n: read(os.path.join(folder, 'incomplete', n))
                for n in listing(os.path.join(folder, 'incomplete'))}
        old = listing(os.path.join(folder, 'old'))
        claimed_filed, claimed_kept = set(), set()
        for tape in tapes:
            if tape.cut:
                forms = tape.incomplete_forms()
                hits = [n for n, b in kept.items() if b in forms and n not in claimed_kept]
                if hits:
                    claimed_kept.add(hits[0])
                    tape.outcome, tape.where = 'recovered', f'incomplete/{hits[0]}'
                else:
                    tape.outcome = 'lost'
                    near = [f'incomplete/{n}' for n, b in kept.items()
                            if tape.lines[0].encode() in b[:200]]
                    near += [n for n, b in filed.items() if tape.lines[0].encode() in b[:200]]
                    problems.append(f'{tape.describe()}: cut, but incomplete/ holds no file with '
                                    f'its punched lines' +
                                    (f' (its first line is in: {", ".join(near)})' if near else ''))
                continue
            want = tape.filed_bytes()
            if tape.number:
                name = tape.number + '.NC'
                if filed.get(name) == want:
                    claimed_filed.add(name)
                    tape.outcome, tape.where = 'filed', name
                    continue
            else:
                hits = [n for n, b in filed.items() if b == want and n not in claimed_filed]
                if hits:
                    claimed_filed.add(hits[0])
                    tape.outcome, tape.where = 'filed', hits[0]
                    continue
            if tape.kind == 'longline':
                hits = [n for n, b in kept.items() if b == want and n not in claimed_kept]
                if hits:
                    claimed_kept.add(hits[0])
                    tape.outcome, tape.where = 'recovered', f'incomplete/{hits[0]}'
                    continue
            if tape.number and tape.number + '.NC' in filed:
                got = filed[tape.number + '.NC']
                tape.outcome = 'wrong'
                problems.append(f'{tape.describe()}: {tape.number}.NC is not the tape '
                                f'({len(got)} bytes, want {len(want)}; {first_difference(got, want)})')
            else:
                near = [n for n, b in filed.items() if tape.lines[0].encode() in b[:200]]
                near += [f'incomplete/{n}' for n, b in kept.items()
                         if tape.lines[0].encode() in b[:200]]
                problems.append(f'{tape.describe()}: complete, but not filed' +
                                (f' (its first line is in: {", ".join(near)})' if near else ''))
        if final:
            for n in sorted(set(filed) - claimed_filed):
                if not (any(t.number and n == t.number + '.NC' for t in tapes)):
                    problems.append(f'{machine}: unexpected file {n}: {filed[n][:60]!r}')
            for n in sorted(set(kept) - claimed_kept):
                problems.append(f'{machine}: unexpected incomplete/{n}: {kept[n][:60]!r}')
            for n in old:
                problems.append(f'{machine}: unexpected old/{n}')
            staging = os.path.join(folder, '.receiving', machine)
            for n in listing(staging):
                if os.path.getsize(os.path.join(staging, n)):
                    problems.append(f'{machine}: .receiving/{machine}/{n} left behind')
    return problems


def first_difference(got, want):
    i = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
             min(len(got), len(want)))
    return f'first difference at byte {i}: got {got[i:i + 24]!r}, want {want[i:i + 24]!r}'


def judge_logs(run, plan):
    problems = []
    for machine in MACHINES:
        try:
            log = read(run.path('logs', f'{machine}.log')).decode('cp932', 'replace')
        except FileNotFoundError:
            log = ''
        for tape in plan.tapes:
            if tape.machine != machine or tape.punched is None:
                continue
            if tape.number and tape.number not in log:
                problems.append(f'{tape.describe()}: the log of {machine} does not name it')
            if not tape.number and tape.where and os.path.basename(tape.where) not in log:
                problems.append(f'{tape.describe()}: the log of {machine} does not name '
                                f'{tape.where}')
        cancelled = sum(1 for t in plan.tapes
                        if t.machine == machine and t.cut_reason == 'can' and t.punched is not None)
        if log.count(CAN_LOG) < cancelled:
            problems.append(f'{machine}: {cancelled} tapes cancelled by CAN, the log says '
                            f'"{CAN_LOG}" {log.count(CAN_LOG)} times')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--server', default=DEFAULT_SERVER)
    parser.add_argument('--seed', type=int, default=None)
    parser.add_argument('--kinds', default=None)
    parser.add_argument('--keep', action='store_true')
    args = parser.parse_args()
    seed = args.seed
    if seed is None and os.environ.get('KELVRA_FI_SEED'):
        seed = int(os.environ['KELVRA_FI_SEED'])
    if seed is None:
        seed = random.SystemRandom().randrange(1, 10 ** 9)
    kinds_text = args.kinds or os.environ.get('KELVRA_FI_KINDS') or 'all'
    kinds = list(KINDS) if kinds_text == 'all' else \
        [k.strip() for k in kinds_text.split(',') if k.strip() not in ('', 'plain')]
    unknown = [k for k in kinds if k not in KINDS]
    if unknown:
        print(f'unknown fault kinds {unknown}; known: {", ".join(KINDS)}')
        return 2
    keep = args.keep or os.environ.get('KELVRA_FI_KEEP') == '1'
    server = os.path.abspath(args.server)
    print(f'seed {seed}, faults {",".join(kinds)}')
    print(f'replay: KELVRA_FI_SEED={seed} KELVRA_FI_KINDS={",".join(kinds)} '
          f'python3 {os.path.relpath(__file__)} --server {server}', flush=True)

    plan = Plan(seed, kinds)
    run = Run(server, plan, lambda text: print(text, flush=True))
    print(f'{len(plan.tapes)} tapes on {len(MACHINES)} controls, op10={plan.op10}, '
          f'killed control {plan.killed}, crash on {plan.crashed}; folder {run.dir}')
    for machine, schedule in plan.schedules.items():
        tapes = [t.describe() for t in plan.tapes if t.machine == machine]
        print(f'  {machine} at {schedule["rate"]} cps: ' + '; '.join(tapes))
    problems = []
    try:
        lines = run.start_controls()
        run.configure(lines)
        run.start_server()
        last_byte = run.run_schedule()
        # Let the last tapes end (a stall needs the receive timeout).
        settle = last_byte + RECEIVE_TIMEOUT + 8
        while time.monotonic() < settle and run.left() > 20:
            if not judge(run, plan, final=False):
                time.sleep(1)  # anything the server still files after that
                break
            time.sleep(0.5)
        code = run.stop_server()
        if code not in (0, None):
            run.failures.append(f'kelvra-server ended with {code} on SIGTERM')
        problems = run.failures + judge(run, plan, final=True) + judge_logs(run, plan)
    except Exception as e:  # a broken run is a failure with its reason
        problems = run.failures + [f'the run broke: {type(e).__name__}: {e}']
    finally:
        out = ''
        try:
            out = read(run.path('server.out')).decode('utf-8', 'replace')
        except OSError:
            pass
        run.close(keep or bool(problems))

    for note in run.notes:
        print(f'note: {note}')
    punched = [t for t in plan.tapes if t.punched is not None]
    counts = {k: sum(1 for t in punched if t.outcome == k) for k in ('filed', 'recovered', 'lost', 'wrong')}
    print(f'tapes punched {len(punched)}, cut {sum(1 for t in punched if t.cut)}, '
          f'filed {counts["filed"]}, recovered {counts["recovered"]}, lost {counts["lost"]}, '
          f'wrong {counts["wrong"]}; {time.monotonic() - run.start_time:.0f} s')
    if problems:
        print(f'FAILED: {len(problems)} broken rules (seed {seed})')
        for p in problems:
            print(f'  - {p}')
        print('the server said (last lines):')
        print('\n'.join(out.splitlines()[-40:]))
        print(f'kept: {run.dir}')
        return 1
    print(f'PASSED (seed {seed})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
