// The shop's machines at a glance, live from kelvra-server's event stream,
// and a panel to send a program, run DNC or stop a machine.
// Text from the server only ever goes in through textContent.
'use strict';

(() => {
  // ---------------------------------------------------------------------
  // What a card says, apart from the page.

  const STATE_WORDS = {
    'offline': 'オフライン',
    'idle': '待機',
    'listening': '受信待ち',
    'receiving': '受信中',
    'sending': '送信中',
    'dnc': 'DNC運転中',
    'waiting-request': '要求応答待ち',
    'stopping': '停止中',
  };
  const LOG_LINES_ON_CARD = 3;
  const TOKEN_KEY = 'kelvra-token';
  const RECONNECT_MS = 5000;

  // A state the page does not know (a newer server) still shows, uncoloured.
  function stateWord(state) {
    return STATE_WORDS[state] || (state ? String(state) : '不明');
  }
  function stateClass(state) {
    return Object.prototype.hasOwnProperty.call(STATE_WORDS, state) ? state : 'unknown';
  }

  function lampSymbol(on) {
    return on === true ? '●' : on === false ? '○' : '–';
  }
  function lampWord(on) {
    return on === true ? 'オン' : on === false ? 'オフ' : '不明';
  }

  // "since" is the server's local time without a zone, as Date.parse reads it.
  function sinceTime(text) {
    if (!text) return null;
    const t = Date.parse(text);
    return Number.isNaN(t) ? null : t;
  }

  function formatElapsed(ms) {
    const total = Math.max(0, Math.floor(ms / 1000));
    const h = Math.floor(total / 3600);
    const m = Math.floor(total / 60) % 60;
    const s = total % 60;
    const two = (n) => String(n).padStart(2, '0');
    return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
  }

  function progressText(bytes, total) {
    const n = (v) => Number(v).toLocaleString('ja-JP');
    if (total > 0) {
      const percent = Math.min(100, Math.floor((bytes * 100) / total));
      return `${n(bytes)} / ${n(total)} バイト (${percent}%)`;
    }
    return bytes > 0 ? `${n(bytes)} バイト` : '';
  }

  function resultText(last) {
    if (!last || !last.text) return '';
    const number = last.errorNumber ? ` (エラー ${last.errorNumber})` : '';
    return `前回: ${last.text}${number}`;
  }

  // What the server's answer to a POST means to the operator.
  function answerText(status, body) {
    if (status === 0) return 'サーバーに届きません';
    if (body && body.error) return `エラー (${status}): ${body.error}`;
    if (body && body.queued) return '受け付けました';
    if (body && body.stopped) return '止めました';
    return status >= 400 ? `エラー (${status})` : '受け付けました';
  }

  // ---------------------------------------------------------------------
  // The server.

  const tokens = {
    // sessionStorage can be refused (private modes); the token then lives
    // as long as the page.
    memory: '',
    get() {
      try { return sessionStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return this.memory; }
    },
    set(value) {
      this.memory = value;
      try { sessionStorage.setItem(TOKEN_KEY, value); } catch (e) { /* kept in memory */ }
    },
    forget() {
      this.memory = '';
      try { sessionStorage.removeItem(TOKEN_KEY); } catch (e) { /* nothing kept */ }
    },
  };

  function machinePath(name, rest) {
    return `api/machines/${encodeURIComponent(name)}${rest || ''}`;
  }

  // {status, body}; status 0 when the server was not reached.
  async function request(method, path, body) {
    const headers = {};
    const token = tokens.get();
    if (token) headers['Authorization'] = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    let response;
    try {
      response = await fetch(path, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: 'no-store',
      });
    } catch (e) {
      return { status: 0, body: null };
    }
    let json = null;
    try { json = await response.json(); } catch (e) { /* not JSON: status alone */ }
    return { status: response.status, body: json };
  }

  // ---------------------------------------------------------------------
  // The cards.

  const grid = document.getElementById('machines');
  const cards = new Map(); // name -> {data, log, element, parts}
  let nextId = 0;

  function makeCard(name) {
    const id = `machine-${nextId++}`;
    const el = (tag, cls, text) => {
      const e = document.createElement(tag);
      if (cls) e.className = cls;
      if (text) e.textContent = text;
      return e;
    };
    const button = el('button', 'card state-unknown');
    button.type = 'button';
    button.dataset.machine = name;
    const parts = {
      name: el('span', 'name', name),
      state: el('span', 'state-word'),
      program: el('span', 'program'),
      progress: el('progress', 'progress'),
      progressText: el('span', 'progress-text'),
      elapsed: el('span', 'elapsed'),
      dsr: el('span', 'lamp'),
      cts: el('span', 'lamp'),
      result: el('span', 'result'),
      log: el('span', 'log'),
    };
    parts.name.id = `${id}-name`;
    parts.state.id = `${id}-state`;
    parts.program.id = `${id}-program`;
    button.setAttribute('aria-labelledby', parts.name.id);
    button.setAttribute('aria-describedby', `${parts.state.id} ${parts.program.id}`);

    const head = el('span', 'card-head');
    head.append(parts.name, parts.state);
    const lamps = el('span', 'lamps');
    lamps.append(parts.dsr, parts.cts);
    const meta = el('span', 'card-meta');
    meta.append(parts.elapsed, lamps);
    button.append(head, parts.program, parts.progress, parts.progressText, meta,
      parts.result, parts.log);
    button.addEventListener('click', () => openPanel(name));
    return { data: null, log: [], element: button, parts };
  }

  function cardFor(name) {
    let card = cards.get(name);
    if (!card) {
      card = makeCard(name);
      cards.set(name, card);
      grid.append(card.element);
      document.getElementById('empty').hidden = true;
    }
    return card;
  }

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function setLamp(element, label, on) {
    setText(element, `${label} ${lampSymbol(on)}`);
    element.title = `${label}: ${lampWord(on)}`;
    element.setAttribute('aria-label', element.title);
  }

  function renderCard(card) {
    const m = card.data;
    const p = card.parts;
    const cls = stateClass(m.state);
    card.element.className = `card state-${cls}`;
    card.element.dataset.state = m.state || '';
    setText(p.state, stateWord(m.state));
    setText(p.program, m.program || '—');
    const bytes = Number(m.bytes) || 0;
    const total = Number(m.total) || 0;
    p.progress.hidden = !(total > 0);
    if (total > 0) {
      p.progress.max = total;
      p.progress.value = Math.min(bytes, total);
    }
    setText(p.progressText, progressText(bytes, total));
    const lamps = m.lamps || {};
    setLamp(p.dsr, 'DSR', lamps.dsr);
    setLamp(p.cts, 'CTS', lamps.cts);
    setText(p.result, resultText(m.lastResult));
    renderElapsed(card, Date.now());
    renderLog(card);
  }

  function renderElapsed(card, now) {
    const since = card.data && sinceTime(card.data.since);
    setText(card.parts.elapsed, since === null ? '経過 –' : `経過 ${formatElapsed(now - since)}`);
  }

  function renderLog(card) {
    const lines = card.log.slice(-LOG_LINES_ON_CARD);
    const box = card.parts.log;
    box.replaceChildren(...lines.map((line) => {
      const e = document.createElement('span');
      e.className = 'log-line';
      e.textContent = line;
      e.title = line; // cut on the card; whole on hover
      return e;
    }));
  }

  function applyMachine(m) {
    if (!m || typeof m.name !== 'string') return;
    const card = cardFor(m.name);
    card.data = m;
    renderCard(card);
    if (panel.name === m.name) renderPanelState();
  }

  function applyLog(entry) {
    if (!entry || typeof entry.machine !== 'string') return;
    const card = cards.get(entry.machine);
    if (!card) return;
    card.log.push(String(entry.line));
    card.log.splice(0, card.log.length - LOG_LINES_ON_CARD);
    if (card.data) renderLog(card);
  }

  // ---------------------------------------------------------------------
  // Loading and the event stream.

  const connection = document.getElementById('connection');

  function setConnection(text, ok) {
    setText(connection, text);
    connection.classList.toggle('lost', !ok);
  }

  // On another host the server wants the token for reads too: asked once,
  // then kept in the session cookie that the event stream carries.
  async function openSession() {
    if (!tokens.get()) {
      const token = (window.prompt('トークン') || '').trim();
      if (!token) return false;
      tokens.set(token);
    }
    const answer = await request('POST', 'api/session', {});
    if (answer.status !== 200) tokens.forget();
    return answer.status === 200;
  }

  async function load(retried) {
    const answer = await request('GET', 'api/machines');
    if (answer.status === 401 && !retried) {
      tokens.forget();
      if (await openSession()) return load(true);
    }
    if (answer.status !== 200 || !answer.body || !Array.isArray(answer.body.machines)) {
      setConnection('機械の一覧を読めません', false);
      return;
    }
    setText(document.getElementById('version'), answer.body.version ? `v${answer.body.version}` : '');
    const names = new Set();
    for (const m of answer.body.machines) {
      applyMachine(m);
      names.add(m.name);
    }
    for (const [name, card] of cards) {
      if (!names.has(name)) {
        card.element.remove();
        cards.delete(name);
      }
    }
    // The server's order, whatever order events came in.
    for (const m of answer.body.machines) {
      const card = cards.get(m.name);
      if (card) grid.append(card.element);
    }
    document.getElementById('empty').hidden = cards.size > 0;
    // The list has no log; each machine's own answer has its recent lines.
    await Promise.all(answer.body.machines.map(async (m) => {
      const detail = await request('GET', machinePath(m.name));
      const card = cards.get(m.name);
      if (card && detail.status === 200 && detail.body && Array.isArray(detail.body.log)) {
        card.log = detail.body.log.slice(-LOG_LINES_ON_CARD).map(String);
        renderLog(card);
      }
    }));
  }

  function parse(data) {
    try { return JSON.parse(data); } catch (e) { return null; }
  }

  function connect() {
    let lost = false;
    const events = new EventSource('api/events');
    events.addEventListener('machine', (e) => applyMachine(parse(e.data)));
    events.addEventListener('log', (e) => applyLog(parse(e.data)));
    events.addEventListener('open', () => {
      setConnection('接続中', true);
      // What changed while the stream was down.
      if (lost) {
        lost = false;
        load();
      }
    });
    events.addEventListener('error', () => {
      lost = true;
      setConnection('接続が切れました: 再接続しています…', false);
      // A refused stream is not retried by the browser itself.
      if (events.readyState === EventSource.CLOSED) {
        setTimeout(() => { connect(); load(); }, RECONNECT_MS);
      }
    });
  }

  // ---------------------------------------------------------------------
  // The panel of one machine.

  const dialog = document.getElementById('panel');
  const fileList = document.getElementById('files');
  const preview = document.getElementById('preview');
  const status = document.getElementById('panel-status');
  const tokenForm = document.getElementById('token-form');
  const tokenInput = document.getElementById('token');
  const mainInput = document.getElementById('main-program');
  const sendButton = document.getElementById('send');
  const dncButton = document.getElementById('dnc');

  const panel = {
    name: null,
    files: [],
    selected: -1,
    pending: null, // the action waiting for the token
    seq: 0, // answers for an earlier panel or selection are dropped
  };

  function renderPanelState() {
    const card = cards.get(panel.name);
    const state = card && card.data ? card.data.state : '';
    dialog.className = `panel state-${stateClass(state)}`;
    setText(document.getElementById('panel-state'), stateWord(state));
  }

  function selectedFile() {
    return panel.selected >= 0 ? panel.files[panel.selected] : null;
  }

  function renderFiles() {
    fileList.replaceChildren(...panel.files.map((f, i) => {
      const li = document.createElement('li');
      li.id = `file-${i}`;
      li.setAttribute('role', 'option');
      li.setAttribute('aria-selected', String(i === panel.selected));
      const name = document.createElement('span');
      name.className = 'file-name';
      name.textContent = f.name;
      const size = document.createElement('span');
      size.className = 'file-size';
      size.textContent = `${Number(f.size || 0).toLocaleString('ja-JP')} バイト`;
      li.append(name, size);
      li.addEventListener('click', () => select(i));
      return li;
    }));
  }

  async function select(i) {
    if (i < 0 || i >= panel.files.length) return;
    panel.selected = i;
    for (const li of fileList.children) {
      li.setAttribute('aria-selected', String(li.id === `file-${i}`));
    }
    fileList.setAttribute('aria-activedescendant', `file-${i}`);
    fileList.children[i].scrollIntoView({ block: 'nearest' });
    sendButton.disabled = false;
    dncButton.disabled = false;

    const seq = ++panel.seq;
    const file = panel.files[i].name;
    preview.textContent = '読み込み中…';
    const answer = await request('GET', machinePath(panel.name, `/files/${encodeURIComponent(file)}`));
    if (seq !== panel.seq) return;
    if (answer.status === 200 && answer.body && typeof answer.body.text === 'string') {
      // CR LF as the file has it; one line break each on the screen.
      preview.textContent = answer.body.text.replace(/\r\n?/g, '\n');
    } else {
      preview.textContent = answerText(answer.status, answer.body);
    }
  }

  fileList.addEventListener('keydown', (e) => {
    const last = panel.files.length - 1;
    const moves = {
      'ArrowDown': Math.min(last, panel.selected + 1),
      'ArrowUp': Math.max(0, panel.selected - 1),
      'Home': 0,
      'End': last,
    };
    if (!(e.key in moves) || last < 0) return;
    e.preventDefault();
    if (moves[e.key] !== panel.selected) select(moves[e.key]);
  });

  async function openPanel(name) {
    panel.name = name;
    panel.files = [];
    panel.selected = -1;
    panel.pending = null;
    const seq = ++panel.seq;
    setText(document.getElementById('panel-name'), name);
    renderPanelState();
    fileList.replaceChildren();
    fileList.removeAttribute('aria-activedescendant');
    preview.textContent = '';
    setText(status, '');
    tokenForm.hidden = true;
    mainInput.value = '';
    sendButton.disabled = true;
    dncButton.disabled = true;
    if (!dialog.open) dialog.showModal();
    fileList.focus();

    const answer = await request('GET', machinePath(name, '/files'));
    if (seq !== panel.seq) return;
    if (answer.status === 200 && answer.body && Array.isArray(answer.body.files)) {
      panel.files = answer.body.files;
      renderFiles();
      if (panel.files.length === 0) setText(status, 'プログラムがありません');
    } else {
      setText(status, answerText(answer.status, answer.body));
    }
  }

  dialog.addEventListener('close', () => {
    const card = cards.get(panel.name);
    panel.name = null;
    panel.pending = null;
    panel.seq++;
    if (card) card.element.focus();
  });
  document.getElementById('close').addEventListener('click', () => dialog.close());

  // The body of `action` for the panel's machine; null when it cannot go.
  function actionRequest(action) {
    if (action === 'stop') return { machine: panel.name, action, body: {} };
    const file = selectedFile();
    if (!file) {
      setText(status, 'プログラムを選んでください');
      return null;
    }
    const body = { file: file.name };
    const main = mainInput.value.trim();
    if (action === 'dnc' && main) body.main = main;
    return { machine: panel.name, action, body };
  }

  function askToken(pending, why) {
    panel.pending = pending;
    setText(status, why);
    tokenForm.hidden = false;
    tokenInput.value = '';
    tokenInput.focus();
  }

  async function submit(pending) {
    if (!tokens.get()) {
      askToken(pending, 'トークンを入れてください');
      return;
    }
    setText(status, '送っています…');
    const seq = panel.seq;
    const answer = await request('POST', machinePath(pending.machine, `/${pending.action}`), pending.body);
    if (seq !== panel.seq) return;
    if (answer.status === 401) {
      tokens.forget();
      askToken(pending, 'トークンが違います。入れ直してください');
      return;
    }
    setText(status, answerText(answer.status, answer.body));
  }

  for (const action of ['send', 'dnc', 'stop']) {
    document.getElementById(action).addEventListener('click', () => {
      const pending = actionRequest(action);
      if (pending) submit(pending);
    });
  }

  tokenForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const token = tokenInput.value.trim();
    if (!token) return;
    tokens.set(token);
    request('POST', 'api/session', {}); // reads and the event stream carry it too
    tokenForm.hidden = true;
    const pending = panel.pending;
    panel.pending = null;
    if (pending) submit(pending);
  });

  // ---------------------------------------------------------------------

  setInterval(() => {
    const now = Date.now();
    for (const card of cards.values()) {
      if (card.data) renderElapsed(card, now);
    }
  }, 1000);

  load();
  connect();
})();
